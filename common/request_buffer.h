// A request or result buffer from NWDSAllocBuf, owned: released when the
// handle goes, or earlier by Release(). Shared by both programs' stages.
#pragma once

#include "common/nwclient.h"
#include "common/run_context.h"

class BufferHandle {
 public:
  BufferHandle() = default;
  BufferHandle(const BufferHandle&) = delete;
  BufferHandle& operator=(const BufferHandle&) = delete;
  ~BufferHandle() { Release(); }

  // Allocates a buffer of kNdsBufferSize bytes. Returns the client's status;
  // on failure the handle stays empty. The caller reports the failure.
  NdsStatus Allocate() { return NWDSAllocBuf(kNdsBufferSize, &buffer_); }

  NdsBuffer* get() const { return buffer_; }

  // Releases the buffer if one is held; the release's result is of no use to
  // the caller, since the buffer is gone either way.
  void Release() {
    if (buffer_ != nullptr) NWDSReleaseBuf(buffer_);
    buffer_ = nullptr;
  }

 private:
  NdsBuffer* buffer_ = nullptr;
};

// Allocates the handle's buffer; a failure is logged under the call's name.
inline NdsStatus AllocateLogged(const RunContext& run, BufferHandle& buffer) {
  return run.Reported("NWDSAllocBuf", buffer.Allocate());
}
