// A restore into an LDAP server from the archive of another: each extension
// is written as the archive's server served it, so the target serves every
// definition exactly as the source did; a served line edited by hand is a
// malformed line, found before any change.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

class LdapServedRestoreE2eTest : public LdapServersTest {
 protected:
  Workspace ws_;
};

TEST_F(LdapServedRestoreE2eTest, TargetServesEveryDefinitionAsTheSourceDid) {
  // Beside the usual schemas: LDAP syntaxes of their own (pmi), OID macros
  // (dyngroup, duaconf), classes of over a hundred optional attributes (msuser).
  TestServer* source =
      Server({"core", "cosine", "inetorgperson", "nis", "pmi", "dyngroup", "duaconf", "msuser"});
  TestServer* target = Server({"core"}, 4);
  ASSERT_TRUE(source != nullptr && target != nullptr);
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  const RunResult restore = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectCleanExit(restore);
  EXPECT_EQ(restore.console.find("Unable"), std::string::npos) << restore.console;
  EXPECT_EQ(restore.console.find("Error"), std::string::npos) << restore.console;
  // Matching rules, DESC, further names, super types: all as the source serves them.
  EXPECT_EQ(Served(*target), Served(*source));
  EXPECT_EQ(target->RestartCheck(), "");
  // A second restore finds everything there.
  const RunResult again = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectCleanExit(again);
  EXPECT_EQ(again.console.find(" Restored"), std::string::npos) << again.console;
  const RunResult diff = ws_.RunWithArgs("schdiff", {"--exact", "--quiet", "SCHEMA.DAT"}, "",
                                         Env(*target, Who::kWriter));
  EXPECT_EQ(diff.exitStatus, 0) << diff.console << diff.errors;
}

// A served line that says other than its line above stops the restore at
// its line number, before any change.
TEST_F(LdapServedRestoreE2eTest, EditedServedLineIsMalformedBeforeAnyChange) {
  TestServer* source = Server({"core", "cosine"});
  TestServer* target = Server({"core"});
  ASSERT_TRUE(source != nullptr && target != nullptr);
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  std::string archive = ws_.Read("SCHEMA.DAT");
  // cosine's drink, served with another OID than its line's identifier.
  const std::string from = "attributeTypes,drink,( 0.9.2342.19200300.100.1.5 ";
  const std::size_t at = archive.find(from);
  ASSERT_NE(at, std::string::npos);
  archive.replace(at, from.size(), "attributeTypes,drink,( 0.9.2342.19200300.100.1.99 ");
  ws_.Write("SCHEMA.DAT", archive);
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += archive[i] == '\n';
  const std::set<std::string> before = Served(*target);
  const RunResult restore = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectExit(restore, kExitFailed);
  const std::string console = ws_.Normalize(restore.console);
  EXPECT_EQ(console.substr(console.find("Tree is <")),
            "Tree is <dc=kestrova,dc=test>\n"
            " Unable to read data file; line <" +
                std::to_string(line) +
                ">: the served attribute type <drink> says other than the line above it (flags, "
                "syntax, bounds or identifier)\n"
                "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(Served(*target), before);
}

}  // namespace
}  // namespace e2e
