#include "common/run_log.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.h"

namespace {

// Enough for a run's few hundred lines in a handful of appends.
constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

RunLog::~RunLog() { Close(); }

int RunLog::Open(const std::string& path) {
  if (writes_ == RunLogWrites::kInBlocks) block_.reserve(kBlockSize);
  fd_ = OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT);
  return fd_ < 0 ? errno : 0;
}

void RunLog::Append(std::string_view text) {
  if (fd_ < 0) return;
  if (writes_ == RunLogWrites::kEachLine) {
    WriteLine(text);
    return;
  }
  if (text.size() + 1 > block_.capacity() - block_.size()) Flush();
  if (text.size() + 1 > block_.capacity()) {
    WriteLine(text);
    return;
  }
  block_ += text;
  block_ += '\n';
}

void RunLog::Flush() {
  if (fd_ < 0 || block_.empty()) return;
  Write(block_);
  block_.clear();  // keeps its room
}

bool RunLog::Close() {
  if (fd_ < 0) return true;
  Flush();
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  return closed && !failed_;
}

// One append; a short or failed write leaves the log not whole.
void RunLog::Write(std::string_view text) {
  ssize_t written = 0;
  do {
    written = write(fd_, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(text.size())) failed_ = true;
}

// Text and line end in one append, without copying the text.
void RunLog::WriteLine(std::string_view text) {
  char lineEnd = '\n';
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {&lineEnd, 1}};
  ssize_t written = 0;
  do {
    written = writev(fd_, parts, 2);
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(text.size() + 1)) failed_ = true;
}
