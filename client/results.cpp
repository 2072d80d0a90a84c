#include "client/results.h"

#include <algorithm>

namespace nds {

namespace {

// Writes the true length, then a field of fixed width padded with zeros; bytes beyond
// kIdentifierField are cut off.
void WriteIdentifier(const std::vector<std::uint8_t>& asn1, ByteWriter* writer) {
  std::uint8_t field[kIdentifierField] = {};
  const std::size_t n = std::min(asn1.size(), kIdentifierField);
  std::copy_n(asn1.begin(), n, field);
  writer->U32(static_cast<std::uint32_t>(n));
  writer->Raw(field, sizeof(field));
}

constexpr std::size_t kFieldBytes = 4;                                    // a u32
constexpr std::size_t kIdentifierBytes = kFieldBytes + kIdentifierField;  // its length and room

}  // namespace

std::size_t EntrySize(const AttrDef& def, std::uint32_t infoType) {
  std::size_t size = kFieldBytes + EncodedNameSize(def.name);
  if (infoType == kInfoFull) size += 4 * kFieldBytes + kIdentifierBytes;
  return size;
}

std::size_t EntrySize(const SchemaClass& def, std::uint32_t infoType) {
  std::size_t size = kFieldBytes + EncodedNameSize(def.name);
  if (infoType != kInfoFull) return size;
  size += kFieldBytes + kIdentifierBytes;
  for (std::size_t list = 0; list < kItemListCount; ++list) {
    const auto which = static_cast<ItemList>(list);
    const std::size_t count = def.ItemCount(which);
    size += kFieldBytes;
    for (std::size_t i = 0; i < count; ++i) size += EncodedNameSize(def.Item(which, i));
  }
  return size;
}

// Room is not checked here: EntrySize measures entries by writing them through a writer of limit
// 0.
std::size_t WriteEntry(const AttrDef& def, std::uint32_t infoType, ByteWriter* writer) {
  const std::size_t start = writer->size();
  writer->U32(0);  // the entry's length, set at the end
  writer->Name(def.name);
  if (infoType == kInfoFull) {
    writer->U32(def.flags);
    writer->U32(def.syntax);
    writer->U32(def.lower);
    writer->U32(def.upper);
    WriteIdentifier(def.asn1, writer);
  }
  return writer->PatchLength(start);
}

std::size_t WriteEntry(const SchemaClass& def, std::uint32_t infoType, ByteWriter* writer) {
  const std::size_t start = writer->size();
  writer->U32(0);
  writer->Name(def.name);
  if (infoType == kInfoFull) {
    writer->U32(def.flags);
    WriteIdentifier(def.asn1, writer);
    // Empty lists still write their zero count, so a reader can tell the lists apart by position.
    for (std::size_t list = 0; list < kItemListCount; ++list) {
      const auto which = static_cast<ItemList>(list);
      const std::size_t count = def.ItemCount(which);
      writer->U32(static_cast<std::uint32_t>(count));
      for (std::size_t i = 0; i < count; ++i) writer->Name(def.Item(which, i));
    }
  }
  return writer->PatchLength(start);
}

}  // namespace nds
