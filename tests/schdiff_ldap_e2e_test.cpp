// schdiff against private slapd servers: the plan of a restore into a server
// with core only, the same question after schrest, a definition that differs,
// --exact right after scharch, the refusals only a server makes, and an
// archive that would only add an optional attribute. schdiff changes nothing
// on the server, and every server is restarted at the end of its test and
// must serve the same schema.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/attribute_fill.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"
#include "tests/restore_run.h"
#include "tests/schdiff_agreement.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

// The refusals test fills this entry up to kEntryCap on one of its servers, so that a further
// attribute type has no room there.
constexpr char kAttributesEntry[] = "cn={0}nds-attributes,cn=schema,cn=config";

// The block of class `name` in an archive: its six lines, each with CR LF.
std::string ClassBlock(const std::string& archive, const std::string& name) {
  // Lines must come without CR or LF, or neither the heading nor a name would compare equal below.
  const std::vector<std::string> lines = Lines(archive);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "[Classes]") ++i;
  // The first step goes past the heading, and each further step past one class of six lines. The
  // bound keeps a whole block in range, so the closing [EOF] line is not taken for a class.
  // Without a heading, i is already at the end and the loop does not run.
  for (++i; i + 5 < lines.size(); i += 6) {
    // The name is compared whole, up to the first comma, so a class whose name merely begins with
    // the one wanted does not match.
    if (lines[i].substr(0, lines[i].find(',')) != name) continue;
    std::string block;
    // CR LF goes back on each line because the blocks are pasted into new archives, and callers
    // cut exactly two characters to extend the last line.
    for (std::size_t k = 0; k < 6; ++k) block += lines[i + k] + "\r\n";
    return block;
  }
  // This marks the test as failed but lets it go on, since a function that returns a string cannot
  // use the ASSERT macros.
  ADD_FAILURE() << "no class " << name << " in the archive";
  return {};
}

// Extensions over core: an attribute a base class gains, and classes of which
// one waits for another.
std::string Extensions(const std::string& coreArchive, const std::string& badgeSyntax) {
  std::string person = ClassBlock(coreArchive, "person");
  // Inserting two characters before the end puts the name ahead of the final CR LF: a last line
  // "a,b" becomes "a,b,Badge". The leading comma counts on person's optional list not being empty.
  person.insert(person.size() - 2, ",Badge");  // the optional list is the block's last line
  // A class's six lines are its head, super classes, containers, naming, mandatory and optional
  // attributes. Equipment Locker names Site as its container but stands before it, which is what
  // forces a second pass. badgeSyntax lands in the third field of Badge's line, so two archives
  // can differ in that field alone.
  return "[Attributes]\r\n"
         "Locker Code,35,3,1,32,3,2a0304\r\n"
         "Badge,0," +
         badgeSyntax +
         ",0,0,0,\r\n"
         "[Classes]\r\n" +
         ClassBlock(coreArchive, "top") + person +
         "Equipment Locker,3,3,2a0305\r\nperson\r\nSite\r\nLocker Code\r\nLocker Code\r\n"
         "Badge\r\n"
         "Site,2,0,\r\ntop\r\n\r\ncn\r\ncn\r\n\r\n"
         "[EOF]\r\n";
}

// Rows follow the order of the archive, not that of creation: Equipment Locker of pass 2 is listed
// above Site of pass 1. The summary's 4 are two attributes and two classes. The addition to person
// is counted apart, and person itself still counts among the 2 skipped.
constexpr char kPlan[] =
    "Attributes:\n"
    "create   attribute <Locker Code>\n"
    "create   attribute <Badge>\n"
    "Classes:\n"
    "skip     class <top> (base)\n"
    "skip     class <person> (base)\n"
    "add      optional attribute <Badge> to base class <person>\n"
    "create   class <Equipment Locker> (pass 2; waits for <Site>)\n"
    "create   class <Site> (pass 1)\n"
    "Summary: 4 to create, 1 optional attributes to add, 2 skipped, 0 never created, 0 differ\n";

// The row that added Badge to person is gone, because the server's person now has it. The 6
// skipped are two attributes and four classes. The test also edits a copy of this text to get the
// output for a file that differs.
constexpr char kAfterRestore[] =
    "Attributes:\n"
    "skip     attribute <Locker Code> (already in the tree)\n"
    "skip     attribute <Badge> (already in the tree)\n"
    "Classes:\n"
    "skip     class <top> (base)\n"
    "skip     class <person> (base)\n"
    "skip     class <Equipment Locker> (already in the tree)\n"
    "skip     class <Site> (already in the tree)\n"
    "Summary: 0 to create, 0 optional attributes to add, 6 skipped, 0 never created, 0 differ\n";

// What schdiff --exact prints for scharch's own archive: every definition
// skipped, base or already there, and nothing else.
std::string AllSkipped(const std::string& archive) {
  std::string text = "Attributes:\n";
  // One count serves attributes and classes, because the summary gives a single total.
  std::size_t count = 0;
  const std::vector<std::string> lines = Lines(archive);
  std::size_t i = 1;
  // An attribute's line and a class's first line both begin with the name and the flags, so one
  // helper serves both.
  const auto skip = [&](const char* kind, const std::string& line) {
    const std::string name = line.substr(0, line.find(','));
    const std::string rest = line.substr(line.find(',') + 1);
    // The second field holds decimal flags, and the bit of value 4 marks a base definition. Flags
    // of 6 give 6 & 4 = 4, so the row says (base); flags of 2 give 0, so it says (already in the
    // tree).
    const bool base = (std::stoul(rest.substr(0, rest.find(','))) & 4U) != 0;
    text += std::string("skip     ") + kind + " <" + name + "> " +
            (base ? "(base)" : "(already in the tree)") + "\n";
    ++count;
  };
  for (; i < lines.size() && lines[i] != "[Classes]"; ++i) skip("attribute", lines[i]);
  text += "Classes:\n";
  // Only the first line of each block is needed here; the step of 6 goes past the other five.
  for (++i; i + 5 < lines.size() && lines[i] != "[EOF]"; i += 6) skip("class", lines[i]);
  return text + "Summary: 0 to create, 0 optional attributes to add, " + std::to_string(count) +
         " skipped, 0 never created, 0 differ\n";
}

class SchdiffLdapE2e : public LdapServersTest {
 protected:
  static RunOptions Writer(const TestServer& server) { return Env(server, Who::kWriter); }

  // scharch writes SCHEMA.DAT in the workspace, so a call replaces whatever archive a test had put
  // there. A test that needs its own archive afterwards must write it again or keep it under
  // another name.
  std::string Archive(const TestServer& server) {
    const RunResult run = ws_.Run("scharch", "", Writer(server));
    ExpectCleanExit(run);
    EXPECT_EQ(run.errors, "");
    return ws_.Read("SCHEMA.DAT");
  }

  // schdiff with args, checked to leave the server's schema as it was.
  RunResult Schdiff(const TestServer& server, const std::vector<std::string>& args,
                    Who who = Who::kWriter) {
    std::set<std::string> before;
    std::set<std::string> after;
    std::string error;
    EXPECT_TRUE(server.ReadSchema(&before, &error)) << error;
    RunResult run = ws_.RunWithArgs("schdiff", args, "", Env(server, who));
    EXPECT_TRUE(server.ReadSchema(&after, &error)) << error;
    EXPECT_EQ(before, after);
    EXPECT_EQ(run.errors, "");
    return run;
  }

  // Files stay from one run to the next within a test, which is how schrest finds what the test
  // wrote. Each test gets a fixture object of its own.
  Workspace ws_;
};

// The steps build on each other: the later expectations hold only because schrest has put the
// extensions on this same server.
TEST_F(SchdiffLdapE2e, PlanRestoreAndCheckAgainstACoreOnlyServer) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  // Taken before the restore, so that person's block is still without Badge when Extensions adds
  // it, both here and for other.dat.
  const std::string core = Archive(*server);
  ws_.Write("ext.dat", Extensions(core, "8"));

  RunResult run = Schdiff(*server, {"ext.dat"});
  EXPECT_EQ(run.console, kPlan);
  EXPECT_EQ(run.exitStatus, 1);

  // schrest is given no file name and reads SCHEMA.DAT, so the extensions must replace the archive
  // that scharch left there.
  ws_.Write("SCHEMA.DAT", ws_.Read("ext.dat"));
  const RunResult restore = ws_.Run("schrest", "", Writer(*server));
  ExpectCleanExit(restore);
  // A clean exit does not prove that everything was restored, since schrest also exits cleanly
  // after a refusal; the console has to be searched as well.
  EXPECT_EQ(restore.console.find("Unable"), std::string::npos) << restore.console;

  run = Schdiff(*server, {"ext.dat"});
  EXPECT_EQ(run.console, kAfterRestore);
  EXPECT_EQ(run.exitStatus, 0);

  // The server's Badge has syntax 8; a file that says 9 differs, and only there.
  ws_.Write("other.dat", Extensions(core, "9"));
  run = Schdiff(*server, {"other.dat"});
  std::string expected = kAfterRestore;
  const std::string badge = "skip     attribute <Badge> (already in the tree)\n";
  // The detail goes directly below Badge's row, which itself stays a skip. The total therefore
  // remains 6 skipped, and only the count of differences changes.
  expected.insert(expected.find(badge) + badge.size(),
                  "         differs in syntax: file 9, tree 8\n");
  expected.replace(expected.find("0 differ"), 8, "1 differ");
  EXPECT_EQ(run.console, expected);
  // A difference gives 2, where mere work to do gave 1.
  EXPECT_EQ(run.exitStatus, 2);

  // Right after scharch, the archive is the whole schema of the server.
  const std::string whole = Archive(*server);
  run = Schdiff(*server, {"--exact", "SCHEMA.DAT"});
  EXPECT_EQ(run.console, AllSkipped(whole));
  EXPECT_EQ(run.exitStatus, 0);
  // With no file named, schdiff takes SCHEMA.DAT; with --quiet, the exit status is the whole
  // answer.
  run = Schdiff(*server, {"--exact", "--quiet"});
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.exitStatus, 0);

  // An archive of part of the schema is not the whole of it.
  run = Schdiff(*server, {"--exact", "--quiet", "ext.dat"});
  // The same file gave 0 above without --exact. Now the server's definitions that the file lacks
  // count against it.
  EXPECT_EQ(run.exitStatus, 2);
}

// An identity that may read the schema but not change it gets the plan of
// one that may: the rights line first, then the writer's plan line for line,
// a step the server would refuse included, and the status of a restore that
// would fail. With --exact the rights line is a note.
TEST_F(SchdiffLdapE2e, AReaderPreviewsTheWritersPlan) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  const std::string core = Archive(*server);
  ws_.Write("ext.dat", Extensions(core, "8"));
  ws_.Write("clash.dat",
            "[Attributes]\r\nRoom,2,3,1,8,0,\r\ncommonName,2,3,1,8,0,\r\nDesk,2,3,1,8,0,\r\n"
            "[Classes]\r\n[EOF]\r\n");
  const std::string rights = "fail     <" + TestServer::ReaderDn() +
                             "> lacks the Write right to [Root]: the restore stops before any "
                             "change; planned below as if it held\n";
  std::string plan = kPlan;
  plan.replace(plan.size() - 1, 1, "; the restore would fail\n");
  RunResult run = Schdiff(*server, {"ext.dat"}, Who::kReader);
  EXPECT_EQ(run.console, rights + plan);
  EXPECT_EQ(run.exitStatus, 2);

  const std::string clash =
      "Attributes:\n"
      "create   attribute <Room>\n"
      "fail     attribute <commonName>: cannot define attribute <commonName>: the server has an "
      "attribute type named commonName or of OID 2.25.109898157014602020048519163918166030603 "
      "(NWDSDefineAttr() = <-645>)\n"
      "later    attribute <Desk> (not reached: the restore stops before it)\n"
      "Classes:\n"
      "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
      "the restore would fail\n";
  run = Schdiff(*server, {"clash.dat"});
  EXPECT_EQ(run.console, clash);
  EXPECT_EQ(run.exitStatus, 2);
  run = Schdiff(*server, {"clash.dat"}, Who::kReader);
  EXPECT_EQ(run.console, rights + clash);
  EXPECT_EQ(run.exitStatus, 2);

  // The archive is the whole schema, also for the reader.
  run = Schdiff(*server, {"--exact", "SCHEMA.DAT"}, Who::kReader);
  EXPECT_EQ(run.console, "note     <" + TestServer::ReaderDn() +
                             "> may not change the schema; a restore would stop before its "
                             "first change\n" +
                             AllSkipped(core));
  EXPECT_EQ(run.exitStatus, 0);
}

// Each refusal that only a server makes: schdiff's fail row says it, with the
// call and status of schrest's failure line, and schrest then meets it.
TEST_F(SchdiffLdapE2e, RefusalsOnlyAServerMakesArePlanned) {
  TestServer* prepared = Server({"core"});
  std::string error;
  std::unique_ptr<TestServer> owned = TestServer::Start({{"core"}, false}, &error);
  ASSERT_NE(owned, nullptr) << error;
  servers_.push_back(std::move(owned));
  TestServer* unprepared = servers_.back().get();
  TestServer* full = Server({"core"});
  ASSERT_NE(prepared, nullptr);
  ASSERT_NE(full, nullptr);
  ASSERT_EQ(ModifyAsRoot(*full, FillerAttributeTypes(kAttributesEntry, kEntryCap), ws_.dir()), "");
  // Room for two more attribute types, where an archive brings three.
  TestServer* nearlyFull = Server({"core"});
  ASSERT_NE(nearlyFull, nullptr);
  ASSERT_EQ(
      ModifyAsRoot(*nearlyFull, FillerAttributeTypes(kAttributesEntry, kEntryCap - 2), ws_.dir()),
      "");
  const std::string person = ClassBlock(Archive(*prepared), "person");

  // The client's reason for the refusal stands for $REASON in both outputs.
  const std::string unprepare =
      "cannot add <Locker> to class <person>: the attribute's schema entry (a new one of ours) "
      "loads after the class's, cn={0}core,cn=schema,cn=config, so the server could not start "
      "again; stop the server, run scripts/ldap-server.sh prepare on its configuration folder "
      "(it adds cn={0}nds-attributes and moves the attribute types of ours there), start it and "
      "run again";
  const struct {
    const char* what;
    TestServer* server;
    std::string archive;
    std::string reason;
    std::string plan;
    std::string restore;  // from "Tree is <"
  } cases[] = {
      {"two names of one LDAP name", prepared,
       "[Attributes]\r\n[Classes]\r\n"
       "Alpha Beta,2,0,\r\ntop\r\n\r\ncn\r\ncn\r\n\r\n"
       "Alpha-Beta,2,0,\r\ntop\r\n\r\ncn\r\ncn\r\n\r\n[EOF]\r\n",
       "cannot define class <Alpha-Beta>: the server has an object class named Alpha-Beta or of "
       "OID 2.25.283852297355344888965295078437027768340",
       "Attributes:\n"
       "Classes:\n"
       "create   class <Alpha Beta> (pass 1)\n"
       "fail     class <Alpha-Beta> (pass 1): $REASON (NWDSDefineClass() = <-645>)\n"
       "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
       "the restore would fail\n",
       "Tree is <dc=kestrova,dc=test>\n"
       " Error on Extended class: <Alpha-Beta>\n"
       "NWDSDefineClass() = <-645>\n"
       "$REASON\n" +
           std::string(restore::kNothingRestored)},
      // An older version of the extension on the server: the archive's new
      // attribute types come first, then one the server has under another OID.
      {"a name the server has", prepared,
       "[Attributes]\r\nAcme Badge,2,3,1,8,0,\r\nAcme Shelf,2,3,1,8,0,\r\n"
       "commonName,2,3,1,8,0,\r\n[Classes]\r\n[EOF]\r\n",
       "cannot define attribute <commonName>: the server has an attribute type named commonName "
       "or of OID 2.25.109898157014602020048519163918166030603",
       "Attributes:\n"
       "create   attribute <Acme Badge>\n"
       "create   attribute <Acme Shelf>\n"
       "fail     attribute <commonName>: $REASON (NWDSDefineAttr() = <-645>)\n"
       "Classes:\n"
       "Summary: 2 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
       "the restore would fail\n",
       "Tree is <dc=kestrova,dc=test>\n"
       " Error on Extended attribute: <commonName>\n"
       "NWDSDefineAttr() = <-645>\n"
       "$REASON\n" +
           std::string(restore::kNothingRestored)},
      {"an identifier the server has", prepared,
       "[Attributes]\r\nClash,2,3,1,8,3,550403\r\n[Classes]\r\n[EOF]\r\n",  // cn's 2.5.4.3
       "cannot define attribute <Clash>: the server has an attribute type named Clash or of OID "
       "2.5.4.3",
       "Attributes:\n"
       "fail     attribute <Clash>: $REASON (NWDSDefineAttr() = <-645>)\n"
       "Classes:\n"
       "Summary: 0 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
       "the restore would fail\n",
       "Tree is <dc=kestrova,dc=test>\n"
       " Error on Extended attribute: <Clash>\n"
       "NWDSDefineAttr() = <-645>\n"
       "$REASON\n" +
           std::string(restore::kNothingRestored)},
      {"an unprepared server", unprepared,
       "[Attributes]\r\nLocker,2,3,1,8,0,\r\n[Classes]\r\n" + person.substr(0, person.size() - 2) +
           ",Locker\r\n[EOF]\r\n",
       unprepare,
       "Attributes:\n"
       "later    attribute <Locker> (not reached: the restore stops before it)\n"
       "Classes:\n"
       "later    class <person> (not reached: the restore stops before it)\n"
       "fail     optional attribute <Locker> to base class <person>: $REASON "
       "(NdsCheckOptional() = <-663>)\n"
       "Summary: 0 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
       "the restore would fail\n",
       "Tree is <dc=kestrova,dc=test>\n"
       " Unable to restore optional attribute: <Locker> to Base class: <person>; nothing was "
       "restored\n"
       "NdsCheckOptional() = <-663>\n"
       "$REASON\n"},
      {"an attribute entry with room for two of three", nearlyFull,
       "[Attributes]\r\nLocker,2,3,1,8,0,\r\nShelf,2,3,1,8,0,\r\nBin,2,3,1,8,0,\r\n"
       "[Classes]\r\n[EOF]\r\n",
       "cannot define attribute <Bin>: every entry of cn=schema,cn=config that loads first "
       "for attribute types (cn={0}nds-attributes and those after it) holds its most; stop the "
       "server, run scripts/ldap-server.sh prepare with NDS_LDAP_ATTRIBUTE_ENTRIES set higher, "
       "start it and run again",
       "Attributes:\n"
       "create   attribute <Locker>\n"
       "create   attribute <Shelf>\n"
       "fail     attribute <Bin>: $REASON (NWDSDefineAttr() = <-663>)\n"
       "Classes:\n"
       "Summary: 2 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
       "the restore would fail\n",
       "Tree is <dc=kestrova,dc=test>\n"
       " Error on Extended attribute: <Bin>\n"
       "NWDSDefineAttr() = <-663>\n"
       "$REASON\n" +
           std::string(restore::kNothingRestored)},
      {"full attribute entries", full,
       "[Attributes]\r\nLocker,2,3,1,8,0,\r\n[Classes]\r\n[EOF]\r\n",
       "cannot define attribute <Locker>: every entry of cn=schema,cn=config that loads first "
       "for attribute types (cn={0}nds-attributes and those after it) holds its most; stop the "
       "server, run scripts/ldap-server.sh prepare with NDS_LDAP_ATTRIBUTE_ENTRIES set higher, "
       "start it and run again",
       "Attributes:\n"
       "fail     attribute <Locker>: $REASON (NWDSDefineAttr() = <-663>)\n"
       "Classes:\n"
       "Summary: 0 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
       "the restore would fail\n",
       "Tree is <dc=kestrova,dc=test>\n"
       " Error on Extended attribute: <Locker>\n"
       "NWDSDefineAttr() = <-663>\n"
       "$REASON\n" +
           std::string(restore::kNothingRestored)},
  };
  const auto filled = [](std::string text, const std::string& reason) {
    text.replace(text.find("$REASON"), 7, reason);
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ws_.Write("SCHEMA.DAT", c.archive);
    const RunResult plan = Schdiff(*c.server, {});
    EXPECT_EQ(plan.console, filled(c.plan, c.reason));
    EXPECT_EQ(plan.exitStatus, 2);
    std::set<std::string> before;
    ASSERT_TRUE(c.server->ReadSchema(&before, &error)) << error;
    const RunResult restore = ws_.Run("schrest", "", Writer(*c.server));
    ExpectExit(restore, kExitFailed);
    const std::string console = ws_.Normalize(restore.console);
    EXPECT_EQ(
        console.substr(console.find("Tree is <")),
        filled(c.restore, c.reason) + "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
    // Each refusal is met before the first change: the server holds what it held.
    std::set<std::string> after;
    ASSERT_TRUE(c.server->ReadSchema(&after, &error)) << error;
    EXPECT_EQ(after, before);
    // The call and status of the plan's fail row head schrest's failure lines.
    std::string call;
    for (const std::string& line : Lines(plan.console)) {
      if (line.starts_with("fail ")) call = agreement::CallOf(line);
    }
    EXPECT_NE(console.find("\n" + call + "\n"), std::string::npos) << call << "\n" << console;
  }
}

// An archive whose only effect would be an optional attribute for core's
// person is work to do: exit 1, and 0 once schrest has added it.
TEST_F(SchdiffLdapE2e, OptionalAttributesAloneAreWorkToDo) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  const std::string person = ClassBlock(Archive(*server), "person");
  // Cutting the final CR LF lets the name join person's optional list. Since title is core's own
  // attribute, the archive needs no definition for it and nothing has to be created.
  ws_.Write("SCHEMA.DAT", "[Attributes]\r\n[Classes]\r\n" + person.substr(0, person.size() - 2) +
                              ",title\r\n[EOF]\r\n");
  RunResult run = Schdiff(*server, {});
  EXPECT_EQ(run.console,
            "Attributes:\n"
            "Classes:\n"
            "skip     class <person> (base)\n"
            "add      optional attribute <title> to base class <person>\n"
            "Summary: 0 to create, 1 optional attributes to add, 1 skipped, 0 never created, 0 "
            "differ\n");
  EXPECT_EQ(run.exitStatus, 1);
  // The same answer a second time, without output: planning has not done the work.
  EXPECT_EQ(Schdiff(*server, {"--quiet"}).exitStatus, 1);

  const RunResult restore = ws_.Run("schrest", "", Writer(*server));
  ExpectCleanExit(restore);
  EXPECT_NE(restore.console.find(" Restored optional attribute: <title> to Base class: <person>\n"),
            std::string::npos)
      << restore.console;
  run = Schdiff(*server, {});
  // The space after "add" matters: the summary always says "to add," with a comma, which must not
  // match.
  EXPECT_EQ(run.console.find("add "), std::string::npos) << run.console;
  EXPECT_EQ(run.exitStatus, 0) << run.console;
}

}  // namespace
}  // namespace e2e
