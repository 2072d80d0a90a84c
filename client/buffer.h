// A request or result buffer as the client holds it, and the live buffers of
// a process. The bytes are in the encoding of client/buffer_bytes.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/buffer_bytes.h"
#include "common/nwclient.h"

namespace nds {

// Where the gets stand in a result.
struct ResultCursor {
  bool holds = false;      // a read filled the buffer
  std::uint32_t kind = 0;  // kResultAttrs or kResultClasses
  std::uint32_t infoType = 0;
  std::uint32_t count = 0;  // definitions in the portion
  bool countRead = false;
  std::uint32_t defsLeft = 0;
  std::size_t pos = 0;       // next byte to read
  bool inClass = false;      // a class with item lists was taken
  std::size_t entryEnd = 0;  // end of the current class entry
  std::uint32_t listsLeft = 0;
  std::uint32_t namesLeft = 0;
  bool listOpen = false;  // its count read, names may follow
  std::string name;       // the last name a get took out, its memory kept for the next
};

}  // namespace nds

struct NdsBuffer {
  std::uint32_t number = 0;  // allocation order in this process, from 1 (the trace's #N)
  std::size_t size = 0;      // bytes it may hold
  std::uint32_t verb = 0;    // bound verb; 0 when unbound or holding a result
  std::vector<std::uint8_t> bytes;
  std::uint32_t groupsBegun = 0;  // verb 14
  std::size_t groupAt = 0;        // offset of the current group's name count
  nds::ResultCursor cursor;

  // Empties the buffer and unbinds it; its number and size stay.
  void Reset();
};

namespace nds {

// The live buffers of a process. A caller may hand any pointer to a client
// call, so a buffer is found by its address alone, never by reading through
// the pointer.
class BufferRegistry {
 public:
  // A new live buffer of size bytes, numbered number.
  NdsBuffer* Add(std::uint32_t number, std::size_t size);
  // The live buffer at buffer, or null for a null, unknown or released one.
  NdsBuffer* Find(const NdsBuffer* buffer) const;
  // Ends a live buffer; false when buffer is not live.
  bool Release(const NdsBuffer* buffer);
  std::size_t size() const { return live_.size(); }

 private:
  std::unordered_map<const NdsBuffer*, std::unique_ptr<NdsBuffer>> live_;
};

}  // namespace nds
