// The host's process as the programs use it: their own path, the signals
// that must not end a run midway, the tests' kill, and random bytes.
// process_posix.cpp and process_win32.cpp implement it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace host {

// The full path of the running program, of any length (UTF-8 on Windows, as
// the host gives it: C:\TOOLS\SCHARCH.EXE). nullopt with errno set on failure.
std::optional<std::string> ProgramPath();

// Makes what a host would otherwise end the process for show as a failed
// write instead: a closed console pipe (SIGPIPE), a file-size limit (SIGXFSZ).
// Nothing to do on a host without them.
void IgnoreWriteSignals();

// Ends the process at once, as a power cut would: nothing is flushed, no
// handler runs. On POSIX by SIGKILL; on Windows with exit status kKilledStatus.
[[noreturn]] void KillNow();
inline constexpr unsigned kKilledStatus = 137;  // what a shell shows for SIGKILL

// Fills size bytes at bytes with random bytes of the host's own source.
void RandomBytes(void* bytes, std::size_t size);

}  // namespace host
