/*
 * Empties buffers and keeps the map that owns the live ones, keyed by address, so erasing an entry
 * frees its buffer.
 */
#include "client/buffer.h"

void NdsBuffer::Reset() {
  verb = 0;
  bytes.clear();
  groupsBegun = 0;
  groupAt = 0;
  cursor = nds::ResultCursor{};
}

namespace nds {

NdsBuffer* BufferRegistry::Add(std::uint32_t number, std::size_t size) {
  auto made = std::make_unique<NdsBuffer>();
  made->number = number;
  made->size = size;
  // Taken before the move below leaves made null; it serves as key and result.
  NdsBuffer* buffer = made.get();
  live_.emplace(buffer, std::move(made));
  return buffer;
}

NdsBuffer* BufferRegistry::Find(const NdsBuffer* buffer) const {
  const auto found = live_.find(buffer);
  return found == live_.end() ? nullptr : found->second.get();
}

bool BufferRegistry::Release(const NdsBuffer* buffer) { return live_.erase(buffer) == 1; }

}  // namespace nds
