#include "client/codepage.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <cerrno>
#include <string>

#include "client/utf8.h"

namespace nds {
namespace {

constexpr std::size_t kChunkSize = 256;

iconv_t AsIconv(void* handle) { return static_cast<iconv_t>(handle); }

// Runs the whole of in through cd. Any character that cannot be converted,
// or any conversion iconv counts as not reversible, fails the whole call and
// leaves *out untouched. The text is gathered in a buffer kept by the thread
// and then copied into *out, so an out reused across calls keeps its storage.
bool Convert(iconv_t cd, std::string_view in, std::string* out) {
  constexpr std::size_t kFailed = static_cast<std::size_t>(-1);
  thread_local std::string result;
  result.clear();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char chunk[kChunkSize];
  while (inLeft > 0) {
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (done == kFailed && errno != E2BIG) return false;
    if (done != kFailed && done > 0) return false;  // replaced by a look-alike
    result.append(chunk, static_cast<std::size_t>(outPtr - chunk));
  }
  char* outPtr = chunk;
  std::size_t outLeft = sizeof chunk;
  if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == kFailed) return false;
  result.append(chunk, static_cast<std::size_t>(outPtr - chunk));
  out->assign(result);
  return true;
}

// Every character from U+0001 to U+007F, in order.
std::string AsciiRange() {
  std::string range;
  for (int c = 1; c < 0x80; ++c) range.push_back(static_cast<char>(c));
  return range;
}

// True when both converters map each byte below 0x80 to itself, so that pure
// ASCII text needs no conversion.
bool AsciiMapsToItself(iconv_t toUtf8, iconv_t fromUtf8) {
  const std::string range = AsciiRange();
  std::string there;
  std::string back;
  return Convert(toUtf8, range, &there) && there == range && Convert(fromUtf8, range, &back) &&
         back == range;
}

// The UTF-8 character-type locale, made once and kept for the process; the
// global locale is never touched.
locale_t Utf8Locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// How one character folds: towlower under the UTF-8 locale, or A to Z alone
// without it.
char32_t FoldChar(char32_t c) {
  const locale_t locale = Utf8Locale();
  if (locale != static_cast<locale_t>(0)) {
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
  }
  return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
}

// FoldChar of every character below 0x80, worked out once: most names are
// ASCII, and this keeps the library call out of their loop.
struct AsciiFolds {
  char32_t of[0x80];
  AsciiFolds() {
    for (char32_t c = 0; c < 0x80; ++c) of[c] = FoldChar(c);
  }
};
const AsciiFolds& TheAsciiFolds() {
  static const AsciiFolds folds;
  return folds;
}

// One OR over the bytes and a single test at the end, with no branch on each
// byte. The default build (-O2) keeps it a plain byte loop; -O3 vectorizes it.
bool IsAscii(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

}  // namespace

std::unique_ptr<CodePage> CodePage::Load(std::uint16_t codePage) {
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t toUtf8 = iconv_open("UTF-8", name.c_str());
  if (toUtf8 == reinterpret_cast<iconv_t>(-1)) return nullptr;
  iconv_t fromUtf8 = iconv_open(name.c_str(), "UTF-8");
  if (fromUtf8 == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(toUtf8);
    return nullptr;
  }
  std::unique_ptr<CodePage> loaded(new CodePage(codePage, toUtf8, fromUtf8));
  loaded->asciiSame_ = AsciiMapsToItself(toUtf8, fromUtf8);
  return loaded;
}

CodePage::CodePage(std::uint16_t number, void* toUtf8, void* fromUtf8)
    : number_(number), toUtf8_(toUtf8), fromUtf8_(fromUtf8) {}

CodePage::~CodePage() {
  iconv_close(AsIconv(toUtf8_));
  iconv_close(AsIconv(fromUtf8_));
}

bool CodePage::SameInBoth(std::string_view utf8) const { return asciiSame_ && IsAscii(utf8); }

bool CodePage::ToUtf8(std::string_view cp, std::string* utf8) const {
  if (SameInBoth(cp)) {
    utf8->assign(cp);
    return true;
  }
  return Convert(AsIconv(toUtf8_), cp, utf8);
}

bool CodePage::FromUtf8(std::string_view utf8, std::string* cp) const {
  if (SameInBoth(utf8)) {
    cp->assign(utf8);
    return true;
  }
  return Convert(AsIconv(fromUtf8_), utf8, cp);
}

bool CodePage::NameKey(std::string_view cp, std::string* key) const {
  if (SameInBoth(cp)) {
    FoldNameInto(cp, key);
    return true;
  }
  thread_local std::string utf8;
  if (!Convert(AsIconv(toUtf8_), cp, &utf8)) return false;
  FoldNameInto(utf8, key);
  return true;
}

std::optional<std::size_t> CodePage::Characters(std::string_view cp) const {
  // Every code page takes a byte below 0x80 as a character of its own.
  if (IsAscii(cp)) return cp.size();
  thread_local std::string utf8;
  if (!Convert(AsIconv(toUtf8_), cp, &utf8)) return std::nullopt;
  return CountChars(utf8);
}

std::string FoldName(std::string_view utf8) {
  std::string folded;
  FoldNameInto(utf8, &folded);
  return folded;
}

void FoldNameInto(std::string_view utf8, std::string* folded) {
  const AsciiFolds& ascii = TheAsciiFolds();
  folded->clear();
  folded->reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t c = static_cast<unsigned char>(utf8[pos]);
    if (c < 0x80) {
      ++pos;
      c = ascii.of[c];
    } else if (DecodeUtf8(utf8, &pos, &c)) {
      c = FoldChar(c);
    } else {
      folded->push_back(utf8[pos++]);
      continue;
    }
    if (c < 0x80) {
      folded->push_back(static_cast<char>(c));
    } else {
      AppendUtf8(c, folded);
    }
  }
}

}  // namespace nds
