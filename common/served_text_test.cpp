/*
 * Checks that served lines survive a round trip through ServedLine and ReadServedLine, and that
 * malformed lines are refused with a message. The escaped form is also compared literally, so a
 * change to the written format fails here even if reading still undoes it.
 */
#include "common/served_text.h"

#include <gtest/gtest.h>

#include <string>

namespace archive_format {
namespace {

// Every byte a server may serve comes back from its line as it was.
TEST(ServedText, LinesGiveBackEveryByte) {
  const struct {
    std::string text;
    std::string escaped;
  } cases[] = {
      {"( 1.2 NAME 'a' DESC 'it''s, \"quoted\"' )", "( 1.2 NAME 'a' DESC 'it''s, \"quoted\"' )"},
      {"DESC 'UNC \\\\server\\share'", "DESC 'UNC \\5C\\5Cserver\\5Cshare'"},
      {"line\r\nend\ttab\x7f", "line\\0D\\0Aend\\09tab\\7F"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {std::string("nul\0byte", 8), "nul\\00byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeServedText(c.text), c.escaped);
    // The first case has a comma in its text, which shows that only the first two commas split a
    // line.
    const std::string line = ServedLine(true, "Name", c.text);
    EXPECT_EQ(line, "objectClasses,Name," + c.escaped);
    std::string error;
    const std::optional<ServedDefinition> read = ReadServedLine(line, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->kind, ServedKind::kClass);
    EXPECT_EQ(read->name, "Name");
    EXPECT_EQ(read->text, c.text);
  }
  // With nothing to escape, the whole mebibyte is copied as a single run.
  const std::string big(1024 * 1024, 'd');
  std::string error;
  EXPECT_EQ(ReadServedLine(ServedLine(false, "A", big), &error)->text, big);
}

TEST(ServedText, SyntaxLinesNameTheirOid) {
  std::string why;
  const std::optional<ServedDefinition> syntax =
      ReadServedLine(ServedLine(ServedKind::kSyntax, "1.2.3", "( 1.2.3 DESC 'x' )"), &why);
  ASSERT_TRUE(syntax) << why;
  EXPECT_EQ(syntax->kind, ServedKind::kSyntax);
  EXPECT_EQ(syntax->name, "1.2.3");
  EXPECT_EQ(syntax->text, "( 1.2.3 DESC 'x' )");
}

TEST(ServedText, LinesThatAreNoneAreRefused) {
  // In order: no second comma, an unknown kind, one hex digit, two non-hex characters, and a raw
  // control byte.
  for (const char* line :
       {"attributeTypes,onlyname", "matchingRules,a,( 1 )", "attributeTypes,a,bad \\5",
        "attributeTypes,a,bad \\zz", "attributeTypes,a,raw\ttab"}) {
    std::string error;
    EXPECT_FALSE(ReadServedLine(line, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

}  // namespace
}  // namespace archive_format
