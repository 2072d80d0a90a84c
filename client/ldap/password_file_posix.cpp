#include "client/ldap/password_file.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "client/notices.h"

namespace nds::ldap {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Closes the descriptor it holds.
struct Descriptor {
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

std::string Named(const std::string& path) { return "the password file " + path; }

std::string CannotRead(const std::string& path) {
  return "cannot read the password file " + path + " (" + std::strerror(errno) + ")";
}

// Why a file of this kind cannot hold a password; "" for a file or a pipe.
std::string Unfit(mode_t mode) {
  if (S_ISREG(mode) || S_ISFIFO(mode)) return "";
  if (S_ISDIR(mode)) return "is a folder";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is a device";
}

bool Fit(const struct stat& info, const std::string& path, std::string* error) {
  const std::string why = Unfit(info.st_mode);
  if (why.empty()) return true;
  *error = Named(path) + " " + why + ", not a file or a pipe";
  return false;
}

long long WholeSeconds(milliseconds limit) { return (limit.count() + 999) / 1000; }

// Waits until fd can be read or the deadline passes: 1, 0 when it passed, -1 on error.
int AwaitInput(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return 0;
    pollfd wanted{fd, POLLIN, 0};
    const int ready =
        poll(&wanted, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    return ready < 0 ? -1 : ready;
  }
}

}  // namespace

PasswordFile::~PasswordFile() { explicit_bzero(bytes_, sizeof bytes_); }

bool PasswordFile::Read(const std::string& path, milliseconds limit, std::string* error) {
  struct stat info;
  // Looked at before opening, so that a device is never opened; a FIFO opens
  // at once without a writer and is then read blocking.
  if (stat(path.c_str(), &info) != 0) {
    *error = CannotRead(path);
    return false;
  }
  if (!Fit(info, path, error)) return false;
  const Descriptor file(open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0 || fstat(file.fd, &info) != 0) {
    *error = CannotRead(path);
    return false;
  }
  if (!Fit(info, path, error)) return false;
  const bool pipe = S_ISFIFO(info.st_mode);
  if (pipe && fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    *error = CannotRead(path);
    return false;
  }
  if (!pipe && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    AddNotice(Named(path) + " may be read by others; keep it readable by you alone (chmod 600)");
  }
  if (!ReadAll(file.fd, pipe, limit, path, error)) return false;
  if (size_ == 0) {
    *error = Named(path) + " is empty";
    return false;
  }
  if (size_ == sizeof bytes_) {
    *error = Named(path) + " is too large to hold a password";
    return false;
  }
  return true;
}

// Reads fd to its end; a pipe only while the deadline has not passed.
bool PasswordFile::ReadAll(int fd, bool pipe, milliseconds limit, const std::string& path,
                           std::string* error) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (size_ < sizeof bytes_) {
    if (pipe) {
      const int ready = AwaitInput(fd, deadline);
      if (ready == 0) {
        *error =
            Named(path) + " gave no password within " + std::to_string(WholeSeconds(limit)) + " s";
        return false;
      }
      if (ready < 0) {
        *error = CannotRead(path);
        return false;
      }
    }
    const ssize_t n = read(fd, bytes_ + size_, sizeof bytes_ - size_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = CannotRead(path);
      return false;
    }
    if (n == 0) break;
    size_ += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace nds::ldap
