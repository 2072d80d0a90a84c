#include "client/ldap/ds389_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nds::ldap {
namespace {

struct OriginCase {
  const char* text;
  SchemaKind kind;
  bool userDefined;
};

TEST(Ds389UserDefined, TheServersOwnMarkTellsExtensionFromBase) {
  const std::vector<OriginCase> cases = {
      {"( 1.2.3.4 NAME 'added' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-ORIGIN 'user defined' )",
       SchemaKind::kAttributeType, true},
      {"( 1.2.3.5 NAME 'moved' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 "
       "X-ORIGIN ( 'site schema' 'user defined' ) )",
       SchemaKind::kAttributeType, true},
      {"( 1.2.3.6 NAME 'carried' SUP top AUXILIARY MAY cn X-ORIGIN 'USER DEFINED' )",
       SchemaKind::kObjectClass, true},
      {"( 2.5.4.10 NAME ( 'o' 'organizationname' )  SUP name EQUALITY caseIgnoreMatch "
       "SUBSTR caseIgnoreSubstringsMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 "
       "X-ORIGIN 'RFC 4519' X-DEPRECATED 'organizationname' )",
       SchemaKind::kAttributeType, false},
      {"( nsTaskLabel-oid NAME 'nsTaskLabel' DESC 'Netscape defined attribute type' "
       "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-ORIGIN 'Netscape' )",
       SchemaKind::kAttributeType, false},
      {"( 1.2.3.7 NAME 'noOrigin' SUP top STRUCTURAL MUST cn )", SchemaKind::kObjectClass, false},
      {"( 1.2.3.8 NAME 'inDesc' DESC 'user defined' SUP top AUXILIARY X-ORIGIN 'site' )",
       SchemaKind::kObjectClass, false},
  };
  for (const OriginCase& c : cases) {
    std::string error;
    const std::optional<SchemaDescription> d = ParseDescription(c.text, c.kind, &error);
    ASSERT_TRUE(d) << c.text << ": " << error;
    EXPECT_EQ(Ds389UserDefined(*d), c.userDefined) << c.text;
  }
}

}  // namespace
}  // namespace nds::ldap
