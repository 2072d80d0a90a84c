// The rights check of schrest on a 389 Directory Server instance, asked by
// the Get Effective Rights control on cn=schema: an identity without the
// write right there stops at the check with the rights lines and a line that
// names what it lacks, as the server reports it, and nothing is changed;
// one granted by an ACI on cn=schema, and cn=Directory Manager, pass the
// check and restore. schdiff reports the refused identity's restore as
// failing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <vector>

#include "client/ldap/ds389_test_server.h"
#include "tests/ds389_servers.h"
#include "tests/harness.h"

namespace e2e {
namespace {

using nds::ldap::Ds389Server;

constexpr char kPassword[] = "kestrova-user-pw";

// The suffix's entry and three users: one with no grant, one granted write
// on both definition attributes of cn=schema, one on attributeTypes alone.
constexpr char kUsers[] =
    "dn: dc=kestrova,dc=test\n"
    "changetype: add\n"
    "objectClass: top\n"
    "objectClass: domain\n"
    "dc: kestrova\n"
    "\n"
    "dn: uid=plain,dc=kestrova,dc=test\n"
    "changetype: add\n"
    "objectClass: inetOrgPerson\n"
    "uid: plain\n"
    "cn: plain\n"
    "sn: plain\n"
    "userPassword: kestrova-user-pw\n"
    "\n"
    "dn: uid=writer,dc=kestrova,dc=test\n"
    "changetype: add\n"
    "objectClass: inetOrgPerson\n"
    "uid: writer\n"
    "cn: writer\n"
    "sn: writer\n"
    "userPassword: kestrova-user-pw\n"
    "\n"
    "dn: uid=half,dc=kestrova,dc=test\n"
    "changetype: add\n"
    "objectClass: inetOrgPerson\n"
    "uid: half\n"
    "cn: half\n"
    "sn: half\n"
    "userPassword: kestrova-user-pw\n"
    "\n"
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: aci\n"
    "aci: (targetattr = \"attributeTypes || objectClasses\")(version 3.0; acl \"schema "
    "writers\"; allow (write) userdn = \"ldap:///uid=writer,dc=kestrova,dc=test\";)\n"
    "aci: (targetattr = \"attributeTypes\")(version 3.0; acl \"attribute writers\"; "
    "allow (write) userdn = \"ldap:///uid=half,dc=kestrova,dc=test\";)\n";

// One extension attribute: what a restore would do with it is plain.
constexpr char kArchive[] = "[Attributes]\r\nkestrovaBadge,0,9,0,0,0,\r\n[Classes]\r\n[EOF]\r\n";

std::string RightsLines(const std::string& caller, const std::string& why) {
  return "<" + caller +
         "> does not have sufficient rights.\n"
         "To add schema extensions, we must log into the NDS tree as a user with\n"
         "at least 'Write' 'All Properties' rights to the [root] object.\n" +
         why + "\n";
}

class Ds389RightsE2e : public Ds389ServersTest {
 protected:
  // One instance for every case, with the users of kUsers.
  bool StartWithUsers() {
    server_ = Server();
    if (server_ == nullptr) return false;
    const std::string added = ModifyAsRoot(*server_, kUsers, ws_.dir());
    EXPECT_EQ(added, "");
    ws_.Write("user.pw", kPassword);
    EXPECT_EQ(chmod(ws_.Path("user.pw").c_str(), 0600), 0);
    ws_.Write("SCHEMA.DAT", kArchive);
    return added.empty();
  }

  RunOptions As(const std::string& user) const {
    RunOptions options;
    options.env = {"NDS_TREE=" + server_->LdapUrl(), "NDS_CODEPAGE=437",
                   "NDS_BIND_DN=uid=" + user + ",dc=kestrova,dc=test",
                   "NDS_BIND_PASSWORD_FILE=" + ws_.Path("user.pw")};
    return options;
  }

  RunOptions Anonymous() const {
    RunOptions options;
    options.env = {"NDS_TREE=" + server_->LdapUrl(), "NDS_CODEPAGE=437"};
    return options;
  }

  Workspace ws_;
  Ds389Server* server_ = nullptr;
};

TEST_F(Ds389RightsE2e, TheCheckNamesWhatTheIdentityLacksAndPassesThoseGranted) {
  ASSERT_TRUE(StartWithUsers());
  const std::string url = server_->LdapUrl();
  const std::string where = "NDS server is <127.0.0.1:" + std::to_string(server_->port()) +
                            ">\nTree is <dc=kestrova,dc=test>\n";
  const struct {
    const char* name;
    RunOptions env;
    std::string lines;
  } refused[] = {
      {"no grant", As("plain"),
       RightsLines("uid=plain,dc=kestrova,dc=test",
                   url + ": the bind identity uid=plain,dc=kestrova,dc=test needs the write right "
                         "(w) on attributeTypes and objectClasses of cn=schema to change the "
                         "schema; the server gives it attributeTypes:rsc, objectClasses:rsc")},
      {"a grant on attributeTypes alone", As("half"),
       RightsLines("uid=half,dc=kestrova,dc=test",
                   url + ": the bind identity uid=half,dc=kestrova,dc=test needs the write right "
                         "(w) on objectClasses of cn=schema to change the schema; the server "
                         "gives it attributeTypes:rscwo, objectClasses:rsc")},
      {"anonymous, who may not ask", Anonymous(),
       RightsLines("[Public]",
                   url + ": the bind identity (anonymous) may not ask for its rights on cn=schema: "
                         "the server tells them by the Get Effective Rights control to bound "
                         "identities only; to change the schema, bind as an identity with the "
                         "write right on attributeTypes and objectClasses of cn=schema")},
  };
  const std::set<std::string> before = Served(*server_);
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    ws_.Remove("SCHREST.LOG");
    const RunResult run = ws_.Run("schrest", "", c.env);
    ExpectExit(run, kExitFailed);
    const StoppedRunText expected = StoppedRun("schrest", where + c.lines);
    EXPECT_EQ(ws_.Normalize(run.console), expected.console);
    EXPECT_EQ(ws_.Normalize(ws_.Read("SCHREST.LOG")), expected.runLog);
    EXPECT_EQ(run.errors, "");
  }

  // schdiff asks the same question: under the rights line, the plan a
  // granted identity would follow, and the restore would fail.
  const RunResult plan = ws_.RunWithArgs("schdiff", {"SCHEMA.DAT"}, "", As("plain"));
  EXPECT_EQ(plan.console,
            "fail     <uid=plain,dc=kestrova,dc=test> lacks the Write right to [Root]: the "
            "restore stops before any change; planned below as if it held\n"
            "Attributes:\n"
            "create   attribute <kestrovaBadge>\n"
            "Classes:\n"
            "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 "
            "differ; the restore would fail\n");
  EXPECT_EQ(plan.errors, "");
  EXPECT_EQ(plan.exitStatus, 2);
  EXPECT_EQ(Served(*server_), before);

  // The identity an ACI on cn=schema grants restores; cn=Directory Manager
  // then finds it there.
  const struct {
    const char* name;
    RunOptions env;
    std::string lines;
  } granted[] = {
      {"granted by an ACI on cn=schema", As("writer"),
       "Restoring NDS Schema attributes...\n Restored Extended attribute: <kestrovaBadge>\n"
       "Restoring NDS Schema classes (pass 1)...\n"},
      {"cn=Directory Manager", RootEnv(*server_),
       "Restoring NDS Schema attributes...\n"
       " Skipped  Extended attribute: <kestrovaBadge> (already exists)\n"
       "Restoring NDS Schema classes (pass 1)...\n"},
  };
  for (const auto& c : granted) {
    SCOPED_TRACE(c.name);
    ws_.Remove("SCHREST.LOG");
    const RunResult run = ws_.Run("schrest", "", c.env);
    ExpectCleanExit(run);
    const StoppedRunText expected = StoppedRun("schrest", where + c.lines);
    EXPECT_EQ(ws_.Normalize(run.console), expected.console);
    EXPECT_EQ(ws_.Normalize(ws_.Read("SCHREST.LOG")), expected.runLog);
    EXPECT_EQ(run.errors, "");
  }
  EXPECT_EQ(Served(*server_).size(), before.size() + 1);
}

}  // namespace
}  // namespace e2e
