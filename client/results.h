// Definitions as a schema read packs them into a result buffer (the layout
// is in client/buffer_bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/buffer_bytes.h"
#include "client/directory.h"

namespace nds {

inline constexpr std::size_t kResultHeader = 12;  // kind, info type, count

// Bytes the definition's entry takes in a result of infoType.
std::size_t EntrySize(const AttrDef& def, std::uint32_t infoType);
std::size_t EntrySize(const ClassDef& def, std::uint32_t infoType);

// Appends the definition's entry; the caller has checked that it fits.
void WriteEntry(const AttrDef& def, std::uint32_t infoType, ByteWriter* writer);
void WriteEntry(const ClassDef& def, std::uint32_t infoType, ByteWriter* writer);

}  // namespace nds
