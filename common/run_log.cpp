#include "common/run_log.h"

#include "host/files.h"

namespace {

// Enough for a run's few hundred lines in a handful of appends.
constexpr std::size_t kBlockSize = 64 * 1024;

}  // namespace

RunLog::~RunLog() { Close(); }

int RunLog::Open(const std::string& path) {
  if (writes_ == RunLogWrites::kInBlocks) block_.reserve(kBlockSize);
  return file_.Open(path);
}

void RunLog::Append(std::string_view text) {
  if (!file_.is_open()) return;
  if (writes_ == RunLogWrites::kEachLine) {
    WriteLine(text);
    return;
  }
  const std::size_t size = text.size() + host::kLineEnd.size();
  if (size > block_.capacity() - block_.size()) Flush();
  if (size > block_.capacity()) {
    WriteLine(text);
    return;
  }
  block_ += text;
  block_ += host::kLineEnd;
}

void RunLog::Flush() {
  if (!file_.is_open() || block_.empty()) return;
  Write(block_);
  block_.clear();  // keeps its room
}

bool RunLog::Close() {
  if (!file_.is_open()) return true;
  Flush();
  return file_.Close() && !failed_;
}

// One append; a short or failed write leaves the log not whole.
void RunLog::Write(std::string_view text) {
  if (!file_.Append(text)) failed_ = true;
}

// Text and line end in one append, without copying the text.
void RunLog::WriteLine(std::string_view text) {
  if (!file_.Append(text, host::kLineEnd)) failed_ = true;
}
