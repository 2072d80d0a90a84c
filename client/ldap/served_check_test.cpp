/*
 * Checks which field ServedDisagreement names once a definition's text has been edited. A line is
 * derived from an original text with the same functions the comparison uses, and the edited text
 * is then held against it. Starting from real text rather than a hand-built line keeps the cases
 * free of assumptions about how flags and bounds are derived. The empty string stands for
 * agreement.
 */
#include "client/ldap/served_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/ldap/definitions.h"

namespace nds::ldap {
namespace {

// A function that returns a value cannot use ASSERT, so a parse failure is recorded with EXPECT
// and an empty description lets the test go on to its end.
SchemaDescription Parse(const std::string& text, SchemaKind kind) {
  std::string error;
  std::optional<SchemaDescription> d = ParseDescription(text, kind, &error);
  EXPECT_TRUE(d) << error;
  return d.value_or(SchemaDescription{});
}

// Gives each name back unchanged for classes and attributes alike, so the lists hold the names
// just as the texts spell them.
const auto kSameName = [](const std::string& name, bool) { return name; };

// Each case: the text the line was read from, then the text as edited, and
// the field named (empty: they agree).
struct Case {
  const char* original;
  const char* edited;
  const char* differs;
};

// Adding "{64}" to a syntax is reported as flags, not bounds, because the flags are compared
// first; going from {64} to {65} leaves the flags alike, so the bounds are named. The last case
// has no SYNTAX, yet the X-NDS words keep the comparison from stopping early, and the change from
// 3 to 9 is found.
TEST(ServedCheckTest, AttributeTypeFieldsBothCarry) {
  const Case cases[] = {
      {"( 1.2.3.4 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )",
       "( 1.2.3.4 NAME 'a' DESC 'said more' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )", ""},
      {"( 1.2.3.4 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )",
       "( 1.2.3.5 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )", "its identifier"},
      {"( 1.2.3.4 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )",
       "( 1.2.3.4 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{65} )", "its bounds"},
      {"( 1.2.3.4 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
       "( 1.2.3.4 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 )", "its syntax"},
      {"( 1.2.3.4 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
       "( 1.2.3.4 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )", "its flags"},
      // Without a SYNTAX of its own the rest follows the super type, but
      // whether it is single-valued is its own.
      {"( 2.5.4.3 NAME 'cn' SUP name )", "( 2.5.4.3 NAME 'cn' SUP name SINGLE-VALUE )",
       "its single-valued flag"},
      {"( 2.5.4.3 NAME 'cn' SUP name SINGLE-VALUE )", "( 2.5.4.3 NAME 'cn' SUP name )",
       "its single-valued flag"},
      {"( 2.5.4.3 NAME 'cn' SUP name )", "( 2.5.4.3 NAME 'cn' SUP description )", ""},
      // Our words say it all, with or without a SYNTAX.
      {"( 1.2.3.4 NAME 'a' SUP name X-NDS-FLAGS '0' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' )",
       "( 1.2.3.4 NAME 'a' SUP name X-NDS-FLAGS '0' X-NDS-SYNTAX '9' X-NDS-BOUNDS '0 0' )",
       "its syntax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edited);
    const SchemaDescription original = Parse(c.original, SchemaKind::kAttributeType);
    const std::string syntax =
        original.Values("SYNTAX").empty() ? "" : original.Values("SYNTAX")[0];
    std::string error;
    // The empty equality rule matches what ServedDisagreement passes for these texts, as none of
    // them has an EQUALITY.
    const std::optional<AttrDef> line = AttrFromDescription(original, syntax, "", false, &error);
    ASSERT_TRUE(line) << error;
    EXPECT_EQ(ServedDisagreement(Parse(c.edited, SchemaKind::kAttributeType), *line), c.differs);
  }
}

// One line, read from the person text, serves every case, so the original member stays empty.
// Moving userPassword from MAY to MUST changes two lists, but only the mandatory one is named,
// since it is compared before the optional one. The first case changes letter case and order alone
// and must agree.
TEST(ServedCheckTest, ClassListsComparedByName) {
  const std::string person =
      "( 2.5.6.6 NAME 'person' SUP top STRUCTURAL MUST ( sn $ cn ) MAY ( userPassword $ "
      "seeAlso ) )";
  const Case cases[] = {
      {"",
       "( 2.5.6.6 NAME 'person' SUP top STRUCTURAL MUST ( CN $ sn ) MAY ( seeAlso $ "
       "userpassword ) )",
       ""},
      {"",
       "( 2.5.6.6 NAME 'person' SUP top STRUCTURAL MUST ( sn $ cn $ userPassword ) MAY "
       "seeAlso )",
       "its mandatory attributes"},
      {"", "( 2.5.6.6 NAME 'person' SUP top STRUCTURAL MUST ( sn $ cn ) MAY userPassword )",
       "its optional attributes"},
      {"",
       "( 2.5.6.6 NAME 'person' SUP alias STRUCTURAL MUST ( sn $ cn ) MAY ( userPassword $ "
       "seeAlso ) )",
       "its super classes"},
      {"",
       "( 2.5.6.6 NAME 'person' SUP top AUXILIARY MUST ( sn $ cn ) MAY ( userPassword $ "
       "seeAlso ) )",
       "its flags"},
      {"",
       "( 2.5.6.7 NAME 'person' SUP top STRUCTURAL MUST ( sn $ cn ) MAY ( userPassword $ "
       "seeAlso ) )",
       "its identifier"},
  };
  std::string error;
  const std::optional<ClassDef> line =
      ClassFromDescription(Parse(person, SchemaKind::kObjectClass), false, kSameName, &error);
  ASSERT_TRUE(line) << error;
  // The trace puts the edited text into a failure's message, which tells the cases apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.edited);
    EXPECT_EQ(ServedDisagreement(Parse(c.edited, SchemaKind::kObjectClass), *line, kSameName),
              c.differs);
  }
}

}  // namespace
}  // namespace nds::ldap
