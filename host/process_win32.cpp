#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <cerrno>
#include <cstdlib>

#include "host/process.h"
#include "host/wide_win32.h"

namespace host {

std::optional<std::string> ProgramPath() {
  std::wstring path(256, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      win32::LastErrno();
      return std::nullopt;
    }
    if (length < path.size()) {
      path.resize(length);
      return win32::Narrow(path);
    }
    path.resize(path.size() * 2);  // cut: try again with more room
  }
}

// A write to a closed pipe or past a limit fails with an error here; no
// signal ends the process.
void IgnoreWriteSignals() {}

void KillNow() {
  TerminateProcess(GetCurrentProcess(), kKilledStatus);
  std::abort();  // TerminateProcess of the process itself does not return
}

void RandomBytes(void* bytes, std::size_t size) {
  while (BCryptGenRandom(nullptr, static_cast<PUCHAR>(bytes), static_cast<ULONG>(size),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
  }
}

}  // namespace host
