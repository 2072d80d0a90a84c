/*
 * Checks how an archive reader splits a text file into lines, fills attribute and class records
 * from them and reports what went wrong. Text goes in through a TextFile, or through a special
 * stream where a read error is wanted, and one ArchiveReader on top of it serves the successive
 * calls. The reader keeps its place, so calls must follow the file: header line, attribute lines
 * up to "[Classes]", class blocks up to "[EOF]". When a call does not give a record, the cause is
 * asked of the same reader, as a status or a ready failure line. Small helpers turn results into
 * short strings, so that a table row can hold the whole expected outcome.
 */
#include "common/archive_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_file_for_tests.h"
#include "tests/worked_example.h"

namespace {

// Gives two lower-case digits per byte, whatever the letter case in the archive was, so expected
// strings must be lower case: the bytes 0x2a, 0x03 give "2a03".
std::string Hex(const std::uint8_t* bytes, std::size_t count) {
  std::string text;
  // Two digits and the terminating NUL that snprintf writes.
  char pair[3];
  for (std::size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// The names of a list joined by "|".
std::string Names(const NameList& list) {
  std::string text;
  for (const char* name : list) {
    // The separator depends on the text so far, not on the position, so an empty list and a list
    // holding one empty name both give "". Tests that must tell these apart ask the list itself
    // with empty() or size().
    if (!text.empty()) text += '|';
    text += name;
  }
  return text;
}

// Reads every line with ReadLine: the lines joined by "|", then the status
// that ended the reading, e.g. "a|b|end" or "a|line 2: NUL byte in line".
std::string ReadAllLines(std::string_view text) {
  TextFile file(text);
  ArchiveReader reader(file.get(), 437);
  std::string out;
  std::string line;
  for (;;) {
    // The same string is passed for each line, so the reader has to replace its content; if it
    // appended, the second line of "a\nb\n" would come out as "ab".
    const ReadResult status = reader.ReadLine(&line);
    // The end of the file comes back as kFailed, just as a read error does; only FailureStatus
    // tells them apart. This test must come before the general one below, which would print the
    // end as a status number.
    if (status == ReadResult::kFailed && reader.FailureStatus() == kEndOfArchive) {
      return out + "end";
    }
    // The text before the fault is kept in the result, so a case also proves that the earlier
    // lines were delivered and that the fault carries the right line number.
    if (status == ReadResult::kMalformed) {
      return out + "line " + std::to_string(reader.lineNumber()) + ": " + reader.fault();
    }
    // What is left here is a failed read, shown with its error number.
    if (status != ReadResult::kRead)
      return out + "status " + std::to_string(reader.FailureStatus());
    out += line + "|";
  }
}

// Reads a whole file as the restore stages do: header dropped, attribute lines
// to "[Classes]", class blocks to "[EOF]". Returns "done" when "[EOF]" was met,
// otherwise the read-failure line.
std::string ReadArchive(std::string_view text) {
  TextFile file(text);
  ArchiveReader reader(file.get(), 437);
  ReadResult status = reader.ReadHeaderLine();
  if (status != ReadResult::kRead) return reader.FailureLine();
  do {
    // A fresh zeroed record for each turn, so nothing of one attribute can show up in the next.
    // The loop stops on the marker as well as on a fault, and the status after it tells which it
    // was.
    AttrRecord record{};
    status = ReadAttrRecord(reader, &record);
  } while (status == ReadResult::kRead);
  // Only the marker leads on to the class section. A file that ends before "[Classes]" leaves the
  // loop with kFailed and gives the line with errno <0>.
  if (status != ReadResult::kMarker) return reader.FailureLine();
  do {
    ClassRecord record{};
    // One call takes a whole block, the definition line and its five item lines, so a block that
    // lacks an item line swallows what follows it, even "[EOF]".
    status = ReadClassRecord(reader, &record);
  } while (status == ReadResult::kRead);
  if (status != ReadResult::kMarker) return reader.FailureLine();
  return "done";
}

// Replaces each line feed by the given line end: with "\r\n", "a\nb\n" becomes "a\r\nb\r\n". A
// last line without a line feed gets no line end.
std::string WithLineEnds(std::string_view text, std::string_view lineEnd) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += lineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

using testing_support::kWorkedExample;

// ---------------------------------------------------------------------------
// Lines

struct LineCase {
  // The input may hold NUL bytes, so a row with one must give the length of its view; a plain
  // literal would stop at the NUL.
  std::string_view text;
  // The expected result in the form that ReadAllLines returns.
  std::string_view lines;
};

// GoogleTest prints a parameter through this operator. PrintToString quotes the text and escapes
// control characters, so "\r" and "\n" stay visible in the test output.
std::ostream& operator<<(std::ostream& out, const LineCase& c) {
  return out << testing::PrintToString(std::string(c.text));
}

// The parameterised cases run under the suite name "Cases/ReadLineTest", so the plain TEST cases
// below can use the name ReadLineTest without the fixture.
class ReadLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ReadLineTest, SplitsLines) { EXPECT_EQ(ReadAllLines(GetParam().text), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLineTest,
    testing::Values(LineCase{"", "end"}, LineCase{"a\nb\n", "a|b|end"},
                    LineCase{"a\r\nb\r\n", "a|b|end"}, LineCase{"a\nb", "a|b|end"},
                    LineCase{"a\r\nb\r", "a|b|end"}, LineCase{"\n\r\n", "||end"},
                    LineCase{"a\nb\rc\n", "a|line 2: carriage return inside a line"},
                    LineCase{"a\rb\rc\r", "line 1: carriage return inside a line"},
                    LineCase{"a\r\r\n", "line 1: carriage return inside a line"},
                    LineCase{std::string_view("a\nb\0c\n", 6), "a|line 2: NUL byte in line"}));

// The second line shows that reading goes on right after the long one, with no piece of it left
// over.
TEST(ReadLineTest, ReadsLongLineWhole) {
  const std::string longLine(10000, 'x');
  EXPECT_EQ(ReadAllLines(longLine + "\r\nnext\r\n"), longLine + "|next|end");
}

// Up to kMaxLineLength characters before the line end, with either line end,
// a line is read; one more makes it malformed, at the end of the file too.
TEST(ReadLineTest, LineLongerThanTheBoundIsMalformed) {
  // The bound counts the characters before the line end, so this length passes with "\n" and with
  // "\r\n", although the latter takes one more byte in the file.
  const std::string longest(kMaxLineLength, 'x');
  const std::string tooLong = longest + "x";
  const std::string fault = "line longer than 1048576 characters";
  EXPECT_EQ(ReadAllLines("a\n" + longest + "\nb\n"), "a|" + longest + "|b|end");
  EXPECT_EQ(ReadAllLines("a\n" + longest + "\r\nb\n"), "a|" + longest + "|b|end");
  EXPECT_EQ(ReadAllLines("a\n" + tooLong + "\nb\n"), "a|line 2: " + fault);
  EXPECT_EQ(ReadAllLines("a\n" + tooLong + "\r\nb\n"), "a|line 2: " + fault);
  EXPECT_EQ(ReadAllLines("a\n" + tooLong), "a|line 2: " + fault);
  // Only the second carriage return belongs to the line end. The first counts as character
  // 1048577, so the length fault is reported and not the one for a carriage return inside a line.
  EXPECT_EQ(ReadAllLines(longest + "\r\r\n"), "line 1: " + fault);
}

TEST(ReadLineTest, ReadErrorGivesErrnoAndNoLine) {
  // A stream opened for writing only refuses to be read and sets EBADF, which gives a real read
  // error without a damaged file.
  std::FILE* writeOnly = std::fopen("/dev/null", "w");
  ASSERT_NE(writeOnly, nullptr);
  ArchiveReader reader(writeOnly, 437);
  AttrRecord record{};
  // The read goes through ReadAttrRecord to show that an error of the stream passes up unchanged
  // through the record function.
  const ReadResult status = ReadAttrRecord(reader, &record);
  EXPECT_EQ(status, ReadResult::kFailed);
  EXPECT_EQ(reader.FailureStatus(), EBADF);
  EXPECT_EQ(reader.lastErrno(), EBADF);
  // The expected number is built from EBADF, since its value belongs to the platform.
  EXPECT_EQ(reader.FailureLine(),
            " Unable to read data file; errno = <" + std::to_string(EBADF) + ">");
  std::fclose(writeOnly);
}

// A stream that hands out its text, then fails with EIO.
ssize_t ReadThenFail(void* cookie, char* buffer, size_t size) {
  // The cookie is the test's own string_view, shortened from the front as its text is handed out.
  // It must stay alive until the stream is closed.
  auto* text = static_cast<std::string_view*>(cookie);
  // Returning 0 here would mean the end of the file. It takes -1 with errno set to make the stream
  // report an error.
  if (text->empty()) {
    errno = EIO;
    return -1;
  }
  // The buffer may be smaller than the text, so no more than fits is copied and the rest stays in
  // the view for the next call.
  const size_t count = std::min(size, text->size());
  std::memcpy(buffer, text->data(), count);
  text->remove_prefix(count);
  return static_cast<ssize_t>(count);
}

// The stream gives 26 characters of an attribute line without a line end and then fails. A reader
// that took the error for the end of the file would report a line cut short; the test demands the
// read error instead.
TEST(ReadLineTest, ReadErrorInsideLineFailsTheRead) {
  std::string_view text = "Locker Code,35,3,1,32,3,2a";
  // Only the read function is given. Without a close function fclose has nothing of the cookie's
  // to release, and the view stays with the test.
  std::FILE* file = fopencookie(&text, "r", {ReadThenFail, nullptr, nullptr, nullptr});
  ASSERT_NE(file, nullptr);
  ArchiveReader reader(file, 437);
  AttrRecord record{};
  EXPECT_EQ(ReadAttrRecord(reader, &record), ReadResult::kFailed);
  EXPECT_EQ(reader.FailureStatus(), EIO);
  // The count moves on only when a line is complete, so the broken first line leaves it at 0.
  EXPECT_EQ(reader.lineNumber(), 0);
  EXPECT_STREQ(record.name, "");
  std::fclose(file);
}

// The marker in any letter case, and whatever follows its first field however
// long, with its line end; a carriage return not before a line feed ends it too.
TEST(ReadHeaderLineTest, TakesTheMarkerAndDropsTheRestOfItsLine) {
  // The row with 3 * kMaxLineLength characters proves that the length bound does not hold for the
  // dropped part of the header. The last row ends in a lone carriage return, which no other line
  // may do.
  for (const std::string& header :
       {std::string("[Attributes]\n"), std::string("[ATTRIBUTES]\n"), std::string("[attributes]\n"),
        "[Attributes]," + std::string(3 * kMaxLineLength, 'h') + "\n",
        std::string("[Attributes],,x,\n"), std::string("[Attributes]\r\n"),
        std::string("[Attributes]\r")}) {
    // Cut to 20 characters, as one header is over three million long.
    SCOPED_TRACE(header.substr(0, 20));
    TextFile file(header + "Locker Code,35,3,1,32,0,\n");
    ArchiveReader reader(file.get(), 437);
    EXPECT_EQ(reader.ReadHeaderLine(), ReadResult::kRead);
    AttrRecord record{};
    // Reading the attribute straight after shows that exactly one line was dropped: too little
    // would leave header text in the name, too much would lose the attribute.
    EXPECT_EQ(ReadAttrRecord(reader, &record), ReadResult::kRead);
    EXPECT_STREQ(record.name, "Locker Code");
    EXPECT_EQ(reader.lineNumber(), 2);
  }
}

// Any other first line would otherwise lose an attribute without a word.
TEST(ReadHeaderLineTest, AnyOtherFirstLineIsMalformed) {
  // The first field must match the marker apart from letter case: a space before or after it, a
  // further letter or a carriage return within it spoils the match. The first row is a valid
  // attribute line, which shows that the header is not optional.
  for (const std::string& header : {std::string("Locker Code,35,3,1,32,0,\n"), std::string("\n"),
                                    std::string(10000, 'h') + "\n", std::string(" [Attributes]\n"),
                                    std::string("[Attributes] \n"), std::string("[Attributes]x\n"),
                                    std::string("[Classes]\n"), std::string("[Attrib\rutes]\n")}) {
    SCOPED_TRACE(header.substr(0, 20));
    TextFile file(header + "Locker Code,35,3,1,32,0,\n");
    ArchiveReader reader(file.get(), 437);
    const ReadResult status = reader.ReadHeaderLine();
    EXPECT_EQ(status, ReadResult::kMalformed);
    EXPECT_EQ(reader.FailureStatus(), kMalformedLine);
    EXPECT_EQ(reader.FailureLine(),
              " Unable to read data file; line <1>: first line is not the [Attributes] marker");
  }
}

// No line at all is the end of the archive and not a malformed first line, so the caller gets
// kEndOfArchive, which the failure line shows as errno <0>.
TEST(ReadHeaderLineTest, EmptyFileIsTheEndOfTheArchive) {
  TextFile file("");
  ArchiveReader reader(file.get(), 437);
  const ReadResult status = reader.ReadHeaderLine();
  EXPECT_EQ(status, ReadResult::kFailed);
  EXPECT_EQ(reader.FailureStatus(), kEndOfArchive);
  EXPECT_EQ(reader.FailureLine(), " Unable to read data file; errno = <0>");
}

// ---------------------------------------------------------------------------
// Fields of an attribute line

struct NumberCase {
  std::string_view field;
  std::uint32_t value;  // its 32 bits; unused when it is not a number
  bool isNumber;
};

std::ostream& operator<<(std::ostream& out, const NumberCase& c) {
  return out << testing::PrintToString(std::string(c.field));
}

class NumberFieldTest : public testing::TestWithParam<NumberCase> {};

// Every number field of both kinds of line takes the same form; a field that
// is not a number names itself and leaves the record as it was.
TEST_P(NumberFieldTest, ConvertsTo32BitsOrNamesTheField) {
  const std::string field(GetParam().field);
  const struct {
    std::string line;
    // Each row puts the field under test in one of the four number positions and keeps the others
    // at 0, so a fault can only come from that field. The text beside it is the name the fault
    // must use.
    const char* what;
  } places[] = {
      {"A," + field + ",0,0,0,0,", "flags"},
      {"A,0," + field + ",0,0,0,", "syntax"},
      {"A,0,0," + field + ",0,0,", "lower bound"},
      {"A,0,0,0," + field + ",0,", "upper bound"},
  };
  for (const auto& place : places) {
    SCOPED_TRACE(place.what);
    TextFile file(place.line + "\n");
    ArchiveReader reader(file.get(), 437);
    AttrRecord record{};
    const ReadResult status = ReadAttrRecord(reader, &record);
    if (GetParam().isNumber) {
      EXPECT_EQ(status, ReadResult::kRead);
      // Must stay in the order of the rows in places, because the row's index picks the value to
      // compare.
      const std::uint32_t values[] = {record.info.flags, record.info.syntax, record.info.lower,
                                      record.info.upper};
      // The loop variable is a reference into the array, so the pointer difference is the row's
      // index; with a copy it would be meaningless.
      EXPECT_EQ(values[&place - places], GetParam().value);
    } else {
      EXPECT_EQ(reader.FailureLine(),
                " Unable to read data file; line <1>: " + std::string(place.what) +
                    " is not a number from -2147483648 to 4294967295");
      // The name field was good and stood before the bad number, yet it must not reach the record:
      // a line is taken whole or not at all.
      EXPECT_STREQ(record.name, "");
      EXPECT_EQ(record.info.flags, 0u);
    }
  }
  // The first line feed ends the definition line and the other five are empty item lines, so the
  // block is complete and only the flags field can fail.
  TextFile classLine("C," + field + ",0,\n\n\n\n\n\n");
  ArchiveReader reader(classLine.get(), 437);
  ClassRecord record{};
  const ReadResult status = ReadClassRecord(reader, &record);
  if (GetParam().isNumber) {
    EXPECT_EQ(status, ReadResult::kRead);
    EXPECT_EQ(record.info.flags, GetParam().value);
  } else {
    EXPECT_EQ(reader.FailureLine(),
              " Unable to read data file; line <1>: flags is not a number from -2147483648 to "
              "4294967295");
  }
}

// The accepted range joins the signed and the unsigned 32-bit range, and a negative number keeps
// its two's complement bits: -3 becomes 0xFFFFFFFD. So -2147483648 and 2147483648 both give
// 0x80000000. Spaces and tabs are allowed around the number, and leading zeros do not make it
// octal.
INSTANTIATE_TEST_SUITE_P(Numbers, NumberFieldTest,
                         testing::Values(NumberCase{"-1", 0xFFFFFFFFu, true},
                                         NumberCase{"+5", 5, true}, NumberCase{" 7", 7, true},
                                         NumberCase{"\t7", 7, true}, NumberCase{"7 \t", 7, true},
                                         NumberCase{" \t-3 ", 0xFFFFFFFDu, true},
                                         NumberCase{"007", 7, true}, NumberCase{"-0", 0, true},
                                         NumberCase{"4294967295", 0xFFFFFFFFu, true},
                                         NumberCase{"+4294967295", 0xFFFFFFFFu, true},
                                         NumberCase{"-2147483648", 0x80000000u, true},
                                         NumberCase{"2147483648", 0x80000000u, true}));

// 4294967296 and -2147483649 lie one step outside the range. 4294967305 is 2^32 + 9 and would pass
// as 9 if the upper bits were simply cut off; the last value does not fit in 64 bits either. A
// sign must stand directly before the digits, and only one is allowed.
INSTANTIATE_TEST_SUITE_P(NotNumbers, NumberFieldTest,
                         testing::Values(NumberCase{"12ab", 0, false}, NumberCase{"ab", 0, false},
                                         NumberCase{"-", 0, false}, NumberCase{"+", 0, false},
                                         NumberCase{" ", 0, false}, NumberCase{"1 2", 0, false},
                                         NumberCase{"- 1", 0, false}, NumberCase{"+-1", 0, false},
                                         NumberCase{"0x10", 0, false}, NumberCase{"1e3", 0, false},
                                         NumberCase{"4294967296", 0, false},
                                         NumberCase{"4294967305", 0, false},
                                         NumberCase{"-2147483649", 0, false},
                                         NumberCase{"99999999999999999999999", 0, false}));

// The identifier length is a number field too, read before its range is
// checked. An empty length field is dropped, so the identifier stands in its place.
TEST(NumberFieldTest, IdentifierLengthMustBeANumber) {
  const std::string fault =
      " Unable to read data file; line <1>: schema identifier length is not a number from "
      "-2147483648 to 4294967295";
  // With "" the line is "A,0,0,0,0,,2a0304": the empty field drops out, "2a0304" is read as the
  // length and fails at its "a". A field holding one space is not empty, so it stays and fails by
  // itself.
  for (const std::string length : {"3x", "", " "}) {
    SCOPED_TRACE(length);
    TextFile attr("A,0,0,0,0," + length + ",2a0304\n");
    ArchiveReader attrReader(attr.get(), 437);
    AttrRecord record{};
    EXPECT_EQ(ReadAttrRecord(attrReader, &record), ReadResult::kMalformed);
    EXPECT_EQ(attrReader.FailureLine(), fault);
    TextFile cls("C,0," + length + ",2a0304\n\n\n\n\n\n");
    ArchiveReader classReader(cls.get(), 437);
    ClassRecord classRecord{};
    EXPECT_EQ(ReadClassRecord(classReader, &classRecord), ReadResult::kMalformed);
    EXPECT_EQ(classReader.FailureLine(), fault);
  }
}

struct IdentifierCase {
  // Owned strings, because rows are put together with +, and a view of such a temporary would
  // dangle.
  std::string tail;  // the length field and what follows it
  std::uint32_t length;
  std::string bytes;  // all 32 bytes, in hex
};

std::ostream& operator<<(std::ostream& out, const IdentifierCase& c) {
  return out << testing::PrintToString(c.tail);
}

class IdentifierFieldTest : public testing::TestWithParam<IdentifierCase> {};

TEST_P(IdentifierFieldTest, DecodesLengthBytes) {
  TextFile file("A,0,0,0,0," + GetParam().tail + "\n");
  ArchiveReader reader(file.get(), 437);
  AttrRecord record{};
  EXPECT_EQ(ReadAttrRecord(reader, &record), ReadResult::kRead);
  EXPECT_EQ(record.info.asn1Length, GetParam().length);
  // Compares all 32 bytes, not just the first asn1Length, so the rest of the array is shown to
  // stay zero.
  EXPECT_EQ(Hex(record.info.asn1Bytes, kNdsMaxIdLength), GetParam().bytes);
}

// 64 digits for 32 bytes. substr(6) drops the digits of three bytes, so "2a0304" plus the rest is
// again 64 long.
const std::string kZeroBytes(64, '0');
// Mixes lower-case and upper-case digits on purpose; the expected result is all lower case.
const std::string kFullId = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";

// Only twice the length in digits is looked at: with length 3, "2a0304ffzz" gives three bytes and
// the "zz" does no harm. With length 0 the identifier is not looked at, so it may be missing or be
// no hex at all. Length 32 fills the array to its last byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdentifierFieldTest,
    testing::Values(IdentifierCase{"3,2A0304", 3, "2a0304" + kZeroBytes.substr(6)},
                    IdentifierCase{"3,2a0304", 3, "2a0304" + kZeroBytes.substr(6)},
                    IdentifierCase{"3,2a0304ffzz,more", 3, "2a0304" + kZeroBytes.substr(6)},
                    IdentifierCase{"0,", 0, kZeroBytes}, IdentifierCase{"0", 0, kZeroBytes},
                    IdentifierCase{"0,zz", 0, kZeroBytes},
                    IdentifierCase{"32," + kFullId, 32,
                                   "000102030405060708090a0b0c0d0e0f"
                                   "101112131415161718191a1b1c1d1e1f"}));

// ---------------------------------------------------------------------------
// Markers

struct MarkerCase {
  bool classSection;  // read where a class definition line is expected
  std::string_view line;
  std::string_view result;  // "marker <name>", or the read-failure line
};

std::ostream& operator<<(std::ostream& out, const MarkerCase& c) {
  return out << testing::PrintToString(std::string(c.line));
}

class MarkerTest : public testing::TestWithParam<MarkerCase> {};

// The place is set by the function called, so the same text can be a marker in one section and a
// bad definition line in the other.
TEST_P(MarkerTest, RecognisesMarkersOnlyInTheirPlace) {
  TextFile file(std::string(GetParam().line) + "\n");
  ArchiveReader reader(file.get(), 437);
  ReadResult status;
  std::string name;
  if (GetParam().classSection) {
    ClassRecord record{};
    status = ReadClassRecord(reader, &record);
    name = record.name;
  } else {
    AttrRecord record{};
    status = ReadAttrRecord(reader, &record);
    name = record.name;
  }
  // The record's name holds the marker as the file spells it, without the fields after it:
  // "[classes],1,2" gives "[classes]". Any other outcome is compared through its failure line.
  EXPECT_EQ(status == ReadResult::kMarker ? "marker <" + name + ">" : reader.FailureLine(),
            GetParam().result);
}

// "[EOF]" among the attributes and "[Classes]" among the classes are read as ordinary lines with
// one field, hence "too few fields". A space before or after the marker has the same effect. What
// follows a comma after the marker is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerTest,
    testing::Values(
        MarkerCase{false, "[Classes]", "marker <[Classes]>"},
        MarkerCase{false, "[classes],1,2", "marker <[classes]>"},
        MarkerCase{false, "[CLASSES],x,y,z,1,2,3", "marker <[CLASSES]>"},
        MarkerCase{false, " [Classes]",
                   " Unable to read data file; line <1>: attribute line has too few fields"},
        MarkerCase{false, "[Classes] ",
                   " Unable to read data file; line <1>: attribute line has too few fields"},
        MarkerCase{false, "[EOF]",
                   " Unable to read data file; line <1>: attribute line has too few fields"},
        MarkerCase{true, "[EOF]", "marker <[EOF]>"}, MarkerCase{true, "[eof]", "marker <[eof]>"},
        MarkerCase{true, "[Eof],1", "marker <[Eof]>"},
        MarkerCase{true, " [EOF]",
                   " Unable to read data file; line <1>: class line has too few fields"},
        MarkerCase{true, "[Classes]",
                   " Unable to read data file; line <1>: class line has too few fields"}));

// ---------------------------------------------------------------------------
// Class blocks

struct ItemLineCase {
  std::string_view line;
  std::string_view names;
};

std::ostream& operator<<(std::ostream& out, const ItemLineCase& c) {
  return out << testing::PrintToString(std::string(c.line));
}

class ItemLineTest : public testing::TestWithParam<ItemLineCase> {};

TEST_P(ItemLineTest, KeepsNamesInOrder) {
  // The line under test is the first of the five item lines. The first line feed after it ends it
  // and the other four stand for the empty lists.
  TextFile file("C,0,0,\n" + std::string(GetParam().line) + "\n\n\n\n\n");
  ArchiveReader reader(file.get(), 437);
  ClassRecord record{};
  EXPECT_EQ(ReadClassRecord(reader, &record), ReadResult::kRead);
  EXPECT_EQ(Names(record.superClasses), GetParam().names);
}

// Empty entries drop out, but spaces are part of a name, so " A , B" keeps them. Inside a block a
// marker is a name like any other, because item lines are counted and not searched for markers.
// The last row has the longest name allowed, 32 characters.
INSTANTIATE_TEST_SUITE_P(Cases, ItemLineTest,
                         testing::Values(ItemLineCase{"A,,B,", "A|B"}, ItemLineCase{"", ""},
                                         ItemLineCase{",,,", ""}, ItemLineCase{" A , B", " A | B"},
                                         ItemLineCase{"[EOF]", "[EOF]"},
                                         ItemLineCase{"[Classes],X", "[Classes]|X"},
                                         ItemLineCase{std::string_view("12345678901234567890"
                                                                       "123456789012"),
                                                      "12345678901234567890123456789012"}));

TEST(ClassBlockTest, LongItemLineReadWhole) {
  std::string line;
  for (int i = 0; i < 1250; ++i) {
    char name[24];  // room for any int, so the format cannot cut
    std::snprintf(name, sizeof name, "Name%04d,", i);
    line += name;
  }
  // Each name takes 9 characters with its comma, so 1250 of them make 11250; this guards the
  // purpose of the test if the count is changed.
  ASSERT_GT(line.size(), 10000u);
  TextFile file("C,0,0,\n\n\n\n\n" + line + "\nNext,0,0,\n");
  ArchiveReader reader(file.get(), 437);
  ClassRecord record{};
  ASSERT_EQ(ReadClassRecord(reader, &record), ReadResult::kRead);
  const std::vector<std::string> names(record.optionalAttrs.begin(), record.optionalAttrs.end());
  ASSERT_EQ(names.size(), 1250u);
  // The list's own count is checked apart from the number of names that iterating over it gives.
  EXPECT_EQ(record.optionalAttrs.size(), 1250u);
  EXPECT_EQ(names.front(), "Name0000");
  EXPECT_EQ(names.back(), "Name1249");

  ClassRecord next{};
  // The file ends where the first item line of "Next" is due, so the call fails, but the
  // definition line has been taken over already. Its name shows that the long line was used up
  // exactly.
  EXPECT_EQ(ReadClassRecord(reader, &next), ReadResult::kFailed);
  EXPECT_STREQ(next.name, "Next");
  EXPECT_EQ(reader.lineNumber(), 7);
}

// The file ends after the definition line and 0 to 4 item lines.
class ClassBlockEndTest : public testing::TestWithParam<int> {};

TEST_P(ClassBlockEndTest, EndOfFileKeepsEarlierLists) {
  const int itemLines = GetParam();
  std::string text = "Equipment Locker,2,1,2a\n";
  // Each line names its own position, so a line that lands in the wrong list shows up.
  for (int i = 1; i <= itemLines; ++i) text += "L" + std::to_string(i) + "\n";
  TextFile file(text);
  ArchiveReader reader(file.get(), 437);
  ClassRecord record{};
  const ReadResult status = ReadClassRecord(reader, &record);
  EXPECT_EQ(status, ReadResult::kFailed);
  EXPECT_EQ(reader.FailureStatus(), kEndOfArchive);
  EXPECT_EQ(reader.FailureLine(), " Unable to read data file; errno = <0>");
  // A block cut off by the end of the file keeps what was read up to there, so a caller must go by
  // the status and not by whether the record holds a name.
  EXPECT_STREQ(record.name, "Equipment Locker");
  EXPECT_EQ(record.info.flags, 2u);
  // The length is 1, so the second byte must still be zero.
  EXPECT_EQ(Hex(record.info.asn1Bytes, 2), "2a00");
  // In the order of the item lines in a class block; the check below relies on it.
  const NameList* lists[] = {&record.superClasses, &record.containmentClasses, &record.namingAttrs,
                             &record.mandatoryAttrs, &record.optionalAttrs};
  for (int i = 0; i < 5; ++i) {
    // With two item lines the lists are "L1", "L2" and three empty ones.
    EXPECT_EQ(Names(*lists[i]), i < itemLines ? "L" + std::to_string(i + 1) : "") << "list " << i;
  }
}

// Range leaves out its upper end, so this runs 0 to 4; five item lines would be a complete block.
INSTANTIATE_TEST_SUITE_P(ItemLinesBeforeEnd, ClassBlockEndTest, testing::Range(0, 5));

TEST(ClassBlockTest, EndOfFileWhereDefinitionExpected) {
  TextFile file("");
  ArchiveReader reader(file.get(), 437);
  ClassRecord cls{};
  EXPECT_EQ(ReadClassRecord(reader, &cls), ReadResult::kFailed);
  AttrRecord attr{};
  // A second call, even of the other kind, meets the end again and does not fail in some new way.
  EXPECT_EQ(ReadAttrRecord(reader, &attr), ReadResult::kFailed);
}

// Every writer ends its lines, so a data line that stops at the end of the
// file was cut short and gives nothing; a marker that lost its line end
// carries no data and still ends its section.
TEST(ClassBlockTest, LastLineWithoutLineEndIsCutShortUnlessAMarker) {
  struct Case {
    const char* text;
    ReadResult status;
    const char* failureLine;
  };
  // "C,0,0" has all the fields it needs and the "E" line is a valid list, so only the missing line
  // end makes them fail. ReadLine itself accepts such a last line; the record functions add the
  // stricter rule.
  const Case cases[] = {
      {"C,0,0,\nA\nB\nC\nD\nE", ReadResult::kMalformed,
       " Unable to read data file; line <6>: line cut short: no line end"},
      {"C,0,0", ReadResult::kMalformed,
       " Unable to read data file; line <1>: line cut short: no line end"},
      {"[EOF]", ReadResult::kMarker, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextFile file(c.text);
    ArchiveReader reader(file.get(), 437);
    ClassRecord record{};
    const ReadResult status = ReadClassRecord(reader, &record);
    EXPECT_EQ(status, c.status);
    // A marker is no failure, so there is no line to compare.
    if (c.failureLine != nullptr) {
      EXPECT_EQ(reader.FailureLine(), c.failureLine);
    }
    EXPECT_TRUE(record.optionalAttrs.empty());
  }
}

TEST(AttrLineTest, LastLineWithoutLineEndIsCutShortUnlessAMarker) {
  TextFile cut("Locker Code,35,3,1,32,3,2a03");
  ArchiveReader cutReader(cut.get(), 437);
  AttrRecord record{};
  const ReadResult status = ReadAttrRecord(cutReader, &record);
  EXPECT_EQ(status, ReadResult::kMalformed);
  // The identifier is two digits short as well, but the missing line end is reported, which names
  // the real cause.
  EXPECT_EQ(cutReader.FailureLine(),
            " Unable to read data file; line <1>: line cut short: no line end");
  EXPECT_EQ(record.name[0], '\0');

  TextFile marker("[classes]");
  ArchiveReader markerReader(marker.get(), 437);
  record = AttrRecord{};
  EXPECT_EQ(ReadAttrRecord(markerReader, &record), ReadResult::kMarker);
}

// ---------------------------------------------------------------------------
// The worked example, with both kinds of line end

class WorkedExampleTest : public testing::TestWithParam<std::string_view> {};

TEST_P(WorkedExampleTest, ReadsEveryField) {
  // Both variants come from the same text, so every expected value below must hold for either line
  // end.
  TextFile file(WithLineEnds(kWorkedExample, GetParam()));
  ArchiveReader reader(file.get(), 437);
  // ASSERT and not EXPECT, because the reader would be in the wrong place for the checks that
  // follow.
  ASSERT_EQ(reader.ReadHeaderLine(), ReadResult::kRead);

  AttrRecord attr{};
  ASSERT_EQ(ReadAttrRecord(reader, &attr), ReadResult::kRead);
  EXPECT_STREQ(attr.name, "Locker Code");
  EXPECT_EQ(attr.info.flags, 35u);
  EXPECT_EQ(attr.info.syntax, 3u);
  EXPECT_EQ(attr.info.lower, 1u);
  EXPECT_EQ(attr.info.upper, 32u);
  EXPECT_EQ(attr.info.asn1Length, 3u);
  EXPECT_EQ(Hex(attr.info.asn1Bytes, kNdsMaxIdLength), "2a0304" + kZeroBytes.substr(6));

  AttrRecord marker{};
  EXPECT_EQ(ReadAttrRecord(reader, &marker), ReadResult::kMarker);

  ClassRecord cls{};
  ASSERT_EQ(ReadClassRecord(reader, &cls), ReadResult::kRead);
  EXPECT_STREQ(cls.name, "Equipment Locker");
  EXPECT_EQ(cls.info.flags, 2u);
  EXPECT_EQ(cls.info.asn1Length, 0u);
  EXPECT_EQ(Hex(cls.info.asn1Bytes, kNdsMaxIdLength), kZeroBytes);
  EXPECT_EQ(Names(cls.superClasses), "Asset");
  EXPECT_EQ(Names(cls.containmentClasses), "Site|Building");
  EXPECT_EQ(Names(cls.namingAttrs), "Locker Code");
  EXPECT_EQ(Names(cls.mandatoryAttrs), "Locker Code");
  EXPECT_TRUE(cls.optionalAttrs.empty());

  ClassRecord end{};
  EXPECT_EQ(ReadClassRecord(reader, &end), ReadResult::kMarker);
  // One header, one attribute, the "[Classes]" marker, a block of six lines and "[EOF]" make 10
  // lines, so nothing was skipped or read twice.
  EXPECT_EQ(reader.lineNumber(), 10);
}

INSTANTIATE_TEST_SUITE_P(LineEnds, WorkedExampleTest, testing::Values("\n", "\r\n"));

// ---------------------------------------------------------------------------
// Lines the format does not allow

struct MalformedCase {
  // Also becomes the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string_view label;
  // Owned, because the rows build it by joining strings.
  std::string text;  // the whole file
  std::string_view failure;
};

// Prints the label only, as the text of some rows is over a million characters long.
std::ostream& operator<<(std::ostream& out, const MalformedCase& c) { return out << c.label; }

class MalformedLineTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedLineTest, NamesLineAndFault) {
  EXPECT_EQ(ReadArchive(GetParam().text), GetParam().failure);
}

const std::string kName32(32, 'N');
const std::string kName33(33, 'N');
const std::string kHead = "[Attributes]\nA,0,0,0,0,0,\n";
const std::string kClasses = "[Classes]\nC,0,0,\n\n\n\n\n\n";
const std::string kTail = kClasses + "[EOF]\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedLineTest,
    testing::Values(
        MalformedCase{"WellFormed",
                      kHead + kName32 + ",0,0,0,0,0,\n" + kClasses + kName32 + ",0,0,\n" + kName32 +
                          "\n\n\n\n\n[EOF]\n",
                      "done"},
        MalformedCase{"AttrNameTooLong", kHead + kName33 + ",0,0,0,0,0,\n" + kTail,
                      " Unable to read data file; line <3>: name longer than 32 characters"},
        MalformedCase{"AttrIdLengthAbove32", kHead + "B,0,0,0,0,33," + kZeroBytes + "00\n" + kTail,
                      " Unable to read data file; line <3>: schema identifier length outside 0 "
                      "to 32"},
        MalformedCase{"AttrIdLengthNegative", kHead + "B,0,0,0,0,-1,\n" + kTail,
                      " Unable to read data file; line <3>: schema identifier length outside 0 "
                      "to 32"},
        MalformedCase{"AttrIdShort", kHead + "B,0,0,0,0,3,2a03\n" + kTail,
                      " Unable to read data file; line <3>: schema identifier needs 6 hex digits"},
        MalformedCase{"AttrIdMissing", kHead + "B,0,0,0,0,3,\n" + kTail,
                      " Unable to read data file; line <3>: schema identifier needs 6 hex digits"},
        MalformedCase{"AttrIdNotHex", kHead + "B,0,0,0,0,2,2g03\n" + kTail,
                      " Unable to read data file; line <3>: schema identifier needs 4 hex digits"},
        MalformedCase{"AttrTooFewFields", kHead + "B,0,0,0,0\n" + kTail,
                      " Unable to read data file; line <3>: attribute line has too few fields"},
        MalformedCase{"AttrOnlyCommas", kHead + ",,,\n" + kTail,
                      " Unable to read data file; line <3>: attribute line has too few fields"},
        MalformedCase{"AttrEmptyLine", kHead + "\n" + kTail,
                      " Unable to read data file; line <3>: empty line where a definition was "
                      "expected"},
        MalformedCase{"AttrNul", kHead + std::string("B,0,0\0,0,0,0,\n", 15) + kTail,
                      " Unable to read data file; line <3>: NUL byte in line"},
        MalformedCase{"AttrCarriageReturn", kHead + "B,0,0,0\r,0,0,\r\n" + kTail,
                      " Unable to read data file; line <3>: carriage return inside a line"},
        MalformedCase{"CarriageReturnLineEnds",
                      "[Attributes]\rA,0,0,0,0,0,\r[Classes]\rC,0,0,\r\r\r\r\r\r[EOF]\r",
                      " Unable to read data file; line <2>: carriage return inside a line"},
        MalformedCase{"NoClassesMarker", kHead, " Unable to read data file; errno = <0>"},
        MalformedCase{"NoEofMarker", kHead + kClasses, " Unable to read data file; errno = <0>"},
        MalformedCase{"ClassNameTooLong", kHead + "[Classes]\n" + kName33 + ",0,0,\n\n\n\n\n\n",
                      " Unable to read data file; line <4>: name longer than 32 characters"},
        MalformedCase{"ClassTooFewFields", kHead + "[Classes]\nC,0\n\n\n\n\n\n[EOF]\n",
                      " Unable to read data file; line <4>: class line has too few fields"},
        MalformedCase{"ClassIdLengthAbove32", kHead + "[Classes]\nC,0,40,\n\n\n\n\n\n[EOF]\n",
                      " Unable to read data file; line <4>: schema identifier length outside 0 "
                      "to 32"},
        MalformedCase{"ClassIdShort", kHead + "[Classes]\nC,0,2,2a\n\n\n\n\n\n[EOF]\n",
                      " Unable to read data file; line <4>: schema identifier needs 4 hex digits"},
        MalformedCase{"ClassEmptyLine", kHead + kClasses + "\n[EOF]\n",
                      " Unable to read data file; line <10>: empty line where a definition was "
                      "expected"},
        MalformedCase{"ItemNameTooLong",
                      kHead + "[Classes]\nC,0,0,\nTop\nA," + kName33 + "\n\n\n\n[EOF]\n",
                      " Unable to read data file; line <6>: name longer than 32 characters"},
        MalformedCase{"ItemNul",
                      kHead + "[Classes]\nC,0,0,\n\n\n\n" + std::string("A\0B\n", 4) + "\n[EOF]\n",
                      " Unable to read data file; line <8>: NUL byte in line"},
        MalformedCase{"HeaderNotTheMarker", "A,0,0,0,0,0,\n" + kTail,
                      " Unable to read data file; line <1>: first line is not the [Attributes] "
                      "marker"},
        MalformedCase{"AttrNameEscape", kHead + "Locker\x1b[2JCode,0,0,0,0,0,\n" + kTail,
                      " Unable to read data file; line <3>: control character in name"},
        MalformedCase{"AttrNameTab", kHead + "Locker\tCode,0,0,0,0,0,\n" + kTail,
                      " Unable to read data file; line <3>: control character in name"},
        MalformedCase{"AttrNameDelete", kHead + "Locker\x7f,0,0,0,0,0,\n" + kTail,
                      " Unable to read data file; line <3>: control character in name"},
        MalformedCase{"AttrNumberNotANumber", kHead + "B,0,3x,0,0,0,\n" + kTail,
                      " Unable to read data file; line <3>: syntax is not a number from "
                      "-2147483648 to 4294967295"},
        MalformedCase{"ClassNameBell", kHead + "[Classes]\nC\a,0,0,\n\n\n\n\n\n[EOF]\n",
                      " Unable to read data file; line <4>: control character in name"},
        MalformedCase{"ItemNameEscape",
                      kHead + "[Classes]\nC,0,0,\nTop\n\n\n\nA,\x1b]0;x\x07\n[EOF]\n",
                      " Unable to read data file; line <9>: control character in name"},
        MalformedCase{"ItemNameUnitSeparator", kHead + "[Classes]\nC,0,0,\n\x1f\n\n\n\n\n[EOF]\n",
                      " Unable to read data file; line <5>: control character in name"},
        MalformedCase{"HighBytesAreLetters",
                      kHead + "\x90tage,0,0,0,0,0,\n[Classes]\nC,0,0,\n\x80\xff\n\n\n\n\n[EOF]\n",
                      "done"},
        MalformedCase{"ItemLineTooLong",
                      kHead + "[Classes]\nC,0,0,\nTop\n" + std::string(kMaxLineLength + 1, 'a') +
                          "\n\n\n\n[EOF]\n",
                      " Unable to read data file; line <6>: line longer than 1048576 characters"},
        MalformedCase{"AttrLineTooLong",
                      kHead + "B,0,0,0,0,0," + std::string(kMaxLineLength, ',') + "\n" + kTail,
                      " Unable to read data file; line <3>: line longer than 1048576 characters"},
        MalformedCase{"BlockCutShortBeforeEof", kHead + "[Classes]\nC,0,0,\nTop\n[EOF]\n",
                      " Unable to read data file; errno = <0>"}),
    [](const testing::TestParamInfo<MalformedCase>& info) {
      return std::string(info.param.label);
    });

// Looks at the whole object and not at chosen fields, so a single stray byte written anywhere in
// it is found, also in a field added later.
template <typename T>
bool AllBytesZero(const T& block) {
  static const T zero{};
  return std::memcmp(&block, &zero, sizeof(T)) == 0;
}

// Nothing of a malformed definition line reaches the record.
TEST(MalformedRecordTest, DefinitionLineLeavesRecordEmpty) {
  // The three lines fail at different points: four hex digits where six are needed, a length above
  // 32, and a name of 33 characters. In the first one the name and the numbers are all good, and
  // still none of them may be stored.
  for (const std::string& text : {std::string("B,35,3,1,32,3,2a03\n"),
                                  std::string("B,35,3,1,32,33,\n"), kName33 + ",35,3,1,32,0,\n"}) {
    SCOPED_TRACE(text);
    TextFile file(text);
    ArchiveReader reader(file.get(), 437);
    AttrRecord record{};
    EXPECT_EQ(ReadAttrRecord(reader, &record), ReadResult::kMalformed);
    EXPECT_TRUE(AllBytesZero(record));
  }
  // The name and flags are good and only the hex digits are bad. The item line "A" must not be
  // read into the record after that, so superClasses stays empty.
  TextFile file("C,2,1,zz\nA\n\n\n\n\n");
  ArchiveReader reader(file.get(), 437);
  ClassRecord record{};
  EXPECT_EQ(ReadClassRecord(reader, &record), ReadResult::kMalformed);
  EXPECT_STREQ(record.name, "");
  // Only the info part is compared byte by byte; the name and a list are checked in their own
  // ways.
  EXPECT_TRUE(AllBytesZero(record.info));
  EXPECT_TRUE(record.superClasses.empty());
}

// A malformed item line adds none of its names; the lists before it stay.
TEST(MalformedRecordTest, ItemLineKeepsEarlierLists) {
  // The third item line holds a good name, "CN", before the one of 33 characters. Its list must
  // stay empty, which shows that the whole line is checked before a name is added.
  TextFile file("C,2,0,\nTop\nSite\nCN," + kName33 + "\n\n\n");
  ArchiveReader reader(file.get(), 437);
  ClassRecord record{};
  EXPECT_EQ(ReadClassRecord(reader, &record), ReadResult::kMalformed);
  EXPECT_STREQ(record.name, "C");
  EXPECT_EQ(Names(record.superClasses), "Top");
  EXPECT_EQ(Names(record.containmentClasses), "Site");
  EXPECT_TRUE(record.namingAttrs.empty());
  EXPECT_TRUE(record.mandatoryAttrs.empty());
  EXPECT_EQ(reader.lineNumber(), 4);
}

}  // namespace
