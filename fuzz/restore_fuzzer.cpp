// libFuzzer entry: every input is an archive restored into a fresh tree.
#include <cstddef>
#include <cstdint>

#include "fuzz/restore_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::RestoreArchiveBytesChecked(data, size);
  return 0;
}
