/*
 * Checks the archive text rules with small literal inputs and, for numbers and identifiers, by
 * writing a value and reading it back. Tables of cases put accepted and refused texts side by
 * side, and SCOPED_TRACE names the case in a failure message. Number limits are tested from both
 * sides, with the last value that is taken and the first that is not.
 */
#include "common/archive_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace archive_format {
namespace {

// Puts brackets round each field so that the cuts, kept blanks and dropped empty pieces show in
// one string; no fields give "".
std::string Joined(const std::vector<std::string_view>& fields) {
  std::string text;
  for (std::string_view field : fields) text += "[" + std::string(field) + "]";
  return text;
}

TEST(SplitFieldsTest, DropsEmptyPiecesAndKeepsBlanks) {
  EXPECT_EQ(Joined(SplitFields("a,b")), "[a][b]");
  EXPECT_EQ(Joined(SplitFields(",,a,,b,")), "[a][b]");
  EXPECT_EQ(Joined(SplitFields(" a , b ")), "[ a ][ b ]");
  EXPECT_EQ(Joined(SplitFields("")), "");
  EXPECT_EQ(Joined(SplitFields(",,,")), "");
  // The limit counts fields kept, not commas passed: the empty piece after a does not use up one
  // of the two.
  EXPECT_EQ(Joined(SplitFields("a,,b,c,d", 2)), "[a][b]");
  std::string visited;
  ForEachField(",x,,y z,",
               [&](std::string_view field) { visited += "[" + std::string(field) + "]"; });
  EXPECT_EQ(visited, "[x][y z]");
}

TEST(EqualsIgnoringAsciiCaseTest, FoldsAToZOnly) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase("[classes]", kClassesMarker));
  EXPECT_TRUE(EqualsIgnoringAsciiCase("[eOf]", kEofMarker));
  EXPECT_TRUE(EqualsIgnoringAsciiCase("AZaz", "azAZ"));
  // This pair and the next differ only in bit 0x20, as A and a do, so a fold that set that bit
  // without testing for a letter would call them equal.
  EXPECT_FALSE(EqualsIgnoringAsciiCase("[", "{"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("@", "`"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("\x8E", "\x84"));
  EXPECT_FALSE(EqualsIgnoringAsciiCase(" [EOF]", kEofMarker));
  EXPECT_FALSE(EqualsIgnoringAsciiCase("[EOF", kEofMarker));
}

// What the writer writes, the reader reads back as the same 32 bits.
TEST(NumberTest, WrittenTextReadsBackAsTheSameBits) {
  // The values lie on both sides of 0x80000000, where the written text turns negative.
  for (std::uint32_t value : {0u, 1u, 35u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ParseNumber(NumberText(value)), value);
  }
  EXPECT_EQ(NumberText(0xFFFFFFFFu), "-1");
  EXPECT_EQ(NumberText(0x80000000u), "-2147483648");
}

TEST(NumberTest, ReadsSignDigitsAndBlanksInRangeOnly) {
  // The longest number is 10 times 2 to the 64th, which would wrap to 0 in a 64-bit sum if the
  // range were tested only after the last digit.
  const struct {
    const char* field;
    std::optional<std::uint32_t> value;
  } cases[] = {
      {"7", 7u},
      {"+7", 7u},
      {"-7", 0xFFFFFFF9u},
      {" \t7\t ", 7u},
      {"007", 7u},
      {"-0", 0u},
      {"4294967295", 0xFFFFFFFFu},
      {"-2147483648", 0x80000000u},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"1 2", std::nullopt},
      {"12ab", std::nullopt},
      {"0x1", std::nullopt},
      {"--1", std::nullopt},
      {"4294967296", std::nullopt},
      {"-2147483649", std::nullopt},
      {"184467440737095516160", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(ParseNumber(c.field), c.value);
  }
}

TEST(IdentifierTest, WrittenTextDecodesToTheSameBytes) {
  std::uint8_t bytes[kMaxIdentifierLength];
  // Multiples of 8 from 0 to 248 make every byte different, so a swapped or lost byte shows.
  for (std::size_t i = 0; i < kMaxIdentifierLength; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 8);
  const std::string text = IdentifierText(kMaxIdentifierLength, bytes);
  EXPECT_EQ(text.substr(0, 8), "00081018");
  std::uint8_t decoded[kMaxIdentifierLength] = {};
  ASSERT_TRUE(DecodeIdentifier(text, kMaxIdentifierLength, decoded));
  EXPECT_EQ(std::string(decoded, decoded + kMaxIdentifierLength),
            std::string(bytes, bytes + kMaxIdentifierLength));
  EXPECT_EQ(IdentifierText(0, bytes), "");
  EXPECT_EQ(IdentifierText(40, bytes), text);  // never past the identifier's 32 bytes
}

TEST(IdentifierTest, DecodesEitherCaseAndRefusesShortOrNonHexFields) {
  std::uint8_t bytes[3] = {9, 9, 9};
  // Three bytes take the first six digits, so the trailing zz is not looked at.
  ASSERT_TRUE(DecodeIdentifier("2A03ffzz", 3, bytes));
  EXPECT_EQ(bytes[0], 0x2A);
  EXPECT_EQ(bytes[1], 0x03);
  EXPECT_EQ(bytes[2], 0xFF);
  // In turn: a digit short, a non-hex letter, nothing at all, and a blank in front, which is not
  // skipped.
  for (const char* field : {"2a03f", "2g0304", "", " 2a0304"}) {
    SCOPED_TRACE(field);
    std::uint8_t untouched[3] = {1, 2, 3};
    EXPECT_FALSE(DecodeIdentifier(field, 3, untouched));
    EXPECT_EQ(untouched[0], 1);
    EXPECT_EQ(untouched[2], 3);
  }
  EXPECT_TRUE(DecodeIdentifier("", 0, bytes));
  // 66 digits are enough for 33 bytes; the refusal comes from the length limit of 32.
  EXPECT_FALSE(DecodeIdentifier(std::string(66, '0'), 33, bytes));
}

TEST(NameTest, FitsAndControlCharacters) {
  EXPECT_TRUE(FitsArchive("Locker Code"));
  // Only a comma, CR or LF is refused here; other control characters are left to
  // HasControlCharacter and the NameFault functions.
  EXPECT_TRUE(FitsArchive(" \t\x1b\x7f\x90"));
  for (const char* name : {"a,b", "a\rb", "a\nb", ","}) EXPECT_FALSE(FitsArchive(name));
  EXPECT_FALSE(HasControlCharacter("Locker Code \x80\xff\x90tage ~"));
  for (const char* name : {"\x1b[2J", "a\tb", "\x7f", "\x1f", "\a"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(HasControlCharacter(name));
  }
}

// What a reader would take as a marker, split or refuse cannot be a name in the file.
TEST(NameFaultTest, DefinitionsAndItems) {
  // The two columns differ only where the whole name is a marker. A blank before or after it, or
  // text after a comma, makes it no marker.
  const struct {
    const char* name;
    NameFault definition;
    NameFault item;
  } cases[] = {
      {"Locker Code", NameFault::kFits, NameFault::kFits},
      {" [EOF]", NameFault::kFits, NameFault::kFits},
      {"[EOF] ", NameFault::kFits, NameFault::kFits},
      {"\x80\xff", NameFault::kFits, NameFault::kFits},
      {"[EOF]", NameFault::kMarker, NameFault::kFits},
      {"[eof]", NameFault::kMarker, NameFault::kFits},
      {"[Classes]", NameFault::kMarker, NameFault::kFits},
      {"[ATTRIBUTES]", NameFault::kMarker, NameFault::kFits},
      {"", NameFault::kEmpty, NameFault::kEmpty},
      {"a,b", NameFault::kSeparator, NameFault::kSeparator},
      {"[EOF],x", NameFault::kSeparator, NameFault::kSeparator},
      {"a\rb", NameFault::kSeparator, NameFault::kSeparator},
      {"a\n", NameFault::kSeparator, NameFault::kSeparator},
      {"Bell\aName", NameFault::kControl, NameFault::kControl},
      {"\x1b[2J", NameFault::kControl, NameFault::kControl},
      {"a\tb", NameFault::kControl, NameFault::kControl},
      {"\x7f", NameFault::kControl, NameFault::kControl},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DefinitionNameFault(c.name), c.definition);
    EXPECT_EQ(ItemNameFault(c.name), c.item);
  }
}

}  // namespace
}  // namespace archive_format
