// A temporary file holding a text, for the tests of the archive's readers.
#pragma once

#include <cstdio>
#include <string_view>

// A temporary file holding text, positioned at its start.
class TextFile {
 public:
  explicit TextFile(std::string_view text) : file_(std::tmpfile()) {
    std::fwrite(text.data(), 1, text.size(), file_);
    std::rewind(file_);
  }
  ~TextFile() { std::fclose(file_); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};
