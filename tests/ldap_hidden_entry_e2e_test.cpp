// An ACL that hides a schema entry of ours that holds nothing: no definition
// is missing from the view, yet the view is partial all the same, so the
// client changes nothing and says what access it lacks, rather than taking
// the server for one that was never prepared.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

class LdapHiddenEntryE2eTest : public LdapServersTest {
 protected:
  Workspace ws_;
};

TEST_F(LdapHiddenEntryE2eTest, HiddenEmptyEntryOfOursIsAPartialView) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  ws_.CreateTreeFromText("store.tree",
                         "[Attributes]\nLocker,0,3,0,0,0,\n[Classes]\ntop,4,0,\n\n\n\n\n\n"
                         "person,4,0,\ntop\n\n\n\nLocker\n[EOF]\n");
  ExpectCleanExit(ws_.Run("scharch", "store.tree"));
  ASSERT_EQ(ModifyAsRoot(*server,
                         "dn: olcDatabase={0}config,cn=config\nchangetype: modify\n"
                         "add: olcAccess\nolcAccess: {0}to "
                         "dn.exact=\"cn={0}nds-attributes,cn=schema,cn=config\" by dn.exact=\"" +
                             TestServer::WriterDn() + "\" none by * break\n",
                         ws_.dir()),
            "");
  const std::set<std::string> before = Served(*server);
  const std::string partial = server->LdapUrl() +
                              ": it cannot read the schema entry {0} of cn=schema,cn=config; it "
                              "needs read access to cn=schema,cn=config and every entry under it\n";
  const RunResult restore = ws_.Run("schrest", "", Env(*server, Who::kWriter));
  ExpectExit(restore, kExitFailed);
  const std::string console = ws_.Normalize(restore.console);
  EXPECT_EQ(console.substr(console.find("Tree is <")),
            "Tree is <dc=kestrova,dc=test>\n" + partial +
                " Unable to restore optional attribute: <Locker> to Base class: <person>; "
                "nothing was restored\n"
                "NdsCheckOptional() = <-672>\n"
                "cannot add <Locker> to class <person>: no change is made on a partial view of "
                "the schema: " +
                partial + "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(Served(*server), before);

  // Every definition is in an entry it can read, so each is told base or
  // extension: scharch archives, with the same line after the tree line.
  const RunResult archive = ws_.Run("scharch", "", Env(*server, Who::kWriter));
  ExpectCleanExit(archive);
  const std::string archived = ws_.Normalize(archive.console);
  EXPECT_NE(archived.find("Tree is <dc=kestrova,dc=test>\n" + partial +
                          "Backing up NDS Schema attributes...\n"),
            std::string::npos)
      << archived;
  EXPECT_NE(ws_.Read("SCHEMA.DAT").find("\r\n[EOF]\r\n"), std::string::npos);
}

}  // namespace
}  // namespace e2e
