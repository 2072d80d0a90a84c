// A partial view of an LDAP server's schema, which cannot tell base from
// extension: an anonymous identity (no read access to cn=config) and one that
// an ACL keeps from a schema entry. scharch fails, naming the access it
// needs, and keeps the last good archive byte for byte; schdiff cannot read
// such a tree; schrest changes nothing. The server is stopped, checked and
// started again at the end.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

class LdapPartialViewE2eTest : public LdapServersTest {
 protected:
  // The writer, kept by an ACL from the schema entry that holds cosine.
  std::string HideCosineFromTheWriter(const TestServer& server) {
    return ModifyAsRoot(server,
                        "dn: olcDatabase={0}config,cn=config\nchangetype: modify\n"
                        "add: olcAccess\nolcAccess: {0}to "
                        "dn.exact=\"cn={2}cosine,cn=schema,cn=config\" by dn.exact=\"" +
                            TestServer::WriterDn() + "\" none by * break\n",
                        ws_.dir());
  }

  Workspace ws_;
};

TEST_F(LdapPartialViewE2eTest, ScharchKeepsTheGoodArchiveAndSchdiffCannotReadTheTree) {
  TestServer* server = Server({"core", "cosine"});
  ASSERT_NE(server, nullptr);
  const RunResult good = ws_.Run("scharch", "", Env(*server, Who::kWriter));
  ExpectCleanExit(good);
  const std::string archive = ws_.Read("SCHEMA.DAT");
  // cosine's definitions are extensions, as every identity should archive them.
  ASSERT_NE(good.console.find(" Extended class: <"), std::string::npos) << good.console;
  ws_.TakeTrace();

  const std::string url = server->LdapUrl();
  const std::string access = "it needs read access to cn=schema,cn=config and every entry under it";
  const std::string failure = "NdsCheckWholeSchema() = <-667>\n";
  const std::string reason =
      url + ": a partial view of the schema cannot tell base from extension; " + access + "\n";
  const struct {
    const char* what;
    Who who;
    std::string unplaced;  // the client's notice after the tree line
  } cases[] = {
      {"anonymous", Who::kAnonymous,
       url +
           ": 316 definitions are in no schema entry this identity can read, so they cannot be "
           "told base or extension and count as base; " +
           access + " (" + url + ": No such object (32))\n"},
      {"an entry hidden by an ACL", Who::kWriter,
       url +
           ": 54 definitions are in no schema entry this identity can read, so they cannot be "
           "told base or extension and count as base; " +
           access + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.who == Who::kWriter) {
      ASSERT_EQ(HideCosineFromTheWriter(*server), "");
    }
    const std::string logBefore = ws_.Read("SCHARCH.LOG");
    const RunResult run = ws_.Run("scharch", "", Env(*server, c.who));
    ExpectExit(run, kExitFailed);
    EXPECT_EQ(run.errors, "");
    const std::string lines =
        "- Run at TIME ------------------------------------------\n"
        "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n"
        "NDS server is <127.0.0.1:" +
        std::to_string(server->port()) +
        ">\n"
        "Tree is <dc=kestrova,dc=test>\n" +
        c.unplaced + failure + reason;
    const std::string closing =
        "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"
        "<$DIR/SCHEMA.DAT> closed\n";
    EXPECT_EQ(ws_.Normalize(run.console),
              "Kestrova NDS Schema Archive\n"
              "Copyright (c) 2026 Kestrova. All rights reserved.\n"
              "\n"
              "Logging output to <$DIR/SCHARCH.LOG>\n"
              "\n" +
                  lines + "\n" + closing + "<$DIR/SCHARCH.LOG> closed\n");
    EXPECT_EQ(ws_.Normalize(ws_.Read("SCHARCH.LOG")), ws_.Normalize(logBefore) + lines + closing);
    EXPECT_EQ(ws_.Read("SCHEMA.DAT"), archive);
    EXPECT_EQ(ws_.NamesStartingWith("SCHEMA.DAT"), std::vector<std::string>{"SCHEMA.DAT"});
    EXPECT_EQ(UnreleasedInTrace(ws_.TakeTrace()), std::vector<std::string>{});

    // schdiff says the same and cannot read the tree, in every form.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--exact", "SCHEMA.DAT"}, {"--quiet", "SCHEMA.DAT"}}) {
      const RunResult diff = ws_.RunWithArgs("schdiff", args, "", Env(*server, c.who));
      EXPECT_EQ(diff.console, "");
      EXPECT_EQ(diff.errors, "schdiff: cannot read the tree: " + failure + c.unplaced + reason);
      EXPECT_EQ(diff.exitStatus, 3);
    }
    ws_.TakeTrace();
  }

  // The writer kept from cosine's entry still changes nothing.
  ws_.Write("SCHEMA.DAT", DatText("[Attributes]\nLocker,0,3,0,0,0,\n[Classes]\n[EOF]\n"));
  const std::set<std::string> before = Served(*server);
  const RunResult restore = ws_.Run("schrest", "", Env(*server, Who::kWriter));
  ExpectExit(restore, kExitFailed);
  EXPECT_NE(restore.console.find("NWDSDefineAttr() = <-672>\n"), std::string::npos)
      << restore.console;
  EXPECT_EQ(Served(*server), before);
}

}  // namespace
}  // namespace e2e
