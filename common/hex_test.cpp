/*
 * Checks the hex conversions with fixed examples: both directions, refused input and the escape of
 * a byte.
 */
#include "common/hex.h"

#include <gtest/gtest.h>

#include <array>

namespace hex {
namespace {

TEST(HexTest, EncodesLowerCaseAndDecodesEitherCaseBack) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* lower;
    const char* upper;
  } cases[] = {
      {{}, "", ""},
      {{0x00}, "00", "00"},
      {{0x2a, 0x03, 0x04}, "2a0304", "2A0304"},
      {{0x09, 0xa0, 0xff, 0x10}, "09a0ff10", "09A0FF10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lower);
    EXPECT_EQ(Encode(c.bytes), c.lower);
    EXPECT_EQ(Decode(c.lower), c.bytes);
    EXPECT_EQ(Decode(c.upper), c.bytes);
  }
  // The existing "id " must survive, since AppendEncoded adds to the text and does not replace it.
  std::string text = "id ";
  AppendEncoded(std::vector<std::uint8_t>{0xbe, 0xef}, &text);
  EXPECT_EQ(text, "id beef");
}

TEST(HexTest, RefusesWhatIsNotTwoDigitsPerByteAndLeavesTheBytes) {
  // "a" and "abc" fail on their odd length; the others have an even length and fail on a
  // character.
  for (const char* digits : {"a", "abc", "zz", "0g", "-1", "+1", " a", "a ", "0x"}) {
    SCOPED_TRACE(digits);
    EXPECT_EQ(Decode(digits), std::nullopt);
  }
  // The 7s reveal a partial write: decoding "abcz" pair by pair without checking first would leave
  // 0xab in out[0].
  std::array<std::uint8_t, 2> out = {7, 7};
  EXPECT_FALSE(DecodeInto("abc", out));     // one digit short
  EXPECT_FALSE(DecodeInto("abcdef", out));  // one byte too many
  EXPECT_FALSE(DecodeInto("abcz", out));    // the last digit is no digit
  EXPECT_EQ(out, (std::array<std::uint8_t, 2>{7, 7}));
  EXPECT_TRUE(DecodeInto("aBcD", out));
  EXPECT_EQ(out, (std::array<std::uint8_t, 2>{0xab, 0xcd}));
}

TEST(HexTest, DigitValuesAndTheEscapeOfAByte) {
  // The refused characters sit just outside the accepted ranges, such as '/' before '0' and ':'
  // after '9', so a bound off by one fails here.
  const struct {
    char c;
    int value;
  } digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1},
                {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {'\0', -1}};
  for (const auto& d : digits) EXPECT_EQ(DigitValue(d.c), d.value) << d.c;
  std::string text = "x";
  AppendEscaped(0x1b, DigitCase::kLower, &text);
  AppendEscaped(0xab, DigitCase::kLower, &text);
  AppendEscaped(0xab, DigitCase::kUpper, &text);
  // A zero byte becomes the digits 00 after a backslash, not a raw null in the text.
  AppendEscaped(0x00, DigitCase::kUpper, &text);
  EXPECT_EQ(text, "x\\1b\\ab\\AB\\00");
}

}  // namespace
}  // namespace hex
