// Definitions as a schema read packs them into a result buffer (the layout
// is in client/buffer_bytes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "client/buffer_bytes.h"
#include "client/directory.h"
#include "client/schema.h"

namespace nds {

inline constexpr std::size_t kResultHeader = 12;  // kind, info type, count

// Appends the definition's entry in a result of infoType and returns the
// bytes it took.
std::size_t WriteEntry(const AttrDef& def, std::uint32_t infoType, ByteWriter* writer);
std::size_t WriteEntry(const SchemaClass& def, std::uint32_t infoType, ByteWriter* writer);

// Bytes the definition's entry takes in a result of infoType: what
// WriteEntry returns, counted without writing.
std::size_t EntrySize(const AttrDef& def, std::uint32_t infoType);
std::size_t EntrySize(const SchemaClass& def, std::uint32_t infoType);

}  // namespace nds
