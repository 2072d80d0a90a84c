// schdiff's check-only calls on a 389 Directory Server instance: a step the
// restore never reaches, after an earlier failure, names what the server's
// own checks would refuse of it (a custom attribute type under another
// custom one, which the server could not start with again), with the reason
// the change gives when it comes first; the restore changes nothing, and the
// plan asks the server for nothing that writes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/counting_relay.h"
#include "tests/ds389_servers.h"
#include "tests/harness.h"

namespace e2e {
namespace {

class Ds389CheckCallsE2e : public Ds389ServersTest {
 protected:
  Workspace ws_;
};

TEST_F(Ds389CheckCallsE2e, AStepNeverReachedHasTheServersRefusal) {
  nds::ldap::Ds389Server* server = Server();
  ASSERT_NE(server, nullptr);
  const std::string ours = "X-NDS-FLAGS '2' X-NDS-ID '' X-NDS-SYNTAX '3' X-NDS-BOUNDS '1 8' )";
  // commonName, an LDAP name of the server's cn, fails first.
  const std::string archive =
      "[Attributes]\nkestrovaParent,2,3,1,8,0,\ncommonName,2,3,1,8,0,\n"
      "kestrovaChild,2,3,1,8,0,\n[Classes]\n[EOF]\n[Served definitions]\n"
      "attributeTypes,kestrovaParent,( 1.3.6.1.4.1.99999.3.1 NAME 'kestrovaParent' "
      "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{8} " +
      ours +
      "\n"
      "attributeTypes,kestrovaChild,( 1.3.6.1.4.1.99999.3.2 NAME 'kestrovaChild' "
      "SUP kestrovaParent " +
      ours + "\n";
  ws_.Write("SCHEMA.DAT", DatText(archive));
  const std::set<std::string> before = Served(*server);

  const std::string clash =
      "cannot define attribute <commonName>: the server has an attribute type named commonName "
      "or of OID 2.25.109898157014602020048519163918166030603";
  const std::string plan =
      "Attributes:\n"
      "create   attribute <kestrovaParent>\n"
      "fail     attribute <commonName>: " +
      clash +
      " (NWDSDefineAttr() = <-645>)\n"
      "later    attribute <kestrovaChild> (not reached: the restore stops before it)\n"
      "         problem: cannot define attribute <kestrovaChild>: its super type "
      "<kestrovaParent> is added to the server, not shipped with it, and the server keeps such "
      "types in an order of its own: at its next start it could read <kestrovaChild> first and "
      "not start (Cannot find parent attribute type)\n"
      "Classes:\n"
      "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
      "the restore would fail\n";
  RunOptions relayed = RootEnv(*server);
  {
    CountingRelay relay(server->port());
    relayed.env[0] = "NDS_TREE=" + relay.Url();
    const RunResult planned = ws_.RunWithArgs("schdiff", {"SCHEMA.DAT"}, "", relayed);
    EXPECT_EQ(planned.console, plan);
    EXPECT_EQ(planned.errors, "");
    EXPECT_EQ(planned.exitStatus, 2);
    // The rights are asked by a control on a read.
    EXPECT_EQ(relay.Writes(), "");
  }

  const RunResult restored = ws_.Run("schrest", "", RootEnv(*server));
  ExpectExit(restored, kExitFailed);
  EXPECT_NE(restored.console.find(" Error on Extended attribute: <commonName>\n"
                                  "NWDSDefineAttr() = <-645>\n" +
                                  clash +
                                  "\nNothing was restored: the restore, tried first without "
                                  "changing the tree, stops there.\n"),
            std::string::npos)
      << restored.console;
  EXPECT_EQ(Served(*server), before);
}

}  // namespace
}  // namespace e2e
