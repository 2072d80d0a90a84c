#include "client/buffer_registry.h"

#include <algorithm>
#include <functional>

namespace nds {

namespace {

constexpr std::size_t kSpareBuffers = 8;  // released buffers kept for reuse

// std::less gives a total order over unrelated addresses, which < does not promise.
bool Before(const std::unique_ptr<NdsBuffer>& held, const NdsBuffer* buffer) {
  return std::less<const NdsBuffer*>{}(held.get(), buffer);
}

}  // namespace

std::vector<std::unique_ptr<NdsBuffer>>::const_iterator BufferRegistry::Position(
    const NdsBuffer* buffer) const {
  // The few buffers a program holds at a time are quicker walked than halved.
  constexpr std::size_t kWalked = 8;
  if (live_.size() > kWalked) return std::lower_bound(live_.begin(), live_.end(), buffer, Before);
  auto it = live_.begin();
  while (it != live_.end() && Before(*it, buffer)) ++it;
  return it;
}

NdsBuffer* BufferRegistry::Add(std::uint32_t number, std::size_t size) {
  std::unique_ptr<NdsBuffer> made;
  if (spare_.empty()) {
    made = std::make_unique<NdsBuffer>();
  } else {
    // Emptied field by field, so the bytes keep their memory.
    made = std::move(spare_.back());
    spare_.pop_back();
    made->verb = 0;
    made->bytes.clear();
    made->groupsBegun = 0;
    made->groupAt = 0;
    made->cursor = ResultCursor{};
  }
  made->number = number;
  made->size = size;
  made->bytes.reserve(size);
  NdsBuffer* buffer = made.get();
  live_.insert(Position(buffer), std::move(made));
  return buffer;
}

NdsBuffer* BufferRegistry::Find(const NdsBuffer* buffer) const {
  if (buffer == nullptr) return nullptr;
  const auto it = Position(buffer);
  return it != live_.end() && it->get() == buffer ? it->get() : nullptr;
}

bool BufferRegistry::Release(const NdsBuffer* buffer) {
  if (buffer == nullptr) return false;
  const auto it = live_.begin() + (Position(buffer) - live_.cbegin());
  if (it == live_.end() || it->get() != buffer) return false;
  if (spare_.size() < kSpareBuffers) spare_.push_back(std::move(*it));
  live_.erase(it);
  return true;
}

}  // namespace nds
