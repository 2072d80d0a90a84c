#include "common/archive_lines.h"

#include <cerrno>

namespace archive {

namespace {

void AppendField(std::string& line, std::uint32_t value) {
  line += ',';
  line += NumberField(value);
}

}  // namespace

std::string AttrLine(std::string_view name, const NdsAttrInfo& info) {
  std::string line(name);
  AppendField(line, info.flags);
  AppendField(line, info.syntax);
  AppendField(line, info.lower);
  AppendField(line, info.upper);
  AppendField(line, info.asn1Length);
  line += ',';
  line += IdentifierText(info.asn1Length, info.asn1Bytes);
  return line;
}

std::string ClassLine(std::string_view name, const NdsClassInfo& info) {
  std::string line(name);
  AppendField(line, info.flags);
  AppendField(line, info.asn1Length);
  line += ',';
  line += IdentifierText(info.asn1Length, info.asn1Bytes);
  return line;
}

std::string ItemLine(const std::vector<std::string>& names) {
  std::string line;
  for (const std::string& name : names) AppendItem(&line, name);
  return line;
}

void AppendItem(std::string* line, std::string_view name) {
  if (!line->empty()) *line += ',';
  *line += name;
}

DataWriter::DataWriter(std::FILE* file) : file_(file) {
  if (file_ == nullptr) {
    failed_ = true;
    error_ = EBADF;
  }
}

bool DataWriter::WriteLine(std::string_view text) {
  if (failed_) return false;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) return Fail();
  if (std::fwrite(kLineEnd.data(), 1, kLineEnd.size(), file_) != kLineEnd.size()) return Fail();
  return true;
}

bool DataWriter::Flush() {
  if (failed_) return false;
  errno = 0;
  if (std::fflush(file_) != 0) return Fail();
  return true;
}

bool DataWriter::Fail() {
  failed_ = true;
  error_ = errno;
  return false;
}

}  // namespace archive
