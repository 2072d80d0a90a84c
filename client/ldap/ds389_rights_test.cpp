/*
 * Covers the steps of asking for schema rights. The encoding of the identity and the reading of
 * the answer are checked on plain strings; the request itself runs against a started test server
 * that does not know the control, so the refusal and the anonymous case are what can be seen
 * there. The expected lines are compared in full, so a change of wording in the code must be made
 * here too.
 */
#include "client/ldap/ds389_rights.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"

namespace nds::ldap {
namespace {

using Answer = Ds389SchemaRights::Answer;

constexpr char kUrl[] = "ldap://127.0.0.1:2389";
constexpr char kUser[] = "uid=plain,dc=kestrova,dc=test";

TEST(GetEffectiveRightsValue, IsTheDnAuthzIdAsAnOctetString) {
  // Tag 04, then the length: "dn:" has 3 bytes and kUser 29, together 32, which is 0x20.
  EXPECT_EQ(GetEffectiveRightsValue(kUser), std::string("\x04\x20") + "dn:" + kUser);
  // The empty DN still sends the prefix: 3 bytes, not an empty value.
  EXPECT_EQ(GetEffectiveRightsValue(""), std::string("\x04\x03", 2) + "dn:");
  // A DN of 128 bytes and more takes a long form length.
  const std::string longDn = "uid=" + std::string(200, 'x');
  // "uid=" and 200 x make 204 bytes, with "dn:" 207, which is 0xcf; 0x81 says that one length byte
  // follows.
  EXPECT_EQ(GetEffectiveRightsValue(longDn), std::string("\x04\x81\xcf") + "dn:" + longDn);
}

// The server's attributeLevelRights values, as 389 Directory Server writes
// them, and what they say of the write right on the two definition attributes.
TEST(SchemaRightsFrom, TheWriteRightOnBothAttributesOrWhatLacks) {
  const std::string lacks =
      std::string(kUrl) + ": the bind identity " + kUser + " needs the write right (w) on ";
  const std::string unasked = std::string(
                                  "cannot ask the server for the rights on [Root] by the Get "
                                  "Effective Rights control: ") +
                              kUrl + ": the server's answer gives no rights on ";
  // An attributelevelrights:none item must be passed over, and objectClasses:none given first is
  // still reported second, as the lines follow the code's own order of attributes. In the kUnasked
  // rows one unreadable attribute is enough, even where the other is writable.
  const struct {
    std::vector<std::string> values;
    Answer answer;
    std::string line;
  } cases[] = {
      {{"attributeTypes:rscwo, objectClasses:rscwo, attributelevelrights:none"},
       Answer::kMayWrite,
       ""},
      // Write without obliterate is all an add of values needs; names in any case.
      {{"attributetypes:rw", "OBJECTCLASSES:w"}, Answer::kMayWrite, ""},
      {{"attributeTypes:rsc, objectClasses:rsc, attributelevelrights:none"},
       Answer::kLacks,
       lacks + "attributeTypes and objectClasses of cn=schema to change the schema; the server "
               "gives it attributeTypes:rsc, objectClasses:rsc"},
      {{"objectClasses:none, attributeTypes:rscwo"},
       Answer::kLacks,
       lacks + "objectClasses of cn=schema to change the schema; the server gives it "
               "attributeTypes:rscwo, objectClasses:none"},
      {{"attributeTypes:rsco,objectClasses:rscwo"},
       Answer::kLacks,
       lacks + "attributeTypes of cn=schema to change the schema; the server gives it "
               "attributeTypes:rsco, objectClasses:rscwo"},
      // A non-critical control that failed: the server's code stands for the rights.
      {{"*:12"},
       Answer::kUnasked,
       unasked + "attributeTypes of cn=schema (attributeLevelRights: *:12)"},
      {{"attributeTypes:rscwo"},
       Answer::kUnasked,
       unasked + "objectClasses of cn=schema (attributeLevelRights: attributeTypes:rscwo)"},
      {{"attributeTypes:rscwo", "objectClasses:"},
       Answer::kUnasked,
       unasked + "objectClasses of cn=schema (attributeLevelRights: attributeTypes:rscwo, "
                 "objectClasses:)"},
      {{},
       Answer::kUnasked,
       unasked + "attributeTypes of cn=schema (attributeLevelRights: none given)"},
  };
  for (const auto& c : cases) {
    // The row without values has no first element to name it by.
    SCOPED_TRACE(c.values.empty() ? std::string("none") : c.values[0]);
    const Ds389SchemaRights rights = SchemaRightsFrom(c.values, kUrl, "cn=schema", kUser);
    EXPECT_EQ(rights.answer, c.answer);
    EXPECT_EQ(rights.line, c.line);
  }
}

// A server that does not take the control refuses the search (it is
// critical): the question fails with the server's answer. Anonymous is not
// asked.
TEST(ReadDs389SchemaRights, AServerWithoutTheControlRefusesAndAnonymousIsNotAsked) {
  std::string error;
  std::unique_ptr<TestServer> server = TestServer::Start({{"core"}, false}, &error);
  ASSERT_NE(server, nullptr) << error;
  const ConnectOptions writer{server->LdapUrl(), TestServer::WriterDn(),
                              server->WriterPasswordFile(), false};
  std::unique_ptr<Connection> connection = Connection::Open(writer, &error);
  ASSERT_NE(connection, nullptr) << error;
  // The identity passed is the one the connection is bound as. Because the control is critical,
  // the server answers with code 12 instead of entries, and the text of Describe ends up in the
  // line.
  const Ds389SchemaRights refused =
      ReadDs389SchemaRights(*connection, "cn=Subschema", TestServer::WriterDn());
  EXPECT_EQ(refused.answer, Answer::kUnasked);
  EXPECT_EQ(refused.line,
            "cannot ask the server for the rights on [Root] by the Get Effective Rights "
            "control: " +
                server->LdapUrl() +
                ": Critical extension is unavailable (12): critical extension is not "
                "recognized");

  // The connection is still bound as the writer, so the empty identity argument alone decides.
  // kMayNotAsk also shows that no search went out: this server would have refused it and the
  // answer would be kUnasked.
  const Ds389SchemaRights anonymous = ReadDs389SchemaRights(*connection, "cn=Subschema", "");
  EXPECT_EQ(anonymous.answer, Answer::kMayNotAsk);
  EXPECT_EQ(anonymous.line,
            server->LdapUrl() +
                ": the bind identity (anonymous) may not ask for its rights on cn=Subschema: the "
                "server tells them by the Get Effective Rights control to bound identities only; "
                "to change the schema, bind as an identity with the write right on "
                "attributeTypes and objectClasses of cn=Subschema");
  connection.reset();
  EXPECT_EQ(server->RestartCheck(), "");
}

}  // namespace
}  // namespace nds::ldap
