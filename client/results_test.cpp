// A definition's entry in a result: EntrySize counts, without writing, the
// bytes that WriteEntry writes, for every kind of name the encoding treats
// apart, so that a portion sized first holds exactly what is packed into it.
#include "client/results.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/nwclient.h"

namespace nds {
namespace {

struct NameCase {
  const char* label;
  std::string name;
};

const NameCase kNames[] = {
    {"Ascii", "Asset"},
    {"TwoByteCharacters", "Geb\xC3\xA4ude \xC3\xBC"},
    {"OutsideTheBasicPlane", "\xF0\x9F\x98\x80 x"},
    {"ByteThatIsNoUtf8",
     "a\xFF"
     "b"},
    {"OneCharacter", "Z"},
};

template <typename Def>
void ExpectSizeOfWhatIsWritten(const Def& def, const std::string& label) {
  for (const std::uint32_t infoType : {kInfoNames, kInfoFull}) {
    std::vector<std::uint8_t> bytes;
    ByteWriter writer(&bytes, kNdsBufferSize);
    const std::size_t written = WriteEntry(def, infoType, &writer);
    EXPECT_EQ(bytes.size(), written) << label << " info " << infoType;
    EXPECT_EQ(EntrySize(def, infoType), written) << label << " info " << infoType;
  }
}

TEST(EntrySizeTest, AttributeEntryIsTheSizeWriteEntryWrites) {
  for (const NameCase& c : kNames) {
    AttrDef def;
    def.name = c.name;
    def.asn1 = {0x2a, 0x03};
    ExpectSizeOfWhatIsWritten(def, c.label);
  }
}

TEST(EntrySizeTest, ClassEntryIsTheSizeWriteEntryWrites) {
  for (const NameCase& c : kNames) {
    ClassDef def;
    def.name = c.name;
    // Lists empty, of one item and of several, each kind of name among them.
    def.items[0] = {"Top"};
    def.items[2] = {c.name, "cn", c.name};
    def.items[4] = {"\xF0\x9F\x98\x80", "Geb\xC3\xA4ude", "a\xFF"};
    ExpectSizeOfWhatIsWritten(SchemaClass::From(def), c.label);
  }
}

}  // namespace
}  // namespace nds
