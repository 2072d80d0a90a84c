#include "client/results.h"

#include <algorithm>

namespace nds {

namespace {

constexpr std::size_t kEntryHeader = 4;  // entry length

void WriteIdentifier(const std::vector<std::uint8_t>& asn1, ByteWriter* writer) {
  std::uint8_t field[kIdentifierField] = {};
  const std::size_t n = std::min(asn1.size(), kIdentifierField);
  std::copy_n(asn1.begin(), n, field);
  writer->U32(static_cast<std::uint32_t>(n));
  writer->Raw(field, sizeof(field));
}

}  // namespace

std::size_t EntrySize(const AttrDef& def, std::uint32_t infoType) {
  std::size_t size = kEntryHeader + EncodedNameSize(def.name);
  if (infoType == kInfoFull) size += 5 * 4 + kIdentifierField;
  return size;
}

std::size_t EntrySize(const ClassDef& def, std::uint32_t infoType) {
  std::size_t size = kEntryHeader + EncodedNameSize(def.name);
  if (infoType != kInfoFull) return size;
  size += 2 * 4 + kIdentifierField;
  for (const auto& list : def.items) {
    size += 4;
    for (const std::string& item : list) size += EncodedNameSize(item);
  }
  return size;
}

void WriteEntry(const AttrDef& def, std::uint32_t infoType, ByteWriter* writer) {
  writer->U32(static_cast<std::uint32_t>(EntrySize(def, infoType)));
  writer->Name(def.name);
  if (infoType != kInfoFull) return;
  writer->U32(def.flags);
  writer->U32(def.syntax);
  writer->U32(def.lower);
  writer->U32(def.upper);
  WriteIdentifier(def.asn1, writer);
}

void WriteEntry(const ClassDef& def, std::uint32_t infoType, ByteWriter* writer) {
  writer->U32(static_cast<std::uint32_t>(EntrySize(def, infoType)));
  writer->Name(def.name);
  if (infoType != kInfoFull) return;
  writer->U32(def.flags);
  WriteIdentifier(def.asn1, writer);
  for (const auto& list : def.items) {
    writer->U32(static_cast<std::uint32_t>(list.size()));
    for (const std::string& item : list) writer->Name(item);
  }
}

}  // namespace nds
