#include "client/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace nds {
namespace {

char Lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

TEST(AsciiTest, WordLoweringMatchesByteLoweringForEveryByteInEveryPlace) {
  // Each ASCII byte in each of the eight places, beside neighbours that
  // straddle the letters' edges, so a carry from one byte would show.
  const std::string edges = "@AZ[`az\x7f";
  for (int c = 0; c < 0x80; ++c) {
    for (std::size_t place = 0; place < 8; ++place) {
      std::string text(8, '\0');
      for (std::size_t i = 0; i < 8; ++i) text[i] = edges[(i + static_cast<std::size_t>(c)) % 8];
      text[place] = static_cast<char>(c);
      const std::uint64_t word = LoadWord(text.data());
      ASSERT_TRUE(AsciiWord(word));
      std::string lowered(8, '\0');
      const std::uint64_t result = LowerAsciiWord(word);
      std::memcpy(lowered.data(), &result, 8);
      std::string expected = text;
      for (char& e : expected) e = Lowered(e);
      ASSERT_EQ(lowered, expected) << "byte " << c << " at " << place;
    }
  }
}

TEST(AsciiTest, AnyHighBitMakesTextNotAscii) {
  EXPECT_TRUE(IsAscii(""));
  EXPECT_TRUE(IsAscii("Locker Code \x7f"));
  for (std::size_t place = 0; place < 8; ++place) {
    std::string text = "abcdefgh";
    text[place] = '\x80';
    EXPECT_FALSE(IsAscii(text)) << place;
    EXPECT_FALSE(AsciiWord(LoadWord(text.data()))) << place;
  }
  // A tail takes only its bytes: the high byte past it does not count.
  EXPECT_TRUE(AsciiWord(LoadTail("abc\xff", 3)));
}

TEST(AsciiTest, TailsComeBackAsTheyWere) {
  const std::string text = "Locker\xC4";
  for (std::size_t n = 0; n < 8; ++n) {
    std::string back(n, '\0');
    StoreTail(back.data(), LoadTail(text.data(), n), n);
    EXPECT_EQ(back, text.substr(0, n)) << n;
  }
}

}  // namespace
}  // namespace nds
