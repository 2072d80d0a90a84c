#include "schdiff/names.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace schdiff {
namespace {

iconv_t AsIconv(void* handle) { return static_cast<iconv_t>(handle); }

// The whole of input through converter, or nullopt when any byte fails.
std::optional<std::string> Convert(iconv_t converter, std::string_view input) {
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  std::string out(input.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  if (iconv(converter, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  if (iconv(converter, nullptr, nullptr, &to, &outLeft) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - outLeft);
  return out;
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

wint_t Lower(wint_t c) {
  const locale_t locale = Utf8Locale();
  if (locale == static_cast<locale_t>(0)) return (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c;
  return towlower_l(c, locale);
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Lowers every character of valid UTF-8 (what iconv hands out).
std::string FoldUtf8(std::string_view utf8) {
  std::string folded;
  folded.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    AppendUtf8(static_cast<char32_t>(Lower(static_cast<wint_t>(c))), &folded);
    i += length;
  }
  return folded;
}

}  // namespace

std::unique_ptr<NameRules> NameRules::ForCodePage(std::uint16_t codePage) {
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t toUtf8 = iconv_open("UTF-8", name.c_str());
  if (toUtf8 == reinterpret_cast<iconv_t>(-1)) return nullptr;
  std::unique_ptr<NameRules> rules(new NameRules(toUtf8));
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  rules->asciiSame_ = Convert(toUtf8, ascii) == ascii;
  rules->asciiFoldsPlain_ = true;
  for (wint_t c = 0; c < 0x80; ++c) {
    const wint_t plain = (c >= L'A' && c <= L'Z') ? c + (L'a' - L'A') : c;
    if (Lower(c) != plain) rules->asciiFoldsPlain_ = false;
  }
  return rules;
}

NameRules::~NameRules() { iconv_close(AsIconv(toUtf8_)); }

std::optional<std::string> NameRules::ToUtf8(std::string_view name) const {
  if (asciiSame_ && IsAscii(name)) return std::string(name);
  return Convert(AsIconv(toUtf8_), name);
}

std::optional<std::string> NameRules::TreeKey(std::string_view name) const {
  if (asciiSame_ && IsAscii(name)) {
    std::string folded(name);
    if (asciiFoldsPlain_) {
      for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
    } else {
      for (char& c : folded) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
    }
    return folded;
  }
  std::optional<std::string> utf8 = ToUtf8(name);
  if (!utf8) return std::nullopt;
  return FoldUtf8(*utf8);
}

std::size_t NameRules::CountChars(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace schdiff
