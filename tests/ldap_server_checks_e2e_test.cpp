// The checks slapd makes of a definition, made by the client from what the
// server publishes before it asks for the change: an archive whose served
// text names a matching rule, a syntax, a super type or an attribute that the
// server lacks is predicted by schdiff and refused by schrest before any
// change, with the same reason; the server is left as it was and starts
// again (the fixture's end).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

class LdapServerChecksE2eTest : public LdapServersTest {
 protected:
  Workspace ws_;
};

TEST_F(LdapServerChecksE2eTest, WhatTheServerWouldRefuseIsRefusedBeforeAnyChange) {
  nds::ldap::TestServer* source = Server({"core"});
  nds::ldap::TestServer* target = Server({"core"});
  ASSERT_TRUE(source != nullptr && target != nullptr);
  ASSERT_EQ(ModifyAsRoot(*source,
                         "dn: cn=site,cn=schema,cn=config\nchangetype: add\n"
                         "objectClass: olcSchemaConfig\ncn: site\n"
                         "olcAttributeTypes: ( 1.3.6.1.4.1.99999.1.20 NAME 'plainA' "
                         "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
                         "olcAttributeTypes: ( 1.3.6.1.4.1.99999.1.21 NAME 'plainB' "
                         "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
                         "olcObjectClasses: ( 1.3.6.1.4.1.99999.2.1 NAME 'siteThing' SUP top "
                         "STRUCTURAL MAY plainB )\n",
                         ws_.dir()),
            "");
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  const std::string archive = ws_.Read("SCHEMA.DAT");
  const std::string loads =
      "which would not load before it in cn={0}nds-attributes,cn=schema,cn=config; the server "
      "would not start again";
  const std::string attr = " Error on Extended attribute: <plainB>\nNWDSDefineAttr() = ";
  const std::string unreadable = " Unable to read data file; line <";
  const struct {
    const char* what;
    std::string from;
    std::string to;
    int diffStatus;       // 2: a step would fail; 3: the archive is refused
    std::string reason;   // in schdiff's plan or message, and after schrest's failure line
    std::string failure;  // schrest's failure line, just before the reason
  } cases[] = {
      {"an unknown equality rule", "'plainB' EQUALITY caseIgnoreMatch",
       "'plainB' EQUALITY noSuchMatch", 2,
       "cannot define attribute <plainB>: EQUALITY noSuchMatch: the server has no such matching "
       "rule",
       attr + "<-661>\n"},
      {"an equality rule of another syntax", "'plainB' EQUALITY caseIgnoreMatch",
       "'plainB' EQUALITY integerMatch", 2,
       "cannot define attribute <plainB>: EQUALITY integerMatch: the server's matching rule is "
       "not for syntax 1.3.6.1.4.1.1466.115.121.1.15",
       attr + "<-661>\n"},
      {"an unknown super type", "NAME 'plainB' EQUALITY", "NAME 'plainB' SUP nowhereType EQUALITY",
       2, "cannot define attribute <plainB>: it names SUP nowhereType, " + loads,
       attr + "<-668>\n"},
      // The archive's own line gives a syntax and the optional attributes:
      // a served text that says otherwise is a malformed archive.
      {"an unknown syntax",
       "'plainB' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15",
       "'plainB' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.99999.9.9", 3,
       "the served attribute type <plainB> says other than the line above it in its syntax",
       unreadable},
      {"an unknown optional attribute", "MAY plainB", "MAY ( plainB $ nowhereType )", 3,
       "the served class <siteThing> says other than the line above it in its optional attributes",
       unreadable},
  };
  const std::set<std::string> before = Served(*target);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string edited = archive;
    const std::size_t at = edited.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    edited.replace(at, c.from.size(), c.to);
    ws_.Write("SCHEMA.DAT", edited);

    const RunResult diff =
        ws_.RunWithArgs("schdiff", {"--changes", "SCHEMA.DAT"}, "", Env(*target, Who::kWriter));
    EXPECT_EQ(diff.exitStatus, c.diffStatus) << diff.errors;
    EXPECT_NE((diff.console + diff.errors).find(c.reason), std::string::npos)
        << diff.console << diff.errors;
    const RunResult restore = ws_.Run("schrest", "", Env(*target, Who::kWriter));
    ExpectExit(restore, kExitFailed);
    const std::size_t failure = restore.console.find(c.failure);
    ASSERT_NE(failure, std::string::npos) << restore.console;
    EXPECT_NE(restore.console.find(c.reason, failure), std::string::npos) << restore.console;
    EXPECT_EQ(restore.console.find(" Restored"), std::string::npos) << restore.console;
    EXPECT_EQ(Served(*target), before);
  }
}

}  // namespace
}  // namespace e2e
