/*
 * Implements the process services with Linux calls; the program path and the random bytes both
 * come from loops, since one call may deliver only part.
 */
#include <sys/random.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "host/process.h"

namespace host {

std::optional<std::string> ProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return std::nullopt;
    // readlink cuts without an error, so 256 bytes in a buffer of 256 may be incomplete; only a
    // shorter result is known to be whole.
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);  // possibly cut: try again with more room
  }
}

void IgnoreWriteSignals() {
  // With the signal ignored, the write itself fails with EPIPE, or EFBIG for SIGXFSZ.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void KillNow() {
  std::raise(SIGKILL);
  std::abort();  // SIGKILL cannot be caught, so this is never reached
}

void RandomBytes(void* bytes, std::size_t size) {
  auto* at = static_cast<unsigned char*>(bytes);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = getrandom(at + got, size - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
}

}  // namespace host
