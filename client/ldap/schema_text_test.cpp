/*
 * Checks both directions of the schema text code: ParseDescription turns text into ordered fields,
 * WriteDescription turns fields into text, and one test feeds the written text back to the parser.
 * EscapedValue and UnescapedValue get the same round trip, apart from the parser, which leaves
 * backslashes as they are. The string literals double each backslash, so \\27 here is the three
 * characters \27 in a definition.
 */
#include "client/ldap/schema_text.h"

#include <gtest/gtest.h>

namespace nds::ldap {
namespace {

using Form = SchemaField::Form;

TEST(ParseDescription, EveryFormOfField) {
  std::string error;
  const std::optional<SchemaDescription> d = ParseDescription(
      "{12}( 2.25.1 NAME ( 'cn' 'commonName' ) DESC 'it\\27s \\\\server\\share' SUP name "
      "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32} SINGLE-VALUE USAGE dSAOperation "
      "X-NDS-NAMING 'x' X-NDS-CONTAINMENT ( 'a b' 'c' ) X-EMPTY ( ) )",
      SchemaKind::kAttributeType, &error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->oid, "2.25.1");
  // SYNTAX keeps its {32} bound inside the one word. X-EMPTY is present with no values, which
  // Values alone cannot tell from an absent field; Has can.
  const std::vector<SchemaField> expected = {
      {"NAME", Form::kQuotedList, {"cn", "commonName"}},
      {"DESC", Form::kQuoted, {"it\\27s \\\\server\\share"}},  // as the text holds it
      {"SUP", Form::kWord, {"name"}},
      {"SYNTAX", Form::kWord, {"1.3.6.1.4.1.1466.115.121.1.15{32}"}},
      {"SINGLE-VALUE", Form::kFlag, {}},
      {"USAGE", Form::kWord, {"dSAOperation"}},
      {"X-NDS-NAMING", Form::kQuoted, {"x"}},
      {"X-NDS-CONTAINMENT", Form::kQuotedList, {"a b", "c"}},
      {"X-EMPTY", Form::kQuotedList, {}},
  };
  EXPECT_EQ(d->fields, expected);
  EXPECT_EQ(d->Values("x-nds-naming"), std::vector<std::string>{"x"});
  EXPECT_TRUE(d->Values("MUST").empty());
}

TEST(ParseDescription, ClassFieldsInTheirOrder) {
  std::string error;
  const std::optional<SchemaDescription> d = ParseDescription(
      "( 2.25.2 NAME 'locker' MAY ( a $ b ) SUP ( top $ person ) MUST c X-ORIGIN 'x' )",
      SchemaKind::kObjectClass, &error);
  ASSERT_TRUE(d) << error;
  // The input has MAY first and names no kind of class. Parsing puts SUP, MUST and MAY in standard
  // order and adds STRUCTURAL, the default kind, so the written text differs from the text read.
  EXPECT_EQ(WriteDescription(*d),
            "( 2.25.2 NAME 'locker' SUP ( top $ person ) STRUCTURAL MUST c MAY ( a $ b ) "
            "X-ORIGIN 'x' )");
}

TEST(ParseDescription, SaysWhatIsWrong) {
  // An offset tells where the parser stopped, after the token it could not take: SINGLE-VALUE
  // fills offsets 6 to 17, so the report says 18. The unclosed quote in 'cn ) runs to the end of
  // the text, hence 16, its length.
  const struct {
    const char* text;
    SchemaKind kind;
    const char* error;
  } cases[] = {
      {"2.5.4.3 NAME 'cn' )", SchemaKind::kAttributeType,
       "Missing opening parenthesis at offset 0"},
      {"( 2.5 NAME 'cn'", SchemaKind::kAttributeType, "Missing closing parenthesis"},
      {"( 2.5 NAME 'cn )", SchemaKind::kObjectClass, "Expecting a name at offset 16"},
      {"( 2.5 MAY ( a 'b' ) )", SchemaKind::kObjectClass, "Unexpected token at offset 17"},
      {"( 2.5 NAME )", SchemaKind::kAttributeType, "Expecting a name at offset 12"},
      {"( 2.5 SINGLE-VALUE )", SchemaKind::kObjectClass, "Unexpected token at offset 18"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseDescription(c.text, c.kind, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(WriteDescription, ValuesAsTheyAreAndListsAsTheServerReadsThem) {
  // DESC goes out as it stands, while X-NDS-NAME is escaped first: the apostrophe becomes \27, the
  // backslash \5C, and the two UTF-8 bytes stay as they are.
  SchemaDescription d;
  d.oid = "2.25.7";
  d.fields = {{"NAME", Form::kQuoted, {"Locker-Code"}},
              {"DESC", Form::kQuoted, {"\\\\server\\share"}},
              {"SUP", Form::kWordList, {"top", "person"}},
              {"STRUCTURAL", Form::kFlag, {}},
              {"MAY", Form::kWord, {"cn"}},
              {"X-NDS-NAME", Form::kQuoted, {EscapedValue("Locker's \\ Code \xc3\x84")}},
              {"X-NDS-NAMING", Form::kQuotedList, {"Common Name"}}};
  const std::string text = WriteDescription(d);
  EXPECT_EQ(text,
            "( 2.25.7 NAME 'Locker-Code' DESC '\\\\server\\share' SUP ( top $ person ) STRUCTURAL "
            "MAY cn X-NDS-NAME 'Locker\\27s \\5C Code \xc3\x84' X-NDS-NAMING ( 'Common Name' ) )");
  std::string error;
  std::optional<SchemaDescription> read = ParseDescription(text, SchemaKind::kObjectClass, &error);
  ASSERT_TRUE(read) << error;
  // A one-item list reads back as the server serves it, without parentheses.
  d.fields.back().form = Form::kQuoted;
  EXPECT_EQ(read, std::optional<SchemaDescription>(d));
}

TEST(UnescapedValue, ReadsWhatEscapedValueWrites) {
  std::string error;
  // The value \27\5C already looks escaped; its own backslashes become \5C, giving \5C27\5C5C, so
  // one reading restores it instead of decoding it twice.
  for (const char* value : {"", "plain", "it's", "a \\ b", "\\27\\5C", "\x07 bell"}) {
    EXPECT_EQ(UnescapedValue(EscapedValue(value), &error), std::optional<std::string>(value))
        << value;
  }
  EXPECT_EQ(UnescapedValue("Bell\\07Name \\5c", &error),
            std::optional<std::string>("Bell\aName \\"));
  // A backslash at the end, one digit short, before letters that are not hex, and before another
  // backslash.
  for (const char* value : {"\\", "a\\7", "\\zz", "\\\\server"}) {
    EXPECT_EQ(UnescapedValue(value, &error), std::nullopt) << value;
    EXPECT_EQ(error, "a \\ not followed by two hex digits");
  }
}

TEST(OrderingPrefix, OnlyALeadingBracedNumber) {
  EXPECT_EQ(OrderingPrefix("{0}( 1 )"), 0u);
  EXPECT_EQ(OrderingPrefix("{27}core"), 27u);
  EXPECT_EQ(OrderingPrefix("( 1 )"), std::nullopt);
  EXPECT_EQ(OrderingPrefix("{}x"), std::nullopt);
  EXPECT_EQ(OrderingPrefix("{1x}"), std::nullopt);
  EXPECT_EQ(WithoutOrderingPrefix("{3}cosine"), "cosine");
  EXPECT_EQ(WithoutOrderingPrefix("cosine"), "cosine");
}

}  // namespace
}  // namespace nds::ldap
