// The password file on Windows: a regular file only (a Windows file system
// has no FIFOs, and a process's pipe has no path to give), read whole. The
// file's access list is the user's to keep; no permission bits are read.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "client/ldap/password_file.h"
#include "host/files.h"

namespace nds::ldap {
namespace {

std::string Named(const std::string& path) { return "the password file " + path; }

std::string CannotRead(const std::string& path, int error) {
  return "cannot read the password file " + path + " (" + std::strerror(error) + ")";
}

}  // namespace

PasswordFile::~PasswordFile() {
  // Through a volatile pointer, so the wipe is never left out as a dead store.
  volatile char* bytes = bytes_;
  for (std::size_t i = 0; i < sizeof bytes_; ++i) bytes[i] = 0;
}

bool PasswordFile::Read(const std::string& path, std::chrono::milliseconds, std::string* error) {
  host::FileKind kind = host::FileKind::kMissing;
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(host::OpenForReading(path, &kind),
                                                             &std::fclose);
  if (file == nullptr) {
    if (kind == host::FileKind::kFolder) {
      *error = Named(path) + " is a folder, not a file or a pipe";
    } else if (kind != host::FileKind::kMissing && kind != host::FileKind::kRegular) {
      *error = Named(path) + " is a device, not a file or a pipe";
    } else {
      *error = CannotRead(path, errno);
    }
    return false;
  }
  size_ = std::fread(bytes_, 1, sizeof bytes_, file.get());
  if (std::ferror(file.get()) != 0) {
    *error = CannotRead(path, errno != 0 ? errno : EIO);
    return false;
  }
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

}  // namespace nds::ldap
