// Names inside buffers: every stored text comes back byte for byte, in the
// room EncodedNameSize says.
#include "client/buffer_bytes.h"

#include <gtest/gtest.h>

namespace nds {
namespace {

TEST(BufferEncodingTest, NamesRoundTripInTheRoomTheyAreSaidToTake) {
  struct Case {
    const char* what;
    std::string utf8;
    std::size_t size;  // 4-byte length, UTF-16 units and terminator, padding to 4
  };
  const Case cases[] = {
      {"empty", "", 8},
      {"ASCII", "Locker Code", 4 + 24},
      {"two-byte letters", "B\u00FCcherei", 4 + 20},
      {"three-byte letters", "\u540D\u524D", 4 + 8},
      {"outside the basic plane", "\U0001D11Ex", 4 + 8},
      {"bytes that are not UTF-8", "a\xFF\xFE", 4 + 8},
      {"encoded surrogate", "\xED\xA0\x80", 4 + 8},
      {"cut sequence", "ab\xC3", 4 + 8},
      {"overlong slash", "\xC0\xAF", 4 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes;
    ByteWriter writer(&bytes, 4096);
    writer.Name(c.utf8);
    // A marker right after the name: it reads back whole only if Name moved the reader past the
    // padding too.
    writer.U32(0x12345678);
    EXPECT_EQ(EncodedNameSize(c.utf8), c.size);
    ASSERT_EQ(bytes.size(), c.size + 4);
    ByteReader reader(bytes, 0);
    std::string back;
    ASSERT_TRUE(reader.Name(&back));
    EXPECT_EQ(back, c.utf8);
    std::uint32_t after = 0;
    ASSERT_TRUE(reader.U32(&after));
    EXPECT_EQ(after, 0x12345678u);
  }
}

TEST(BufferEncodingTest, ReaderRefusesWhatRunsPastTheEnd) {
  std::vector<std::uint8_t> bytes;
  ByteWriter(&bytes, 4096).Name("Locker Code");
  std::string name;
  // Cuts below 4 lose part of the length field; longer ones leave fewer than the 24 bytes that
  // length announces.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    const std::vector<std::uint8_t> shorter(bytes.begin(), bytes.begin() + cut);
    ByteReader reader(shorter, 0);
    EXPECT_FALSE(reader.Name(&name)) << cut;
  }
}

}  // namespace
}  // namespace nds
