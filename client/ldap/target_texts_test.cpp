/*
 * Runs a table of served texts through TextForTarget and compares the result byte for byte with
 * the text expected. Each result is then parsed again and compared with the returned description,
 * so the two halves of TargetText cannot drift apart.
 */
#include "client/ldap/target_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nds::ldap {
namespace {

struct TargetCase {
  ServerKind target;
  DefinitionKind kind;
  const char* ourName;
  const char* served;
  // Points into a literal or into a string local to the test, which has to outlive the table.
  const char* written;
};

TEST(TextForTarget, WhatSlapdTakesOf389sTextsAndNothingElseChanged) {
  // The call below passes no identifier bytes, so the expected OIDs are derived from kind and
  // name.
  const std::string seal = NameBasedOid(DefinitionKind::kAttribute, "kestrovaSeal");
  const std::string guard = NameBasedOid(DefinitionKind::kClass, "kestrovaGuard");
  const std::string sealText = "( " + seal +
                               " NAME 'kestrovaSeal' SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 "
                               "X-NDS-ID '' )";
  // X-ORIGIN loses its parentheses with its second value, and X-NDS-ID comes last because it is
  // appended to the fields.
  const std::string guardText = "( " + guard +
                                " NAME 'kestrovaGuard' SUP top STRUCTURAL MUST kestrovaSeal "
                                "X-ORIGIN 'Kestrova site' X-NDS-ID '' )";
  // Several served texts have two spaces before SYNTAX or SUP. A rewritten text has one there,
  // while a text passed through keeps both, so the spacing shows which path a case took.
  const std::vector<TargetCase> cases = {
      // A name for an OID: the OID of ours, with the bytes it does not give back.
      {ServerKind::kOpenLdap, DefinitionKind::kAttribute, "kestrovaSeal",
       "( kestrovaSeal-oid NAME 'kestrovaSeal'  SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 "
       "X-ORIGIN 'user defined' )",
       sealText.c_str()},
      {ServerKind::kOpenLdap, DefinitionKind::kClass, "kestrovaGuard",
       "( kestrovaGuard-oid NAME 'kestrovaGuard' SUP top STRUCTURAL MUST kestrovaSeal "
       "X-ORIGIN ( 'Kestrova site' 'user defined' ) )",
       guardText.c_str()},
      // The server's mark alone goes; the site's origin and deprecation stay.
      {ServerKind::kOpenLdap, DefinitionKind::kAttribute, "kestrovaLocker",
       "( 1.3.6.1.4.1.99999.1.2 NAME ( 'kestrovaLocker' 'locker' )  "
       "SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 X-DEPRECATED 'locker' X-ORIGIN 'USER DEFINED' )",
       "( 1.3.6.1.4.1.99999.1.2 NAME ( 'kestrovaLocker' 'locker' ) "
       "SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 X-DEPRECATED 'locker' )"},
      {ServerKind::kOpenLdap, DefinitionKind::kAttribute, "kestrovaBadge",
       "( 1.3.6.1.4.1.99999.1.1 NAME 'kestrovaBadge' X-ORIGIN ( 'a' 'user defined' 'b' ) )",
       "( 1.3.6.1.4.1.99999.1.1 NAME 'kestrovaBadge' X-ORIGIN ( 'a' 'b' ) )"},
      // What slapd takes stays byte for byte, an OID without a BER form too.
      {ServerKind::kOpenLdap, DefinitionKind::kAttribute, "trustModel",
       "( 5.3.6.1.1.1.1.0 NAME 'trustModel'  SYNTAX 1.3.6.1.4.1.1466.115.121.1.26 )",
       "( 5.3.6.1.1.1.1.0 NAME 'trustModel'  SYNTAX 1.3.6.1.4.1.1466.115.121.1.26 )"},
      {ServerKind::kOpenLdap, DefinitionKind::kAttribute, "o",
       "( 2.5.4.10 NAME ( 'o' 'organizationname' )  SUP name X-ORIGIN 'RFC 4519' )",
       "( 2.5.4.10 NAME ( 'o' 'organizationname' )  SUP name X-ORIGIN 'RFC 4519' )"},
      // Into 389 every text goes as it stands: that server adds its own marks.
      {ServerKind::kDs389, DefinitionKind::kAttribute, "kestrovaSeal",
       "( kestrovaSeal-oid NAME 'kestrovaSeal'  SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 "
       "X-ORIGIN 'user defined' )",
       "( kestrovaSeal-oid NAME 'kestrovaSeal'  SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 "
       "X-ORIGIN 'user defined' )"},
  };
  for (const TargetCase& c : cases) {
    // The parser has its own kind type, and both parses of a case must use the same one.
    const SchemaKind kind =
        c.kind == DefinitionKind::kClass ? SchemaKind::kObjectClass : SchemaKind::kAttributeType;
    std::string error;
    std::optional<SchemaDescription> d = ParseDescription(c.served, kind, &error);
    // Without a parsed description there is nothing to convert, so this ends the whole test, while
    // a mere difference in text lets the later cases run.
    ASSERT_TRUE(d) << c.served << ": " << error;
    const TargetText taken = TextForTarget(c.target, c.kind, c.ourName, {}, *d, c.served);
    EXPECT_EQ(taken.text, c.written) << c.served;
    const std::optional<SchemaDescription> written = ParseDescription(taken.text, kind, &error);
    ASSERT_TRUE(written) << taken.text << ": " << error;
    // Catches a change made to the description that its text does not show, such as a field form
    // left as a list when the text reads back as a single value.
    EXPECT_EQ(*written, taken.description) << taken.text;
  }
}

}  // namespace
}  // namespace nds::ldap
