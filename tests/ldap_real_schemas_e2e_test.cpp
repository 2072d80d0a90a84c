// Real schemas nobody here wrote: every schema file slapd ships and those of
// four Debian packages (prepared by scripts/real-schemas.sh), loaded into one
// server, archived and restored into a server with core only. The target
// then serves every definition exactly as the source does, restarts, a
// second restore only skips, and the target's own archive carried into a
// third server archives back byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

// In an order that loads; rfc2307bis is left out, as it replaces nis.
std::vector<std::string> RealSchemas(const std::string& dir) {
  std::vector<std::string> schemas = {"core",     "cosine",  "inetorgperson", "nis",  "collective",
                                      "corba",    "duaconf", "dyngroup",      "java", "misc",
                                      "openldap", "pmi",     "namedobject",   "dsee", "msuser"};
  for (const char* file : {"samba3", "gosystem", "gofon", "gofax", "goto", "goto-mime", "goserver",
                           "gosa-samba3", "trust", "Glue-CORE", "Glue-MDS", "Glue-CE",
                           "Glue-CESEBind", "Glue-SE", "GLUE20", "kerberos", "sudo"}) {
    schemas.push_back(dir + "/" + file + ".ldif");
  }
  return schemas;
}

// The first line where two archives differ, for a failure's message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t start = a.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = start == std::string::npos ? 0 : start + 1;
  return "at byte " + std::to_string(at) + ":\n" + a.substr(from, a.find('\n', at) - from) + "\n" +
         b.substr(from, b.find('\n', at) - from);
}

class LdapRealSchemasE2eTest : public LdapServersTest {
 protected:
  // scharch of server; its console must hold no failure.
  std::string Archive(Workspace& ws, const TestServer& server) {
    const RunResult run = ws.Run("scharch", "", Env(server, Who::kWriter));
    ExpectCleanExit(run);
    EXPECT_EQ(run.console.find("Unable"), std::string::npos) << run.console;
    return ws.Read("SCHEMA.DAT");
  }

  // schrest of ws's archive into server; returns its console, which must hold no failure.
  std::string Restore(Workspace& ws, const TestServer& server) {
    const RunResult run = ws.Run("schrest", "", Env(server, Who::kWriter));
    ExpectCleanExit(run);
    EXPECT_EQ(run.console.find("Unable"), std::string::npos) << run.console;
    EXPECT_EQ(run.console.find(" Error on "), std::string::npos) << run.console;
    return run.console;
  }
};

TEST_F(LdapRealSchemasE2eTest, EveryDefinitionBackExactlyAsItWas) {
  const std::string dir = std::string(KESTROVA_SOURCE_DIR) + "/.deps/schemas";
  ASSERT_TRUE(std::ifstream(dir + "/.complete").good())
      << dir << " is missing: run scripts/real-schemas.sh (scripts/deps.sh does)";
  TestServer* source = Server(RealSchemas(dir));
  TestServer* target = Server({"core"}, 10);
  ASSERT_TRUE(source != nullptr && target != nullptr);
  const std::set<std::string> served = Served(*source);
  EXPECT_GT(served.size(), 2500u);

  Workspace ws;
  Archive(ws, *source);
  Restore(ws, *target);
  EXPECT_EQ(Served(*target), served);
  const RunResult exact = ws.RunWithArgs("schdiff", {"--exact", "--quiet", "SCHEMA.DAT"}, "",
                                         Env(*target, Who::kWriter));
  EXPECT_EQ(exact.exitStatus, 0) << exact.errors;
  ASSERT_EQ(target->RestartCheck(), "");
  EXPECT_EQ(Restore(ws, *target).find(" Restored"), std::string::npos);

  // The target's own archive, carried into a third server, archives back byte for byte.
  Workspace again;
  const std::string fromTarget = Archive(again, *target);
  TestServer* third = Server({"core"}, 10);
  ASSERT_NE(third, nullptr);
  Restore(again, *third);
  // A server serves what it took at run time after what it loaded; restarted,
  // it serves in load order, as the target did when its archive was made.
  ASSERT_EQ(third->RestartCheck(), "");
  const std::string fromThird = Archive(again, *third);
  EXPECT_TRUE(fromThird == fromTarget) << FirstDifference(fromThird, fromTarget);
  EXPECT_EQ(Served(*third), served);
}

}  // namespace
}  // namespace e2e
