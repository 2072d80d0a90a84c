// The live buffers of a process and the released ones kept for reuse.
//
// A caller may hand any pointer to a client call, so a buffer is found by its
// address alone, never by reading through the pointer: the live buffers are
// kept sorted by address and searched by halving. A program holds a handful
// at a time, so adding and releasing cost no allocation once the spares and
// the vector have their room.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "client/buffer.h"

namespace nds {

class BufferRegistry {
 public:
  // A new live buffer of size bytes, numbered number; a spare's memory is reused.
  NdsBuffer* Add(std::uint32_t number, std::size_t size);
  // The live buffer at buffer, or null for a null, unknown or released one.
  NdsBuffer* Find(const NdsBuffer* buffer) const;
  // Ends a live buffer; false when buffer is not live.
  bool Release(const NdsBuffer* buffer);
  std::size_t size() const { return live_.size(); }

 private:
  std::vector<std::unique_ptr<NdsBuffer>>::const_iterator Position(const NdsBuffer* buffer) const;

  std::vector<std::unique_ptr<NdsBuffer>> live_;   // sorted by address
  std::vector<std::unique_ptr<NdsBuffer>> spare_;  // released, none live
};

}  // namespace nds
