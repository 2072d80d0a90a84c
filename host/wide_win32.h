// UTF-8 paths and texts to the host's UTF-16 and back, and a Win32 error as
// an errno value: what the Win32 side of the platform layer shares.
#pragma once

#include <string>
#include <string_view>

namespace host::win32 {

// The UTF-16 form of utf8; bytes that are not UTF-8 become U+FFFD.
std::wstring Widen(std::string_view utf8);
// The UTF-8 form of wide; an unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view wide);
// The errno value nearest to the Win32 error code (EIO when none is).
int ErrnoOf(unsigned long error);
// ErrnoOf(GetLastError()), also stored in errno.
int LastErrno();

}  // namespace host::win32
