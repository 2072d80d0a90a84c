#include "common/ascii.h"

#include <gtest/gtest.h>

namespace ascii {
namespace {

// Only A to Z and a to z change case: the bytes beside them in the table, and
// every byte above 0x7F (a code page's letters), stay as they are.
TEST(AsciiTest, FoldsOnlyTheTwentySixLetters) {
  EXPECT_EQ(Lowered("AZaz@[`{09 \x80\xC4\xE4"), "azaz@[`{09 \x80\xC4\xE4");
  EXPECT_EQ(Uppered("AZaz@[`{09 \x80\xC4\xE4"), "AZAZ@[`{09 \x80\xC4\xE4");
  const struct {
    const char* left;
    const char* right;
    bool equal;
  } cases[] = {
      {"[EOF]", "[eof]", true}, {"caseIgnoreMatch", "CASEIGNOREMATCH", true},
      {"", "", true},           {"abc", "abcd", false},
      {"abc", "ab", false},     {"@", "`", false},
      {"[", "{", false},        {"\xC4", "\xE4", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsIgnoringCase(c.left, c.right), c.equal) << c.left << " " << c.right;
    EXPECT_EQ(EqualsIgnoringCase(c.right, c.left), c.equal) << c.right << " " << c.left;
  }
}

TEST(AsciiTest, ControlBytesAreThoseBelowSpaceAndDelete) {
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    EXPECT_EQ(IsControl(c), byte < 0x20 || byte == 0x7F) << byte;
  }
  EXPECT_FALSE(HasControl(""));
  EXPECT_FALSE(HasControl("Locker Code \x80\xFF"));
  EXPECT_TRUE(HasControl(std::string_view("a\0b", 3)));
  EXPECT_TRUE(HasControl("tab\there"));
  EXPECT_TRUE(HasControl("end\x7F"));
}

}  // namespace
}  // namespace ascii
