/*
 * Checks the conversion of names between UTF-8 and a code page, and the folding that matches them.
 * The conversion tests load a page, convert one way and, where that succeeds, back again, so both
 * converters of the pair are exercised. The folding tests need no page, since FoldName works on
 * UTF-8 alone.
 */
#include "client/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace nds {
namespace {

TEST(CodePageTest, NonAsciiNameRoundTripsThroughItsCodePage) {
  struct Case {
    std::uint16_t codePage;
    std::string utf8;
    std::string bytes;
  };
  const Case cases[] = {
      {850,
       "B\xC3\xBC"
       "cherei",
       "B\x81"
       "cherei"},  // u-umlaut is 0x81
      {850, "\xC3\x98stergade",
       "\x9D"
       "stergade"},                                   // O-stroke is 0x9D in 850
      {437, "Caf\xC3\xA9 Gruppe", "Caf\x82 Gruppe"},  // e-acute is 0x82
      {437, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codePage);
    std::unique_ptr<CodePage> page = CodePage::Load(c.codePage);
    ASSERT_NE(page, nullptr);
    std::string bytes;
    ASSERT_TRUE(page->FromUtf8(c.utf8, &bytes));
    EXPECT_EQ(bytes, c.bytes);
    std::string back;
    ASSERT_TRUE(page->ToUtf8(bytes, &back));
    EXPECT_EQ(back, c.utf8);
  }
}

TEST(CodePageTest, RefusesWhatTheTargetCannotHoldAndLeavesTheResult) {
  std::unique_ptr<CodePage> page = CodePage::Load(437);
  ASSERT_NE(page, nullptr);
  const std::string refused[] = {
      "Kasse \xE2\x82\xAC",  // the euro sign is not in 437
      "\xC3\x98stergade",    // O-stroke is not in 437
      "bad \xC3",            // UTF-8 cut short
      "bad \xFF byte",       // not UTF-8 at all
  };
  for (const std::string& utf8 : refused) {
    SCOPED_TRACE(utf8);
    // The marker text would show a partial result: "Kasse " converts before the euro sign fails,
    // yet none of it may reach bytes.
    std::string bytes = "unchanged";
    EXPECT_FALSE(page->FromUtf8(utf8, &bytes));
    EXPECT_EQ(bytes, "unchanged");
  }
}

// Longer than the 256-byte chunk Convert works with, so the text has to be gathered over several
// rounds: 1000 bytes one way take four, and 2000 bytes back take eight.
TEST(CodePageTest, LongNamesConvertWhole) {
  std::unique_ptr<CodePage> page = CodePage::Load(850);
  ASSERT_NE(page, nullptr);
  std::string utf8;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    utf8 += "\xC3\xBC";
    expected += "\x81";
  }
  std::string bytes;
  ASSERT_TRUE(page->FromUtf8(utf8, &bytes));
  EXPECT_EQ(bytes, expected);
  std::string back;
  ASSERT_TRUE(page->ToUtf8(bytes, &back));
  EXPECT_EQ(back, utf8);
}

TEST(CodePageTest, UnknownCodePageIsRefused) {
  EXPECT_EQ(CodePage::Load(9), nullptr);
  EXPECT_EQ(CodePage::Load(65000), nullptr);
  std::unique_ptr<CodePage> page = CodePage::Load(850);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->number(), 850);
}

TEST(FoldNameTest, MatchesEveryLetterWithoutRegardToCase) {
  struct Case {
    std::string a;
    std::string b;
  };
  const Case same[] = {
      {"\xC3\x84RGER", "\xC3\xA4rger"},  // A-umlaut
      {"Locker Code", "LOCKER code"},
      {"\xC3\x98STERGADE", "\xC3\xB8stergade"},  // O-stroke
      {"\xCE\x94\xCE\x95\xCE\x9B\xCE\xA4\xCE\x91",
       "\xCE\xB4\xCE\xB5\xCE\xBB\xCF\x84\xCE\xB1"},  // Greek
  };
  for (const Case& c : same) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(FoldName(c.a), FoldName(c.b));
  }
  // Pins the folded form itself to lower case; the loop above would also pass if both sides folded
  // to upper case. The two checks after it make sure that folding does not merge names that differ
  // in more than case.
  EXPECT_EQ(FoldName("\xC3\x84RGER"), "\xC3\xA4rger");
  EXPECT_NE(FoldName("Asset"), FoldName("Assets"));
  EXPECT_NE(FoldName("\xC3\xA4rger"), FoldName("arger"));
}

TEST(FoldNameTest, InvalidBytesStayAsTheyAre) {
  // The literal is split because C and D are hex digits and would otherwise be read as part of the
  // escape. Letters on both sides of the bad byte still fold.
  EXPECT_EQ(FoldName("AB\xFF"
                     "CD"),
            "ab\xFF"
            "cd");
  EXPECT_EQ(FoldName("X\xC3"), "x\xC3");                  // cut short
  EXPECT_EQ(FoldName("\xC0\x81Q"), "\xC0\x81q");          // overlong form
  EXPECT_EQ(FoldName("\xED\xA0\x80Z"), "\xED\xA0\x80z");  // a surrogate
}

}  // namespace
}  // namespace nds
