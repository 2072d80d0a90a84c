#include "restore/name_length.h"

#include <iconv.h>

#include <string>
#include <vector>

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

NameLength::NameLength(std::uint16_t codePage)
    : toUtf32_(iconv_open("UTF-32LE", ("CP" + std::to_string(codePage)).c_str())) {}

NameLength::~NameLength() {
  if (static_cast<iconv_t>(toUtf32_) != kNoConverter) iconv_close(static_cast<iconv_t>(toUtf32_));
}

std::size_t NameLength::Characters(std::string_view name) const {
  // Every code page takes a byte below 0x80 as a character of its own.
  const auto converter = static_cast<iconv_t>(toUtf32_);
  if (IsAscii(name) || converter == kNoConverter) return name.size();
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  std::vector<char> out(4 * name.size());                // never more characters than bytes
  char* in = const_cast<char*>(name.data());
  std::size_t inLeft = name.size();
  char* at = out.data();
  std::size_t outLeft = out.size();
  if (iconv(converter, &in, &inLeft, &at, &outLeft) == static_cast<std::size_t>(-1) ||
      inLeft != 0) {
    return name.size();
  }
  return (out.size() - outLeft) / 4;
}
