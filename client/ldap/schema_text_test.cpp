#include "client/ldap/schema_text.h"

#include <gtest/gtest.h>

namespace nds::ldap {
namespace {

using Form = SchemaField::Form;

TEST(ParseDescription, EveryFormOfField) {
  std::string error;
  const std::optional<SchemaDescription> d = ParseDescription(
      "{12}( 2.25.1 NAME ( 'cn' 'commonName' ) DESC 'it\\27s \\5c here' SUP name "
      "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32} SINGLE-VALUE MAY ( a $ b$c ) "
      "X-NDS-NAMING 'x' X-NDS-CONTAINMENT ( 'a b' 'c' ) )",
      &error);
  ASSERT_TRUE(d) << error;
  EXPECT_EQ(d->oid, "2.25.1");
  const std::vector<SchemaField> expected = {
      {"NAME", Form::kQuotedList, {"cn", "commonName"}},
      {"DESC", Form::kQuoted, {"it's \\ here"}},
      {"SUP", Form::kWord, {"name"}},
      {"SYNTAX", Form::kWord, {"1.3.6.1.4.1.1466.115.121.1.15{32}"}},
      {"SINGLE-VALUE", Form::kFlag, {}},
      {"MAY", Form::kWordList, {"a", "b", "c"}},
      {"X-NDS-NAMING", Form::kQuoted, {"x"}},
      {"X-NDS-CONTAINMENT", Form::kQuotedList, {"a b", "c"}},
  };
  EXPECT_EQ(d->fields, expected);
  EXPECT_EQ(d->Values("x-nds-naming"), std::vector<std::string>{"x"});
  EXPECT_TRUE(d->Values("MUST").empty());
}

TEST(ParseDescription, SaysWhatIsWrong) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"2.5.4.3 NAME 'cn' )", "no opening parenthesis at offset 0"},
      {"( )", "no OID after the opening parenthesis at offset 3"},
      {"( 2.5 NAME 'cn'", "no closing parenthesis at offset 15"},
      {"( 2.5 NAME 'cn )", "a quoted value without its closing quote at offset 16"},
      {"( 2.5 NAME 'c\\zz' )", "a \\ not followed by two hex digits at offset 13"},
      {"( 2.5 MAY ( a $ b )", "no closing parenthesis at offset 19"},
      {"( 2.5 MAY ( a 'b' ) )", "the list of MAY mixes words and quoted values at offset 19"},
      {"( 2.5 NAME 'cn' ) x", "text after the closing parenthesis at offset 19"},
      {"( 2.5 NAME )", "no value after NAME at offset 12"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseDescription(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(WriteDescription, QuotesAndListsAsTheServerReadsThem) {
  SchemaDescription d;
  d.oid = "2.25.7";
  d.fields = {{"NAME", Form::kQuoted, {"Locker-Code"}},
              {"SUP", Form::kWordList, {"top", "person"}},
              {"STRUCTURAL", Form::kFlag, {}},
              {"MAY", Form::kWord, {"cn"}},
              {"X-NDS-NAME", Form::kQuoted, {"Locker's \\ Code \xc3\x84"}},
              {"X-NDS-NAMING", Form::kQuotedList, {"Common Name"}}};
  const std::string text = WriteDescription(d);
  EXPECT_EQ(text,
            "( 2.25.7 NAME 'Locker-Code' SUP ( top $ person ) STRUCTURAL MAY cn X-NDS-NAME "
            "'Locker\\27s \\5C Code \xc3\x84' X-NDS-NAMING ( 'Common Name' ) )");
  std::string error;
  EXPECT_EQ(ParseDescription(text, &error), std::optional<SchemaDescription>(d)) << error;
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
