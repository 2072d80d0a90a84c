// What a slapd server hands out is checked like a file: definitions it serves
// with backslashes in their text are read and kept as served; names holding
// control bytes reach no console, run log or report raw; X-NDS-* words that
// do not parse fail the read of the schema, naming the definition. Each test
// plants its odd definitions in a schema entry of its own, loaded after core.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/ldap/connection.h"
#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::Connection;
using nds::ldap::LdapChange;
using nds::ldap::TestServer;

std::string FirstField(const std::string& line) { return line.substr(0, line.find(',')); }

// The block of class `name` in an archive: its six lines, each with CR LF.
std::string ClassBlock(const std::string& archive, const std::string& name) {
  const std::vector<std::string> lines = Lines(archive);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "[Classes]") ++i;
  for (++i; i + 5 < lines.size(); i += 6) {
    if (FirstField(lines[i]) != name) continue;
    std::string block;
    for (std::size_t k = 0; k < 6; ++k) block += lines[i + k] + "\r\n";
    return block;
  }
  ADD_FAILURE() << "no class " << name << " in the archive";
  return {};
}

// The line of attribute `name` in an archive, with CR LF.
std::string AttrLine(const std::string& archive, const std::string& name) {
  for (const std::string& line : Lines(archive)) {
    if (line == "[Classes]") break;
    if (FirstField(line) == name) return line + "\r\n";
  }
  ADD_FAILURE() << "no attribute " << name << " in the archive";
  return {};
}

bool IsBase(const std::string& line) {
  const std::string rest = line.substr(line.find(',') + 1);
  return (std::stoul(rest.substr(0, rest.find(','))) & 4U) != 0;
}

class ServedTextE2e : public LdapServersTest {
 protected:
  // Adds schema entry cn=NAME after every other, holding these values, as
  // the peer root over ldapi.
  static void Plant(const TestServer& server, const std::string& name,
                    const std::vector<std::string>& attrs,
                    const std::vector<std::string>& classes) {
    std::string error;
    nds::ldap::ConnectOptions peerRoot;
    peerRoot.url = server.LdapiUrl();
    std::unique_ptr<Connection> root = Connection::Open(peerRoot, &error);
    ASSERT_NE(root, nullptr) << error;
    std::vector<LdapChange> entry = {{LdapChange::Op::kAdd, "objectClass", {"olcSchemaConfig"}},
                                     {LdapChange::Op::kAdd, "cn", {name}}};
    if (!attrs.empty()) entry.push_back({LdapChange::Op::kAdd, "olcAttributeTypes", attrs});
    if (!classes.empty()) entry.push_back({LdapChange::Op::kAdd, "olcObjectClasses", classes});
    const int rc = root->Add("cn=" + name + ",cn=schema,cn=config", entry);
    ASSERT_EQ(rc, 0) << root->Describe(rc);
  }

  // The values the server serves that hold text.
  static std::string ServedWith(const TestServer& server, const std::string& text) {
    std::set<std::string> values;
    std::string error;
    EXPECT_TRUE(server.ReadSchema(&values, &error)) << error;
    std::string found;
    for (const std::string& value : values) {
      if (value.find(text) != std::string::npos) found += value + "\n";
    }
    return found;
  }

  RunResult Run(const std::string& program, const RunOptions& options,
                const std::vector<std::string>& args = {}) {
    RunResult run = ws_.RunWithArgs(program, args, "", options);
    run.console = ws_.Normalize(run.console);
    run.errors = ws_.Normalize(run.errors);
    return run;
  }

  Workspace ws_;
};

// DESC 'UNC path like \\server\share' is served as slapd took it; every
// program reads the server, and a restore that rewrites such a class keeps
// the text exactly.
TEST_F(ServedTextE2e, BackslashesInServedTextAreReadAndKept) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  Plant(*server, "unc",
        {"( 1.3.6.1.4.1.99999.1 NAME 'uncPath' DESC 'UNC path like \\\\server\\share' "
         "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )"},
        {"( 1.3.6.1.4.1.99999.2 NAME 'uncHolder' DESC 'kept in \\\\server\\share' SUP top "
         "AUXILIARY MAY uncPath )"});
  RunOptions env = Env(*server, Who::kWriter);
  env.env.push_back("NDS_LDAP_BASE_SCHEMA=core,unc");

  const RunResult archived = Run("scharch", env);
  ExpectCleanExit(archived);
  EXPECT_EQ(archived.errors, "");
  EXPECT_EQ(archived.console.find("Unable"), std::string::npos) << archived.console;
  const std::string archive = ws_.Read("SCHEMA.DAT");
  // Base (4), Directory String with caseIgnoreMatch (3), the OIDs' BER bytes; auxiliary (8).
  EXPECT_EQ(AttrLine(archive, "uncPath"), "uncPath,4,3,0,0,9,2b06010401868d1f01\r\n");
  std::string holder = ClassBlock(archive, "uncHolder");
  EXPECT_EQ(holder, "uncHolder,12,9,2b06010401868d1f02\r\ntop\r\n\r\n\r\n\r\nuncPath\r\n");

  // The file adds an attribute of ours to the class.
  holder.insert(holder.size() - 2, ",Locker Code");
  ws_.Write("SCHEMA.DAT", "[Attributes]\r\n" + AttrLine(archive, "uncPath") +
                              "Locker Code,0,3,0,0,0,\r\n[Classes]\r\n" + holder + "[EOF]\r\n");
  const RunResult plan = Run("schdiff", env, {"SCHEMA.DAT"});
  EXPECT_EQ(plan.exitStatus, 1);
  EXPECT_EQ(plan.errors, "");
  EXPECT_EQ(plan.console,
            "Attributes:\n"
            "skip     attribute <uncPath> (base)\n"
            "create   attribute <Locker Code>\n"
            "Classes:\n"
            "skip     class <uncHolder> (base)\n"
            "add      optional attribute <Locker Code> to base class <uncHolder>\n"
            "Summary: 1 to create, 1 optional attributes to add, 2 skipped, 0 never created, "
            "0 differ\n");

  const RunResult restored = Run("schrest", env);
  ExpectCleanExit(restored);
  EXPECT_EQ(restored.errors, "");
  const std::string& console = restored.console;
  EXPECT_EQ(console.substr(console.find("Restoring NDS Schema attributes")),
            "Restoring NDS Schema attributes...\n"
            " Skipped  Base     attribute: <uncPath>\n"
            " Restored Extended attribute: <Locker Code>\n"
            "Restoring NDS Schema classes (pass 1)...\n"
            " Skipped  Base     class: <uncHolder>\n"
            "Restoring non-base optional attributes to base NDS Schema classes...\n"
            " Restored optional attribute: <Locker Code> to Base class: <uncHolder>\n"
            "\n"
            "<$DIR/SCHEMA.DAT> closed\n"
            "<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(ServedWith(*server, "'uncHolder'"),
            "objectClasses: ( 1.3.6.1.4.1.99999.2 NAME 'uncHolder' DESC 'kept in "
            "\\\\server\\share' SUP top "
            "AUXILIARY MAY ( uncPath $ Locker-Code ) )\n");
  const RunResult after = Run("schdiff", env, {"SCHEMA.DAT"});
  EXPECT_EQ(after.exitStatus, 0) << after.console << after.errors;
}

// A definition named with BEL by its X-NDS-NAME (our escape \07): scharch
// refuses it, naming it escaped on the console and in the run log, and keeps
// the archive; schdiff and its JSON name it escaped.
TEST_F(ServedTextE2e, ControlBytesInNamesArePrintedEscaped) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  const RunOptions env = Env(*server, Who::kWriter);
  const RunResult first = Run("scharch", env);
  ExpectCleanExit(first);
  const std::string archive = ws_.Read("SCHEMA.DAT");
  const std::string log = ws_.Normalize(ws_.Read("SCHARCH.LOG"));
  Plant(*server, "odd",
        {"( 1.3.6.1.4.1.99999.3 NAME 'bellName' EQUALITY caseIgnoreMatch "
         "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-NDS-NAME 'Bell\\07Name' X-NDS-FLAGS '0' "
         "X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' )"},
        {});

  // Every attribute of the earlier archive, then the refusal.
  std::string stage = "Backing up NDS Schema attributes...\n";
  const std::vector<std::string> lines = Lines(archive);
  std::size_t at = 1;
  for (; at < lines.size() && lines[at] != "[Classes]"; ++at) {
    stage += std::string(IsBase(lines[at]) ? " Base     " : " Extended ") + "attribute: <" +
             FirstField(lines[at]) + ">\n";
  }
  const std::size_t end =
      static_cast<std::size_t>(std::find(lines.begin(), lines.end(), "[EOF]") - lines.begin());
  const std::size_t definitions = (at - 1) + (end - at - 1) / 6;
  stage += " Unable to archive attribute: <Bell\\07Name> (a control character in its name)\n";
  const std::string head = first.console.substr(0, first.console.find("Backing up"));
  const std::string runHead = head.substr(head.find("- Run at"));
  const std::string kept = "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n";
  const RunResult refused = Run("scharch", env);
  ExpectExit(refused, kExitFailed);
  EXPECT_EQ(refused.console,
            head + stage + "\n" + kept + "<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHARCH.LOG> closed\n");
  EXPECT_EQ(ws_.Normalize(ws_.Read("SCHARCH.LOG")),
            log + runHead + stage + kept + "<$DIR/SCHEMA.DAT> closed\n");
  EXPECT_EQ(ws_.Read("SCHEMA.DAT"), archive);

  const RunResult diff = Run("schdiff", env, {"--exact", "SCHEMA.DAT"});
  EXPECT_EQ(diff.exitStatus, 2);
  EXPECT_EQ(diff.errors, "");
  EXPECT_EQ(diff.console.substr(diff.console.find("Only in the tree:")),
            "Only in the tree:\n"
            "extra    attribute <Bell\\07Name>\n"
            "Summary: 0 to create, 0 optional attributes to add, " +
                std::to_string(definitions) + " skipped, 0 never created, 1 differ\n");
  const RunResult json = Run("schdiff", env, {"--exact", "--json", "SCHEMA.DAT"});
  EXPECT_EQ(json.exitStatus, 2);
  EXPECT_NE(json.console.find("\"name\": \"Bell\\u0007Name\""), std::string::npos) << json.console;
  EXPECT_EQ(json.console.find('\a'), std::string::npos);
}

// X-NDS-* words that do not parse make the read of the schema fail with a
// line naming the definition, after the failed call, in every program.
TEST_F(ServedTextE2e, OurWordsThatDoNotParseFailTheRead) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  Plant(*server, "odd",
        {"( 1.3.6.1.4.1.99999.4 NAME 'badFlags' EQUALITY caseIgnoreMatch "
         "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-NDS-FLAGS 'abc' X-NDS-SYNTAX '3' "
         "X-NDS-BOUNDS '0 0' )"},
        {});
  const RunOptions env = Env(*server, Who::kWriter);
  const std::string reason =
      "cannot read the schema: attribute type <badFlags>: X-NDS-FLAGS 'abc' is not a number "
      "from 0 to 4294967295\n";

  const std::string empty = "[Attributes]\r\n[Classes]\r\n[EOF]\r\n";
  ws_.Write("SCHEMA.DAT", empty);
  const std::string serverLines = "NDS server is <127.0.0.1:" + std::to_string(server->port()) +
                                  ">\nTree is <dc=kestrova,dc=test>\n";
  const std::string failure = "NWDSCreateContext() = <-328>\n" + reason + "\n";
  const std::string run = "\n- Run at TIME ------------------------------------------\n";
  const RunResult archived = Run("scharch", env);
  ExpectExit(archived, kExitFailed);
  EXPECT_EQ(archived.console,
            "Kestrova NDS Schema Archive\nCopyright (c) 2026 Kestrova. All rights reserved.\n\n"
            "Logging output to <$DIR/SCHARCH.LOG>\n" +
                run + "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n" + serverLines + failure +
                "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"
                "<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHARCH.LOG> closed\n");
  EXPECT_EQ(archived.errors, "");
  EXPECT_EQ(ws_.Read("SCHEMA.DAT"), empty);

  const RunResult restored = Run("schrest", env);
  ExpectExit(restored, kExitFailed);
  EXPECT_EQ(restored.console,
            "Kestrova NDS Schema Restore\nCopyright (c) 2026 Kestrova. All rights reserved.\n\n"
            "Logging output to <$DIR/SCHREST.LOG>\n" +
                run + "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n" + serverLines + failure +
                "<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");

  const RunResult diff = Run("schdiff", env, {"SCHEMA.DAT"});
  EXPECT_EQ(diff.exitStatus, 3);
  EXPECT_EQ(diff.console, "");
  EXPECT_EQ(diff.errors, "schdiff: cannot read the tree: NWDSCreateContext() = <-328>\n" + reason);
}

}  // namespace
}  // namespace e2e
