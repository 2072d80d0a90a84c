// schdiff against private slapd servers: the plan of a restore into a server
// with core only, the same question after schrest, a definition that differs,
// and --exact right after scharch. schdiff changes nothing on the server, and
// every server is restarted at the end of its test and must serve the same
// schema.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

// The block of class `name` in an archive: its six lines, each with CR LF.
std::string ClassBlock(const std::string& archive, const std::string& name) {
  const std::vector<std::string> lines = Lines(archive);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "[Classes]") ++i;
  for (++i; i + 5 < lines.size(); i += 6) {
    if (lines[i].substr(0, lines[i].find(',')) != name) continue;
    std::string block;
    for (std::size_t k = 0; k < 6; ++k) block += lines[i + k] + "\r\n";
    return block;
  }
  ADD_FAILURE() << "no class " << name << " in the archive";
  return {};
}

// Extensions over core: an attribute a base class gains, and classes of which
// one waits for another.
std::string Extensions(const std::string& coreArchive, const std::string& badgeSyntax) {
  std::string person = ClassBlock(coreArchive, "person");
  person.insert(person.size() - 2, ",Badge");  // the optional list is the block's last line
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
  std::size_t count = 0;
  const std::vector<std::string> lines = Lines(archive);
  std::size_t i = 1;
  const auto skip = [&](const char* kind, const std::string& line) {
    const std::string name = line.substr(0, line.find(','));
    const std::string rest = line.substr(line.find(',') + 1);
    const bool base = (std::stoul(rest.substr(0, rest.find(','))) & 4U) != 0;
    text += std::string("skip     ") + kind + " <" + name + "> " +
            (base ? "(base)" : "(already in the tree)") + "\n";
    ++count;
  };
  for (; i < lines.size() && lines[i] != "[Classes]"; ++i) skip("attribute", lines[i]);
  text += "Classes:\n";
  for (++i; i + 5 < lines.size() && lines[i] != "[EOF]"; i += 6) skip("class", lines[i]);
  return text + "Summary: 0 to create, 0 optional attributes to add, " + std::to_string(count) +
         " skipped, 0 never created, 0 differ\n";
}

class SchdiffLdapE2e : public LdapServersTest {
 protected:
  static RunOptions Writer(const TestServer& server) { return Env(server, Who::kWriter); }

  std::string Archive(const TestServer& server) {
    const RunResult run = ws_.Run("scharch", "", Writer(server));
    ExpectCleanExit(run);
    EXPECT_EQ(run.errors, "");
    return ws_.Read("SCHEMA.DAT");
  }

  // schdiff with args, checked to leave the server's schema as it was.
  RunResult Schdiff(const TestServer& server, const std::vector<std::string>& args) {
    std::set<std::string> before;
    std::set<std::string> after;
    std::string error;
    EXPECT_TRUE(server.ReadSchema(&before, &error)) << error;
    RunResult run = ws_.RunWithArgs("schdiff", args, "", Writer(server));
    EXPECT_TRUE(server.ReadSchema(&after, &error)) << error;
    EXPECT_EQ(before, after);
    EXPECT_EQ(run.errors, "");
    return run;
  }

  Workspace ws_;
};

TEST_F(SchdiffLdapE2e, PlanRestoreAndCheckAgainstACoreOnlyServer) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  const std::string core = Archive(*server);
  ws_.Write("ext.dat", Extensions(core, "8"));

  RunResult run = Schdiff(*server, {"ext.dat"});
  EXPECT_EQ(run.console, kPlan);
  EXPECT_EQ(run.exitStatus, 1);

  ws_.Write("SCHEMA.DAT", ws_.Read("ext.dat"));
  const RunResult restore = ws_.Run("schrest", "", Writer(*server));
  ExpectCleanExit(restore);
  EXPECT_EQ(restore.console.find("Unable"), std::string::npos) << restore.console;

  run = Schdiff(*server, {"ext.dat"});
  EXPECT_EQ(run.console, kAfterRestore);
  EXPECT_EQ(run.exitStatus, 0);

  // The server's Badge has syntax 8; a file that says 9 differs, and only there.
  ws_.Write("other.dat", Extensions(core, "9"));
  run = Schdiff(*server, {"other.dat"});
  std::string expected = kAfterRestore;
  const std::string badge = "skip     attribute <Badge> (already in the tree)\n";
  expected.insert(expected.find(badge) + badge.size(),
                  "         differs in syntax: file 9, tree 8\n");
  expected.replace(expected.find("0 differ"), 8, "1 differ");
  EXPECT_EQ(run.console, expected);
  EXPECT_EQ(run.exitStatus, 2);

  // Right after scharch, the archive is the whole schema of the server.
  const std::string whole = Archive(*server);
  run = Schdiff(*server, {"--exact", "SCHEMA.DAT"});
  EXPECT_EQ(run.console, AllSkipped(whole));
  EXPECT_EQ(run.exitStatus, 0);
  run = Schdiff(*server, {"--exact", "--quiet"});
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.exitStatus, 0);

  // An archive of part of the schema is not the whole of it.
  run = Schdiff(*server, {"--exact", "--quiet", "ext.dat"});
  EXPECT_EQ(run.exitStatus, 2);
}

}  // namespace
}  // namespace e2e
