/*
 * Runs the mark, replication and chain functions on definition texts passed through
 * ParseDescription, with no server involved. Tables hold the texts with the result expected of
 * them, compared as flags or as written-out text; chains are compared as a whole list, so their
 * order counts too. The helpers Type and Class do the parsing for the later tests.
 */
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
  // The mark counts alone, after another origin and in capitals. It does not count when it stands
  // in DESC, and a definition without X-ORIGIN is taken as shipped.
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

// EXPECT and not ASSERT, since ASSERT returns without a value and so needs a void function. After
// a failed parse the test is marked failed and goes on with an empty description.
SchemaDescription Type(const char* text) {
  std::string error;
  std::optional<SchemaDescription> d = ParseDescription(text, SchemaKind::kAttributeType, &error);
  EXPECT_TRUE(d) << text << ": " << error;
  return d.value_or(SchemaDescription{});
}

SchemaDescription Class(const char* text) {
  std::string error;
  std::optional<SchemaDescription> d = ParseDescription(text, SchemaKind::kObjectClass, &error);
  EXPECT_TRUE(d) << text << ": " << error;
  return d.value_or(SchemaDescription{});
}

TEST(Ds389MarksReplicated, BothDefinitionsEveryServerShipsMarkedUserDefined) {
  constexpr char kShippedType[] =
      "( 2.5.4.0 NAME 'objectClass'  EQUALITY objectIdentifierMatch "
      "SYNTAX 1.3.6.1.4.1.1466.115.121.1.38 X-ORIGIN 'RFC 4512' )";
  constexpr char kReplicatedType[] =
      "( 2.5.4.0 NAME 'objectClass'  EQUALITY objectIdentifierMatch "
      "SYNTAX 1.3.6.1.4.1.1466.115.121.1.38 X-ORIGIN ( 'RFC 4512' 'user defined' ) )";
  constexpr char kShippedTop[] =
      "( 2.5.6.0 NAME 'top' ABSTRACT MUST objectClass X-ORIGIN 'RFC 4512' )";
  constexpr char kReplicatedTop[] =
      "( 2.5.6.0 NAME 'top' ABSTRACT MUST objectClass X-ORIGIN ( 'RFC 4512' 'user defined' ) )";
  // One marked definition of the two is not enough, as a single change over LDAP can mark it; a
  // definition that is not served gives false even when the other is marked.
  const struct {
    const char* type;  // null: the server does not serve it
    const char* top;
    bool replicated;
  } cases[] = {
      {kShippedType, kShippedTop, false},
      // top took an optional attribute, or was added again as it stood.
      {kShippedType, kReplicatedTop, false},
      {kReplicatedType, kShippedTop, false},
      {kReplicatedType, kReplicatedTop, true},
      {nullptr, kReplicatedTop, false},
      {kReplicatedType, nullptr, false},
  };
  for (const auto& c : cases) {
    // The optionals own the parsed descriptions until the call below is done; the function takes
    // plain pointers into them, null for a definition not served.
    const std::optional<SchemaDescription> type =
        c.type != nullptr ? std::optional(Type(c.type)) : std::nullopt;
    const std::optional<SchemaDescription> top =
        c.top != nullptr ? std::optional(Class(c.top)) : std::nullopt;
    EXPECT_EQ(Ds389MarksReplicated(type ? &*type : nullptr, top ? &*top : nullptr), c.replicated)
        << (c.type ? c.type : "no objectClass") << " / " << (c.top ? c.top : "no top");
  }
}

TEST(Ds389MarkedUserDefined, AddsTheServersMarkAfterTheOriginsOnce) {
  // The first row gains a new field at the end. In the second the one origin becomes a list in its
  // own place, before X-NDS-FLAGS. The third has the mark already and must come out unchanged, not
  // with the mark twice.
  const struct {
    const char* text;
    const char* marked;
  } cases[] = {
      {"( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
       "( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-ORIGIN 'user defined' )"},
      {"( 1.2.3 NAME 'a' X-ORIGIN 'site' X-NDS-FLAGS '2' )",
       "( 1.2.3 NAME 'a' X-ORIGIN ( 'site' 'user defined' ) X-NDS-FLAGS '2' )"},
      {"( 1.2.3 NAME 'a' X-ORIGIN ( 'site' 'user defined' ) )",
       "( 1.2.3 NAME 'a' X-ORIGIN ( 'site' 'user defined' ) )"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteDescription(Ds389MarkedUserDefined(Type(c.text))), c.marked) << c.text;
  }
}

// Only a super type the server ships loads before its sub type at every start.
TEST(Ds389Chains, ATypeAddedOverLdapUnderAnotherAddedSo) {
  // siteCode is marked, but its super type name is shipped, so it makes no chain; shippedUnderSite
  // names an added type but is not marked itself. siteChild finds siteParent despite the capitals,
  // and siteGrandChild finds siteChild by its OID 1.2.3.3.
  const std::vector<SchemaDescription> types = {
      Type("( 2.5.4.41 NAME 'name' X-ORIGIN 'RFC 4519' )"),
      Type("( 2.5.4.3 NAME ( 'cn' 'commonName' ) SUP name X-ORIGIN 'RFC 4519' )"),
      Type("( 1.2.3.1 NAME 'siteCode' SUP name X-ORIGIN 'user defined' )"),
      Type("( 1.2.3.2 NAME 'siteParent' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 "
           "X-ORIGIN ( 'site' 'user defined' ) )"),
      Type("( 1.2.3.3 NAME 'siteChild' SUP SITEPARENT X-ORIGIN 'user defined' )"),
      Type("( 1.2.3.4 NAME 'siteGrandChild' SUP 1.2.3.3 X-ORIGIN 'user defined' )"),
      Type("( 1.2.3.5 NAME 'shippedUnderSite' SUP siteParent X-ORIGIN 'RFC 0' )"),
  };
  // The super type is given as the SUP spells it, not by its NAME.
  EXPECT_EQ(Ds389Chains(types),
            (std::vector<Ds389Chain>{{"siteChild", "SITEPARENT"}, {"siteGrandChild", "1.2.3.3"}}));
}

}  // namespace
}  // namespace nds::ldap
