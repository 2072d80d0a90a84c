// The password of a simple bind, read from its file as the OpenLDAP tools'
// -y read it: the whole content is the password. The file may be a regular
// file or a pipe (a FIFO, a process substitution such as <(...)); a pipe is
// waited for within a time limit. The bytes live in a fixed buffer that is
// wiped when the object goes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace nds::ldap {

class PasswordFile {
 public:
  static constexpr std::size_t kMaxBytes = 4096;

  PasswordFile() = default;
  ~PasswordFile();
  PasswordFile(const PasswordFile&) = delete;
  PasswordFile& operator=(const PasswordFile&) = delete;

  // Reads the file at path, waiting at most limit for a pipe to give its
  // whole content. False with *error (one line naming the path) when it
  // cannot be read, is neither a file nor a pipe, is empty or too large, or
  // a pipe gave no end of its content in time. A regular file that others
  // may read is read, with a notice for the operator.
  bool Read(const std::string& path, std::chrono::milliseconds limit, std::string* error);

  char* data() { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  bool ReadAll(int fd, bool pipe, std::chrono::milliseconds limit, const std::string& path,
               std::string* error);
  char bytes_[kMaxBytes];
  std::size_t size_ = 0;
};

}  // namespace nds::ldap
