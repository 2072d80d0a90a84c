// scharch and schrest against private slapd servers: archive, restore into a
// server with less schema, archive again; a tree store's archive carried into
// slapd and back; refused identities; a server that stops and a class that
// another program changes while schrest runs. Every server is restarted at
// the end of its test and must serve the same schema.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ldap/ldap_directory.h"
#include "client/ldap/test_server.h"
#include "common/served_text.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::AttrDef;
using nds::ClassDef;
using nds::ldap::LdapDirectory;
using nds::ldap::LdapOptions;
using nds::ldap::TestServer;

// True when the given comma-separated field of an archive line has bit 4 set, the mark of a base
// definition. In "person,4,0," field 1 is 4, so person is base; in "Locker
// Code,35,3,1,32,3,2a0304" it is 35 (32 + 2 + 1), so that one is an extension. A line with too few
// fields counts as an extension, and std::stoul throws on a field that does not start with a
// number.
bool IsBase(const std::string& line, std::size_t field) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields.size() > field && (std::stoul(fields[field]) & 4U) != 0;
}

// The extension lines of an archive in its order: extended attribute lines,
// extended class blocks (six lines joined by " | "), and for each base class
// its optional attributes.
std::vector<std::string> ExtensionLines(const std::string& archive) {
  // Index 0 is taken to be the "[Attributes]" heading, so the walk starts at 1. Without a
  // "[Classes]" line the first loop runs to the end and the second never starts.
  const std::vector<std::string> lines = Lines(archive);
  std::vector<std::string> out;
  std::size_t i = 1;
  for (; i < lines.size() && lines[i] != "[Classes]"; ++i) {
    if (!IsBase(lines[i], 1)) out.push_back("attribute " + lines[i]);
  }
  // The ++i steps over "[Classes]". Each class takes six lines, its header and five lists, so i
  // moves by six and i + 5 must still be inside the archive. Stopping at "[EOF]" keeps the served
  // definitions that follow it out of the result.
  for (++i; i + 5 < lines.size() && lines[i] != "[EOF]"; i += 6) {
    if (IsBase(lines[i], 1)) {
      // Only the name and the last of the five lists are kept. A base class's other lines belong
      // to the server or tree store it came from, while its optional list is where a restore adds
      // attributes.
      out.push_back("base class " + lines[i].substr(0, lines[i].find(',')) +
                    " optional: " + lines[i + 5]);
      continue;
    }
    // An empty list still gets its separator, so the position tells which list a value is in:
    // "class Site,2,0, | top |  | cn | cn | Room" has an empty second list.
    std::string block = "class " + lines[i];
    for (std::size_t k = 1; k <= 5; ++k) block += " | " + lines[i + k];
    out.push_back(block);
  }
  return out;
}

// Works on its own copy, for comparing two archives whose definitions may come in a different
// order.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Makes one text of the lines, so that a failed EXPECT_EQ shows the differing lines instead of two
// long vectors.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The lines of lines that hold one of names as their first field.
std::string LinesNamed(const std::vector<std::string>& lines, const std::set<std::string>& names) {
  // The result keeps the order of lines, not that of names. A name that no line holds adds
  // nothing, so a definition missing from an archive shows up as a missing line in the caller's
  // comparison.
  std::string text;
  for (const std::string& line : lines) {
    std::string name;
    if (line.rfind("base class ", 0) == 0) {
      // 11 is the length of "base class ". The name ends at " optional:", because ExtensionLines
      // has already dropped the header's commas for these lines.
      name = line.substr(11, line.find(" optional:") - 11);
    } else {
      // Cuts only at the first space, the one after "attribute" or "class", so that blanks in the
      // name survive: "attribute    ,0,9,0,0,0," gives the name of three blanks.
      const std::string rest = line.substr(line.find(' ') + 1);
      name = rest.substr(0, rest.find(','));
    }
    if (names.count(name) != 0) text += line + "\n";
  }
  return text;
}

// Tests that run the programs against slapd and look at the results from two sides: the archive
// text that scharch writes, and the schema read or changed directly through Admin. The programs
// share the files of one workspace, so each run of scharch replaces the SCHEMA.DAT of the one
// before.
class LdapE2eTest : public LdapServersTest {
 protected:
  // The peer root's directory on server, its schema loaded.
  static std::unique_ptr<LdapDirectory> Admin(const TestServer& server,
                                              std::vector<ClassDef>* classes = nullptr) {
    LdapOptions options;
    options.connect.url = server.LdapiUrl();
    std::string error;
    std::unique_ptr<LdapDirectory> directory = LdapDirectory::Open(options, &error);
    // An EXPECT, since gtest's ASSERT macros cannot return from a function with a result. The
    // pointer may therefore be null, and callers assert on it before use.
    EXPECT_NE(directory, nullptr) << error;
    // LoadSchema hands over definitions one at a time; this keeps the classes and ignores the
    // rest. Inside Class, the name classes means the member, not Admin's parameter.
    struct Sink : nds::SchemaSink {
      void Counts(std::size_t, std::size_t) override {}
      void Attr(const AttrDef&) override {}
      void Class(const ClassDef& def) override { classes.push_back(def); }
      std::vector<ClassDef> classes;
    } sink;
    if (directory != nullptr) {
      EXPECT_EQ(directory->LoadSchema(&sink), kNdsOk);
    }
    // Copied even when opening or loading failed, so the caller's vector is then empty or
    // incomplete rather than left with older content.
    if (classes != nullptr) *classes = sink.classes;
    return directory;
  }

  // Runs scharch as the writer and returns the bytes of the new SCHEMA.DAT, in the given code
  // page. The search for "Unable" also catches a definition reported as not archived. A caller
  // that needs an earlier archive must take its text before calling this again.
  std::string Archive(const TestServer& server, const std::string& codePage = "437") {
    const RunResult run = ws_.Run("scharch", "", Env(server, Who::kWriter, codePage));
    ExpectCleanExit(run);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.console.find("Unable"), std::string::npos) << run.console;
    return ws_.Read("SCHEMA.DAT");
  }

  Workspace ws_;
};

// Our own definitions beside core, cosine, inetorgperson and nis: blank names,
// no identifier, containment, bounds, 8-bit names. Archived, restored into a
// server with core only, and archived again, the extensions are the same, and
// the optional attributes added to person and to cosine's account go along.
TEST_F(LdapE2eTest, ArchiveRestoreIntoCoreOnlyAndArchiveAgain) {
  TestServer* source = Server({"core", "cosine", "inetorgperson", "nis"});
  TestServer* target = Server({"core"});
  ASSERT_TRUE(source && target);
  std::vector<ClassDef> classes;
  std::unique_ptr<LdapDirectory> admin = Admin(*source, &classes);
  ASSERT_NE(admin, nullptr);
  const std::string cafe = "Caf\xc3\xa9 \xc2\xa5";  // é and ¥: 0x82 0x9D in 437, 0x82 0xBE in 850
  // The three cover the edges of an attribute line: a bounded one with an identifier, a name made
  // only of blanks with no identifier, and an 8-bit name whose upper bound does not fit a signed
  // 32-bit number.
  for (const AttrDef& def :
       {AttrDef{"Locker Code", 35, 3, 1, 32, {0x2a, 0x03, 0x04}}, AttrDef{"   ", 0, 9, 0, 0, {}},
        AttrDef{cafe, 1, 8, 5, 4000000000u, {0xa5, 0x4d, 0xca}}}) {
    ASSERT_EQ(admin->DefineAttr(def), kNdsOk) << admin->error();
  }
  // Defined before Equipment Locker, which names this class in its second list; the attributes
  // come earlier still, because that class's lists use them.
  ASSERT_EQ(admin->DefineClass({cafe + " Unit", 0, {}, {{{"top"}, {}, {}, {}, {}}}}), kNdsOk)
      << admin->error();
  ASSERT_EQ(admin->DefineClass({"Equipment Locker",
                                3,
                                {},
                                {{{"person"},
                                  {"organization", cafe + " Unit"},
                                  {"Locker Code"},
                                  {"cn", "Locker Code"},
                                  {"   ", cafe}}}}),
            kNdsOk)
      << admin->error();
  // The two additions travel by different ways. person is a base class, so its new attribute is
  // restored as an addition to the target's own person. account comes from cosine, which the
  // target lacks, so it is archived as an extension and restored whole, with Locker Code already
  // in its list.
  ASSERT_EQ(admin->AddOptional("person", "Locker Code"), kNdsOk);
  ASSERT_EQ(admin->AddOptional("account", "Locker Code"), kNdsOk);
  admin.reset();

  const std::string archive = Archive(*source);
  const std::vector<std::string> lines = Lines(archive);
  // Bounds are written as signed 32-bit numbers: 4000000000 - 4294967296 gives the -294967296 of
  // the third line. The last two fields are the identifier's length in bytes and its hex digits,
  // so {0x2a, 0x03, 0x04} becomes "3,2a0304" and no identifier becomes "0,".
  EXPECT_EQ(LinesNamed(ExtensionLines(archive),
                       {"Locker Code", "   ", "Caf\x82 \x9d", "Caf\x82 \x9d Unit",
                        "Equipment Locker", "person", "account"}),
            "attribute Locker Code,35,3,1,32,3,2a0304\n"
            "attribute    ,0,9,0,0,0,\n"
            "attribute Caf\x82 \x9d,1,8,5,-294967296,3,a54dca\n"
            "base class person optional: userPassword,telephoneNumber,seeAlso,description,"
            "Locker Code\n"
            "class account,2,10,0992268993f22c640405 | top |  |  | uid | description,seeAlso,"
            "l,o,ou,host,Locker Code\n"
            "class Caf\x82 \x9d Unit,0,0, | top |  |  |  | \n"
            "class Equipment Locker,3,0, | person | organization,Caf\x82 \x9d Unit | Locker Code | "
            "cn,Locker Code |    ,Caf\x82 \x9d\n");
  // ExtensionLines relies on this heading when it starts at the second line.
  EXPECT_EQ(lines.front(), "[Attributes]");
  // After "[EOF]", every definition as the server serves it, byte for byte.
  const auto end = std::find(lines.begin(), lines.end(), "[EOF]");
  // Both asserts are needed before the line after "[EOF]" is dereferenced: the marker must exist
  // and must not be the last line.
  ASSERT_NE(end, lines.end());
  ASSERT_NE(end + 1, lines.end());
  EXPECT_EQ(*(end + 1), "[Served definitions]");
  std::set<std::string> archived;
  for (auto line = end + 2; line != lines.end(); ++line) {
    std::string error;
    const std::optional<archive_format::ServedDefinition> served =
        archive_format::ReadServedLine(*line, &error);
    ASSERT_TRUE(served) << error << ": " << *line;
    using archive_format::ServedKind;
    // Only attribute types and object classes are compared; other kinds of served line need only
    // be readable.
    if (served->kind != ServedKind::kAttribute && served->kind != ServedKind::kClass) continue;
    // The prefix gives each text the form of the values that ReadSchema collects, so the two sets
    // can be compared directly. Equality then fails on a definition missing from the archive as
    // well as on one the server does not serve.
    archived.insert((served->kind == ServedKind::kClass ? "objectClasses: " : "attributeTypes: ") +
                    served->text);
  }
  std::set<std::string> servedBySource;
  std::string error;
  ASSERT_TRUE(source->ReadSchema(&servedBySource, &error)) << error;
  EXPECT_EQ(archived, servedBySource);
  // The same names through code page 850.
  const std::string archive850 = Archive(*source, "850");
  // é is 0x82 in both code pages, so it is the ¥, 0xBE here and 0x9D in 437, that shows the code
  // page was applied. The line ends on both sides make this match a whole line.
  EXPECT_NE(archive850.find("\r\nCaf\x82 \xbe,1,8,5,-294967296,3,a54dca\r\n"), std::string::npos);

  // The run in code page 850 has replaced SCHEMA.DAT, so the 437 archive is put back before
  // schrest reads it in that code page.
  ws_.Write("SCHEMA.DAT", archive);
  const RunResult restore = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectCleanExit(restore);
  EXPECT_EQ(restore.errors, "");
  EXPECT_EQ(restore.console.find("Unable"), std::string::npos) << restore.console;
  EXPECT_NE(restore.console.find(" Restored optional attribute: <Locker Code> to Base class: "
                                 "<person>\n"),
            std::string::npos);
  const std::string again = Archive(*target);
  // Sorted, because the target received the definitions in another way than the source and only
  // their content must agree.
  EXPECT_EQ(Joined(Sorted(ExtensionLines(again))), Joined(Sorted(ExtensionLines(archive))));
}

// An archive of a tree store whose extensions name only what slapd has (or
// each other) goes into slapd and comes back line for line.
TEST_F(LdapE2eTest, TreeStoreArchiveIntoSlapdAndBackByteForByte) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  // cn, top and person carry flag 4 and stand for what the server already has; the others are
  // extensions. As in an archive, each class is a header and five list lines, so the blank lines
  // count: top's header is followed by five empty lists.
  ws_.CreateTreeFromText("store.tree",
                         "[Attributes]\n"
                         "cn,4,3,0,0,0,\n"
                         "Locker Code,35,3,1,32,3,2a0304\n"
                         "Badge,0,8,0,0,0,\n"
                         "Room,1,3,0,0,5,0102030405\n"
                         "[Classes]\n"
                         "top,4,0,\n\n\n\n\n\n"
                         "person,4,0,\n"
                         "top\n\n\n"
                         "cn\n"
                         "\n"
                         "Site,2,0,\n"
                         "top\n\n"
                         "cn\n"
                         "cn\n"
                         "Room\n"
                         "Equipment Locker,3,3,2a0305\n"
                         "person\n"
                         "Site\n"
                         "Locker Code\n"
                         "Locker Code\n"
                         "Badge,Room\n"
                         "[EOF]\n");
  // Adds an extension to a base class, so that the restore also has work in its last step, after
  // the attributes and classes.
  ws_.Ndstree({"add-optional", "store.tree", "person", "Badge"});
  const RunResult fromStore = ws_.Run("scharch", "store.tree");
  ExpectCleanExit(fromStore);
  // Read now, because archiving the server below writes over the same SCHEMA.DAT.
  const std::string storeArchive = ws_.Read("SCHEMA.DAT");
  const RunResult restore = ws_.Run("schrest", "", Env(*server, Who::kWriter));
  ExpectCleanExit(restore);
  EXPECT_EQ(restore.errors, "");
  EXPECT_EQ(ws_.Normalize(restore.console),
            "Kestrova NDS Schema Restore\n"
            "Copyright (c) 2026 Kestrova. All rights reserved.\n"
            "\n"
            "Logging output to <$DIR/SCHREST.LOG>\n"
            "\n"
            "- Run at TIME ------------------------------------------\n"
            "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n"
            "NDS server is <127.0.0.1:" +
                std::to_string(server->port()) +
                ">\n"
                "Tree is <dc=kestrova,dc=test>\n"
                "Restoring NDS Schema attributes...\n"
                " Skipped  Base     attribute: <cn>\n"
                " Restored Extended attribute: <Locker Code>\n"
                " Restored Extended attribute: <Badge>\n"
                " Restored Extended attribute: <Room>\n"
                "Restoring NDS Schema classes (pass 1)...\n"
                " Skipped  Base     class: <top>\n"
                " Skipped  Base     class: <person>\n"
                " Restored Extended class: <Site>\n"
                " Restored Extended class: <Equipment Locker>\n"
                "Restoring non-base optional attributes to base NDS Schema classes...\n"
                " Restored optional attribute: <Badge> to Base class: <person>\n"
                "\n"
                "<$DIR/SCHEMA.DAT> closed\n"
                "<$DIR/SCHREST.LOG> closed\n");
  const std::string fromServer = Archive(*server);
  EXPECT_EQ(LinesNamed(ExtensionLines(fromServer),
                       {"Locker Code", "Badge", "Room", "person", "Site", "Equipment Locker"}),
            "attribute Locker Code,35,3,1,32,3,2a0304\n"
            "attribute Badge,0,8,0,0,0,\n"
            "attribute Room,1,3,0,0,5,0102030405\n"
            "base class person optional: userPassword,telephoneNumber,seeAlso,description,Badge\n"
            "class Site,2,0, | top |  | cn | cn | Room\n"
            "class Equipment Locker,3,3,2a0305 | person | Site | Locker Code | Locker Code | "
            "Badge,Room\n");
  // Base classes differ (the tree store's person is not core's); the extensions are equal.
  std::vector<std::string> storeLines = ExtensionLines(storeArchive);
  std::vector<std::string> serverLines = ExtensionLines(fromServer);
  const auto baseClass = [](const std::string& line) { return line.rfind("base class", 0) == 0; };
  // Base class lines go from both sides before the comparison. What is left is not sorted, so the
  // order of the extensions must survive the round trip too.
  storeLines.erase(std::remove_if(storeLines.begin(), storeLines.end(), baseClass),
                   storeLines.end());
  serverLines.erase(std::remove_if(serverLines.begin(), serverLines.end(), baseClass),
                    serverLines.end());
  EXPECT_EQ(Joined(serverLines), Joined(storeLines));
}

// Both identities can read the served schema but not change it. The run must end with the rights
// lines before any restoring starts, and the schema served afterwards must equal the one read
// before. Badge gives schrest something to add, so an unchanged schema is not just the result of
// an archive with no extensions.
TEST_F(LdapE2eTest, ReadOnlyAndAnonymousGetTheRightsLinesAndChangeNothing) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  ws_.CreateTreeFromText("store.tree", "[Attributes]\nBadge,0,8,0,0,0,\n[Classes]\n[EOF]\n");
  ExpectCleanExit(ws_.Run("scharch", "store.tree"));
  std::set<std::string> before;
  std::string error;
  ASSERT_TRUE(server->ReadSchema(&before, &error)) << error;
  const std::string url = server->LdapUrl();
  // The reader is named by its DN in both messages, while the anonymous caller is "[Public]" in
  // the rights line and "(anonymous)" in the access line. The 262 in the anonymous case counts
  // this server's definitions, so it changes when the server's schema does.
  const struct {
    Who who;
    std::string caller;
    std::string unplaced;  // the line of an identity that cannot read cn=config
    std::string identity;  // the bind identity in the access line
  } cases[] = {
      {Who::kReader, TestServer::ReaderDn(), "", TestServer::ReaderDn()},
      {Who::kAnonymous, "[Public]",
       url +
           ": 262 definitions are in no schema entry this identity can read, so they cannot "
           "be told base or extension and count as base; it needs read access to "
           "cn=schema,cn=config and every entry under it (" +
           url + ": No such object (32))\n",
       "(anonymous)"}};
  for (const auto& c : cases) {
    const RunResult run = ws_.Run("schrest", "", Env(*server, c.who));
    ExpectExit(run, kExitFailed);
    const std::string port = std::to_string(server->port());
    EXPECT_EQ(ws_.Normalize(run.console),
              "Kestrova NDS Schema Restore\n"
              "Copyright (c) 2026 Kestrova. All rights reserved.\n"
              "\n"
              "Logging output to <$DIR/SCHREST.LOG>\n"
              "\n"
              "- Run at TIME ------------------------------------------\n"
              "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n"
              "NDS server is <127.0.0.1:" +
                  port +
                  ">\n"
                  "Tree is <dc=kestrova,dc=test>\n" +
                  c.unplaced + "<" + c.caller +
                  "> does not have sufficient rights.\n"
                  "To add schema extensions, we must log into the NDS tree as a user with\n"
                  "at least 'Write' 'All Properties' rights to the [root] object.\n" +
                  url + ": the bind identity " + c.identity +
                  " needs write access to cn=schema,cn=config to change the schema\n"
                  "\n"
                  "<$DIR/SCHEMA.DAT> closed\n"
                  "<$DIR/SCHREST.LOG> closed\n");
    EXPECT_EQ(run.errors, "");
  }
  std::set<std::string> after;
  ASSERT_TRUE(server->ReadSchema(&after, &error)) << error;
  EXPECT_EQ(before, after);
}

// No server, a refused bind (a wrong password), a bad URL: no connection,
// and the URL with libldap's text on the line after it, on the console and
// in the run log; schdiff says the same in its message. The password is
// nowhere in the output.
TEST_F(LdapE2eTest, RefusedConnectionsAreNoConnectionWithTheirReason) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  const std::string url = server->LdapUrl();
  // The third case pairs the writer's DN with the reader's password file, so the server is reached
  // and the bind itself is refused.
  const struct {
    std::vector<std::string> env;
    std::string reason;
  } cases[] = {
      {{"NDS_TREE=ldap://127.0.0.1:1"},
       "NDS_TREE: ldap://127.0.0.1:1: Can't contact LDAP server (-1)"},
      {{"NDS_TREE=ldap://[x"}, "NDS_TREE: ldap://[x: Bad parameter to an ldap routine"},
      {{"NDS_TREE=" + url, "NDS_BIND_DN=" + TestServer::WriterDn(),
        "NDS_BIND_PASSWORD_FILE=" + server->ReaderPasswordFile()},
       "NDS_TREE: " + url + ": Invalid credentials (49)"},
  };
  std::ifstream file(server->ReaderPasswordFile());
  const std::string password((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  // An empty password would be found in every output, and a very short one could turn up by
  // chance, so the search at the end of the loop needs a long one.
  ASSERT_GE(password.size(), 16u);
  // An archive with no definitions, there for schrest and schdiff to read, so that the connection
  // is what stops them.
  ws_.Write("SCHEMA.DAT", "[Attributes]\r\n[Classes]\r\n[EOF]\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    RunOptions options;
    options.env = c.env;
    std::string output;
    for (const std::string program : {"scharch", "schrest"}) {
      const std::string log = program == "scharch" ? "SCHARCH.LOG" : "SCHREST.LOG";
      // The run log is appended to from run to run. Removing it first lets the whole file be
      // compared with the text of a single run.
      ws_.Remove(log);
      const RunResult run = ws_.Run(program, "", options);
      const StoppedRunText expected = NoConnectionRun(program, c.reason);
      ExpectExit(run, kExitFailed);
      EXPECT_EQ(ws_.Normalize(run.console), expected.console);
      EXPECT_EQ(ws_.Normalize(ws_.Read(log)), expected.runLog);
      EXPECT_EQ(run.errors, "");
      output += run.console + run.errors + ws_.Read(log);
    }
    // schdiff reports through its error output and exit status 3, and leaves the console empty,
    // unlike the other two programs.
    const RunResult preview = ws_.RunWithArgs("schdiff", {"SCHEMA.DAT"}, "", options);
    EXPECT_EQ(preview.exitStatus, 3);
    EXPECT_EQ(preview.console, "");
    EXPECT_EQ(preview.errors, "schdiff: cannot read the tree: " + c.reason + "\n");
    // The trace is searched too, along with the consoles, error outputs and run logs gathered for
    // this case.
    output += preview.errors + ws_.TakeTrace();
    EXPECT_EQ(output.find(password), std::string::npos);
  }
}

// Many extensions, so a restore runs long enough to be interrupted.
std::string ManyExtensions(int count) {
  // Defines "Extra 0" up to "Extra count-1" and lists Extra 0 as an optional attribute of the base
  // class person, which gives the restore a last step after all the attributes. count must be at
  // least 1, or person would name an attribute that nothing defines.
  std::string text = "[Attributes]\n";
  for (int i = 0; i < count; ++i) text += "Extra " + std::to_string(i) + ",0,3,0,0,0,\n";
  text += "[Classes]\ntop,4,0,\n\n\n\n\n\nperson,4,0,\ntop\n\n\n\nExtra 0\n[EOF]\n";
  return text;
}

// Waits until the trace of the running program holds at least count lines
// that start with call, or the program has ended.
void WaitForCalls(Workspace& ws, const std::string& call, int count,
                  const std::atomic<bool>& done) {
  // Polls the trace file every 5 ms. When the program ends early this returns without having seen
  // count calls, so callers must check from the result that the program was really interrupted.
  while (!done) {
    int seen = 0;
    for (const std::string& line : Lines(ws.Read("trace.txt"))) seen += line.rfind(call, 0) == 0;
    if (seen >= count) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(LdapE2eTest, ServerStoppedInTheMiddleOfARestore) {
  TestServer* server = Server({"core"}, 2);
  ASSERT_NE(server, nullptr);
  ws_.CreateTreeFromText("store.tree", ManyExtensions(400));
  ExpectCleanExit(ws_.Run("scharch", "store.tree"));
  // Only done is read while the thread runs. first is an ordinary object written by the thread, so
  // it may be read only after the join. Both are declared before the jthread, so they outlive it
  // when an early return destroys the locals.
  std::atomic<bool> done = false;
  RunResult first;
  std::jthread run([&] {
    first = ws_.Run("schrest", "", Env(*server, Who::kWriter));
    done = true;
  });
  // 50 calls out of 400 leave many attributes still to send when the server stops.
  WaitForCalls(ws_, "NWDSDefineAttr", 50, done);
  std::string error;
  ASSERT_TRUE(server->Stop(&error)) << error;
  run.join();  // a jthread: joined also when an assertion returns early
  ExpectExit(first, kExitFailed);
  // The run stops at the first attribute the server could not take, with its line.
  const std::vector<std::string> lines = Lines(ws_.Normalize(first.console));
  // Counts the unbroken series of reported attributes from Extra 0, each reported exactly once.
  // With Extra 0 to Extra 56 reported, restored is 57 and "Extra 57" is the one expected to have
  // failed.
  std::size_t restored = 0;
  while (restored < lines.size() && std::count(lines.begin(), lines.end(),
                                               " Restored Extended attribute: <Extra " +
                                                   std::to_string(restored) + ">") == 1) {
    ++restored;
  }
  // Both bounds are needed: at 0 nothing was restored before the stop, and at 400 the stop came
  // too late to interrupt the attributes.
  ASSERT_GT(restored, 0u);
  ASSERT_LT(restored, 400u);
  const std::string failed = "Extra " + std::to_string(restored);
  const std::string console = ws_.Normalize(first.console);
  EXPECT_EQ(
      console.substr(console.find("Restoring NDS Schema attributes...")),
      "Restoring NDS Schema attributes...\n" +
          [&] {
            std::string text;
            for (std::size_t i = 0; i < restored; ++i) {
              text += " Restored Extended attribute: <Extra " + std::to_string(i) + ">\n";
            }
            return text;
          }() +
          " Error on Extended attribute: <" + failed + ">\n" +
          "NWDSDefineAttr() = <-661>\n"
          "cannot define attribute <" +
          failed + ">: " + server->LdapUrl() +
          ": Can't contact LDAP server (-1)\n"
          "\n"
          "<$DIR/SCHEMA.DAT> closed\n"
          "<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(first.errors, "");

  ASSERT_TRUE(server->StartAgain(&error)) << error;
  // Nothing half-made: the server holds the attributes reported restored and,
  // when it stopped after taking the failed one but before answering, that one
  // too, whole.
  std::set<std::string> values;
  ASSERT_TRUE(server->ReadSchema(&values, &error)) << error;
  const std::size_t held = static_cast<std::size_t>(std::count_if(
      values.begin(), values.end(),
      [](const std::string& v) { return v.find("X-NDS-NAME 'Extra ") != std::string::npos; }));
  EXPECT_TRUE(held == restored || held == restored + 1) << held << " held, " << restored;
  // Looks for the failed attribute with all its X-NDS fields up to the closing parenthesis.
  // Together with the next check, an additional attribute must be exactly this one and complete;
  // one that has the name but lacks a field fails the test.
  const bool inFlight = std::any_of(values.begin(), values.end(), [&failed](const std::string& v) {
    return v.find("X-NDS-NAME '" + failed +
                  "' X-NDS-FLAGS '0' X-NDS-ID '' X-NDS-SYNTAX '3' "
                  "X-NDS-BOUNDS '0 0' )") != std::string::npos;
  });
  EXPECT_EQ(inFlight, held == restored + 1);
  const RunResult second = ws_.Run("schrest", "", Env(*server, Who::kWriter));
  ExpectCleanExit(second);
  EXPECT_EQ(second.errors, "");
  EXPECT_EQ(second.console.find("Unable"), std::string::npos) << second.console;
  const std::vector<std::string> again = Lines(second.console);
  // The second run must add just what the server lacks. If 57 were reported and 58 are held, it
  // restores 342. The archive's classes are both base, so lines with this prefix can only be
  // attributes.
  EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                again.begin(), again.end(),
                [](const std::string& line) { return line.rfind(" Restored Extended", 0) == 0; })),
            400 - held);
  EXPECT_NE(second.console.find(" Restored optional attribute: <Extra 0> to Base class: "
                                "<person>\n"),
            std::string::npos);
}

TEST_F(LdapE2eTest, AnotherProgramChangesAClassWhileSchrestRuns) {
  TestServer* server = Server({"core"}, 2);
  ASSERT_NE(server, nullptr);
  // 600 attributes keep schrest busy long enough for the other program to load the schema and
  // change person before the optional attributes are reached.
  ws_.CreateTreeFromText("store.tree", ManyExtensions(600));
  ExpectCleanExit(ws_.Run("scharch", "store.tree"));
  std::unique_ptr<LdapDirectory> other;
  std::vector<ClassDef> classes;
  std::atomic<bool> done = false;
  RunResult first;
  std::jthread run([&] {
    first = ws_.Run("schrest", "", Env(*server, Who::kWriter));
    done = true;
  });
  // Once schrest has its copy, another program gives person an attribute.
  WaitForCalls(ws_, "NWDSDefineAttr", 1, done);
  other = Admin(*server, &classes);
  ASSERT_NE(other, nullptr);
  // This must land before schrest comes to person. If schrest finished first, its run would end
  // cleanly and the check for a failed exit below would catch it.
  ASSERT_EQ(other->AddOptional("person", "cn"), kNdsOk) << other->error();
  run.join();  // a jthread: joined also when an assertion returns early
  ExpectExit(first, kExitFailed);
  const std::string console = ws_.Normalize(first.console);
  // The attributes went in despite the other program's change; only the modification of person,
  // the class that changed, is refused.
  EXPECT_EQ(console.substr(console.find("Restoring non-base optional")),
            "Restoring non-base optional attributes to base NDS Schema classes...\n"
            " Error on Modifying class: <person>\n"
            "NWDSModifyClassDef() = <-661>\n"
            "cannot add <Extra 0> to class <person>: the server's schema was changed by another "
            "program since it was read\n"
            "\n"
            "<$DIR/SCHEMA.DAT> closed\n"
            "<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(first.errors, "");
  // Nothing lost: the other program's change stands, and a new run adds ours.
  const RunResult second = ws_.Run("schrest", "", Env(*server, Who::kWriter));
  ExpectCleanExit(second);
  EXPECT_NE(second.console.find(" Restored optional attribute: <Extra 0> to Base class: "
                                "<person>\n"),
            std::string::npos)
      << second.console;
  const std::string archive = Archive(*server);
  // cn stands before Extra 0, so the second run added to the list as the other program had left it
  // instead of writing back an older one. The line ends make the match cover the whole list.
  EXPECT_NE(archive.find("\r\nuserPassword,telephoneNumber,seeAlso,description,cn,Extra 0\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace e2e
