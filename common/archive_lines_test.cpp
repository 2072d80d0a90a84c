#include "common/archive_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace archive {
namespace {

struct NumberCase {
  std::uint32_t value;
  const char* text;
};

TEST(NumberFieldTest, WritesSigned32BitDecimal) {
  const NumberCase cases[] = {
      {0u, "0"},
      {4u, "4"},
      {35u, "35"},
      {2147483647u, "2147483647"},
      {2147483648u, "-2147483648"},
      {4294967294u, "-2"},
      {4294967295u, "-1"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(NumberField(c.value), c.text) << c.value;
  }
}

TEST(IdentifierTextTest, EmptyForLengthZero) {
  const std::uint8_t bytes[kNdsMaxIdLength] = {0x2A};
  EXPECT_EQ(IdentifierText(0, bytes), "");
}

TEST(IdentifierTextTest, TwoLowerCaseDigitsPerByteWithLeadingZero) {
  const std::uint8_t bytes[kNdsMaxIdLength] = {0x00, 0x0A, 0x0F, 0x10, 0x2A, 0xAB, 0xFF};
  EXPECT_EQ(IdentifierText(7, bytes), "000a0f102aabff");
}

TEST(IdentifierTextTest, FullLengthOf32Bytes) {
  std::uint8_t bytes[kNdsMaxIdLength];
  for (std::size_t i = 0; i < kNdsMaxIdLength; ++i) bytes[i] = static_cast<std::uint8_t>(i * 8);
  EXPECT_EQ(IdentifierText(32, bytes),
            "0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8");
}

TEST(IdentifierTextTest, LengthAbove32ReadsNoFurtherThanTheIdentifierArea) {
  std::uint8_t bytes[kNdsMaxIdLength];
  std::memset(bytes, 0x01, sizeof bytes);
  std::string expected;
  for (std::size_t i = 0; i < kNdsMaxIdLength; ++i) expected += "01";
  EXPECT_EQ(IdentifierText(40, bytes), expected);
}

TEST(FitsArchiveTest, RefusesOnlyCommaAndLineEnds) {
  const struct {
    const char* name;
    bool fits;
  } cases[] = {
      {"Locker Code", true}, {" Padded ", true}, {"100%s", true},      {"[EOF]", true},
      {"Code,Key", false},   {",", false},       {"Line\nEnd", false}, {"Ends\r", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FitsArchive(c.name), c.fits) << c.name;
  }
}

TEST(AttrLineTest, FieldsInOrderWithIdentifier) {
  NdsAttrInfo info{};
  info.flags = 35;
  info.syntax = 3;
  info.lower = 1;
  info.upper = 32;
  info.asn1Length = 3;
  info.asn1Bytes[0] = 0x2A;
  info.asn1Bytes[1] = 0x03;
  info.asn1Bytes[2] = 0x04;
  EXPECT_EQ(AttrLine("Locker Code", info), "Locker Code,35,3,1,32,3,2a0304");
}

TEST(AttrLineTest, NoIdentifierEndsInCommaAndLargeBoundsAreNegative) {
  NdsAttrInfo info{};
  info.flags = 4;
  info.syntax = 9;
  info.lower = 0;
  info.upper = 4294967295u;
  info.asn1Bytes[0] = 0x55;  // beyond the length: not written
  EXPECT_EQ(AttrLine("Unbounded", info), "Unbounded,4,9,0,-1,0,");
}

TEST(ClassLineTest, FieldsInOrder) {
  NdsClassInfo info{};
  info.flags = 2;
  EXPECT_EQ(ClassLine("Equipment Locker", info), "Equipment Locker,2,0,");
  info.flags = 4294967295u;
  info.asn1Length = 2;
  info.asn1Bytes[0] = 0x06;
  info.asn1Bytes[1] = 0xC1;
  EXPECT_EQ(ClassLine("Site", info), "Site,-1,2,06c1");
}

TEST(ItemLineTest, JoinsNamesWithCommasOnly) {
  const struct {
    std::vector<std::string> names;
    const char* line;
  } cases[] = {
      {{}, ""},
      {{"Asset"}, "Asset"},
      {{"Site", "Building"}, "Site,Building"},
      {{"A b", " C", "D "}, "A b, C,D "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ItemLine(c.names), c.line);
    std::string appended;
    for (const std::string& name : c.names) AppendItem(&appended, name);
    EXPECT_EQ(appended, c.line);
  }
}

// A stream that takes at most `room` bytes and fails the write that meets the
// limit, and every later one, with ENOSPC, like a full disk; it keeps what it took.
struct LimitedSink {
  std::size_t room;
  std::string taken;
  int writeCalls = 0;
};

ssize_t LimitedWrite(void* cookie, const char* data, size_t size) {
  auto* sink = static_cast<LimitedSink*>(cookie);
  ++sink->writeCalls;
  const std::size_t n = std::min(size, sink->room - sink->taken.size());
  sink->taken.append(data, n);
  if (n < size) errno = ENOSPC;  // what the system's write loop meets after a short write
  return n == 0 ? -1 : static_cast<ssize_t>(n);
}

std::FILE* OpenLimited(LimitedSink* sink) {
  cookie_io_functions_t io{};
  io.write = LimitedWrite;
  std::FILE* file = fopencookie(sink, "w", io);
  if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

TEST(DataWriterTest, EveryLineEndsInCrLf) {
  LimitedSink sink{1000, {}};
  std::FILE* file = OpenLimited(&sink);
  ASSERT_NE(file, nullptr);
  DataWriter writer(file);
  EXPECT_TRUE(writer.WriteLine(kClassesMarker));
  EXPECT_TRUE(writer.WriteLine(""));
  EXPECT_TRUE(writer.WriteLine(kEndMarker));
  EXPECT_TRUE(writer.Flush());
  EXPECT_FALSE(writer.failed());
  EXPECT_EQ(writer.error(), 0);
  std::fclose(file);
  EXPECT_EQ(sink.taken, "[Classes]\r\n\r\n[EOF]\r\n");
}

TEST(DataWriterTest, FirstFailureIsKeptAndNothingIsWrittenAfterIt) {
  LimitedSink sink{16, {}};
  std::FILE* file = OpenLimited(&sink);
  ASSERT_NE(file, nullptr);
  DataWriter writer(file);
  EXPECT_TRUE(writer.WriteLine(kAttributesMarker));
  EXPECT_FALSE(writer.WriteLine("Locker Code,35,3,1,32,3,2a0304"));
  EXPECT_TRUE(writer.failed());
  EXPECT_EQ(writer.error(), ENOSPC);
  const int callsAtFailure = sink.writeCalls;
  EXPECT_FALSE(writer.WriteLine(kEndMarker));
  EXPECT_FALSE(writer.Flush());
  EXPECT_EQ(sink.writeCalls, callsAtFailure);
  EXPECT_EQ(writer.error(), ENOSPC);
  std::fclose(file);
  EXPECT_EQ(sink.taken, "[Attributes]\r\nLo");
}

// Room for the line and its CR but not its LF: the write fails inside the
// line end, and the writer says so, whatever the line's length.
TEST(DataWriterTest, WriteFailingInsideTheLineEndIsAFailure) {
  for (const std::string line : {"", "Locker Code,35,3,1,32,3,2a0304"}) {
    SCOPED_TRACE("line \"" + line + "\"");
    const std::string first = std::string(kAttributesMarker) + "\r\n";
    LimitedSink sink{first.size() + line.size() + 1, {}};
    std::FILE* file = OpenLimited(&sink);
    ASSERT_NE(file, nullptr);
    DataWriter writer(file);
    EXPECT_TRUE(writer.WriteLine(kAttributesMarker));
    EXPECT_FALSE(writer.WriteLine(line));
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(writer.error(), ENOSPC);
    EXPECT_FALSE(writer.Flush());
    std::fclose(file);
    EXPECT_EQ(sink.taken, first + line + "\r");
  }
}

TEST(DataWriterTest, FailureFoundOnlyByTheFlushIsReported) {
  std::FILE* file = std::fopen("/dev/full", "w");
  ASSERT_NE(file, nullptr);
  DataWriter writer(file);
  EXPECT_TRUE(writer.WriteLine(kAttributesMarker));  // still in the stream's buffer
  EXPECT_FALSE(writer.Flush());
  EXPECT_EQ(writer.error(), ENOSPC);
  std::fclose(file);
}

TEST(DataWriterTest, NullFileFailsEveryWrite) {
  DataWriter writer(nullptr);
  EXPECT_FALSE(writer.WriteLine(kAttributesMarker));
  EXPECT_FALSE(writer.Flush());
  EXPECT_EQ(writer.error(), EBADF);
}

}  // namespace
}  // namespace archive
