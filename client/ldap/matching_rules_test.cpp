/*
 * Tests the matching-rule check against a small made-up server. Published builds the rules from
 * literal schema values and one served type, and the table test runs Refusal on types that differ
 * in their rule fields and syntax, comparing the whole message. The last test covers when a server
 * counts as publishing rules at all.
 */
#include "client/ldap/matching_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace nds::ldap {
namespace {

constexpr char kString[] = "1.3.6.1.4.1.1466.115.121.1.15";
constexpr char kIa5[] = "1.3.6.1.4.1.1466.115.121.1.26";

// A server's published rules: caseIgnoreMatch of Directory String, and
// integerMatch of INTEGER whose use lists a type of IA5 String; a served
// type names caseIgnoreIA5Match, which no matchingRules value gives.
MatchingRules Published() {
  MatchingRules rules(
      {"( 2.5.13.2 NAME 'caseIgnoreMatch' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
       "( 2.5.13.14 NAME 'integerMatch' SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 )",
       "( 2.5.13.4 NAME 'caseIgnoreSubstringsMatch' SYNTAX 1.3.6.1.4.1.1466.115.121.1.58 )"},
      {"( 2.5.13.14 NAME 'integerMatch' APPLIES ( ia5Type $ 1.2.3.4 ) )"});
  std::string why;
  const std::optional<SchemaDescription> served = ParseDescription(
      "( 1.9 NAME 'mailLike' EQUALITY caseIgnoreIA5Match SYNTAX 1.3.6.1.4.1.1466.115.121.1.26 )",
      SchemaKind::kAttributeType, &why);
  // A fatal ASSERT cannot be used in a function that returns a value, so the result is tested
  // again before it is dereferenced.
  EXPECT_TRUE(served.has_value()) << why;
  if (served) rules.NoteUsedBy(*served);
  return rules;
}

TEST(MatchingRulesTest, EachRuleKnownAndUsableWithTheSyntax) {
  const MatchingRules rules = Published();
  ASSERT_TRUE(rules.published());
  const auto syntaxOf = [](const std::string& name) -> std::optional<std::string> {
    if (name == "ia5type") return std::string(kIa5);
    return std::nullopt;
  };
  const struct {
    const char* what;
    const char* rules;  // the type's matching-rule fields
    const char* syntax;
    std::string refusal;
  } cases[] = {
      {"a published rule of the syntax", "EQUALITY caseIgnoreMatch", kString, ""},
      {"by OID, in another letter case", "EQUALITY 2.5.13.2 ORDERING CASEIGNOREMATCH", kString, ""},
      {"one a served type names", "EQUALITY caseIgnoreIA5Match", kIa5, ""},
      {"one slapd keeps unserved", "EQUALITY authzMatch", kString, ""},
      {"a substrings rule, whose syntax is its assertion's", "SUBSTR caseIgnoreSubstringsMatch",
       kString, ""},
      {"a rule of another syntax that a type of this one uses", "EQUALITY integerMatch", kIa5, ""},
      {"no syntax to judge by", "EQUALITY integerMatch", "", ""},
      {"an unknown rule", "EQUALITY caseIgnoreMatch SUBSTR noSuchMatch", kString,
       "SUBSTR noSuchMatch: the server has no such matching rule"},
      {"a rule of another syntax", "ORDERING integerMatch", kString,
       std::string("ORDERING integerMatch: the server's matching rule is not for syntax ") +
           kString},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    // The type carries no SYNTAX of its own; Refusal judges by the syntax passed beside it. In the
    // unknown rule case EQUALITY passes first, and SUBSTR is still refused because a name must be
    // known before the substrings exemption applies.
    const std::optional<SchemaDescription> type = ParseDescription(
        std::string("( 1.2.3 NAME 'tried' ") + c.rules + " )", SchemaKind::kAttributeType, &why);
    ASSERT_TRUE(type.has_value()) << why;
    EXPECT_EQ(rules.Refusal(*type, c.syntax, syntaxOf), c.refusal);
  }
}

TEST(MatchingRulesTest, AServerThatPublishesNoRulesIsNotJudged) {
  EXPECT_FALSE(MatchingRules().published());
  // A value that does not parse is skipped, so the list stays empty just as with no values at all.
  EXPECT_FALSE(MatchingRules({"not a rule"}, {}).published());
  EXPECT_TRUE(Published().published());
}

}  // namespace
}  // namespace nds::ldap
