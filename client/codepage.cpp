#include "client/codepage.h"

#include <string>
#include <utility>

#include "client/utf8.h"

namespace nds {
namespace {

// Every character from U+0001 to U+007F, in order.
std::string AsciiRange() {
  std::string range;
  for (int c = 1; c < 0x80; ++c) range.push_back(static_cast<char>(c));
  return range;
}

// True when both converters map each byte below 0x80 to itself, so that pure
// ASCII text needs no conversion.
bool AsciiMapsToItself(const host::CodePageCodec& codec) {
  const std::string range = AsciiRange();
  std::string there;
  std::string back;
  return codec.ToUtf8(range, &there) && there == range && codec.FromUtf8(range, &back) &&
         back == range;
}

// The fold of every character below 0x80, worked out once: most names are
// ASCII, and this keeps the library call out of their loop.
struct AsciiFolds {
  char32_t of[0x80];
  AsciiFolds() {
    for (char32_t c = 0; c < 0x80; ++c) of[c] = host::FoldCharacter(c);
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
  std::unique_ptr<host::CodePageCodec> codec = host::CodePageCodec::Open(codePage);
  if (codec == nullptr) return nullptr;
  const bool asciiSame = AsciiMapsToItself(*codec);
  return std::unique_ptr<CodePage>(new CodePage(codePage, std::move(codec), asciiSame));
}

CodePage::CodePage(std::uint16_t number, std::unique_ptr<host::CodePageCodec> codec, bool asciiSame)
    : number_(number), asciiSame_(asciiSame), codec_(std::move(codec)) {}

CodePage::~CodePage() = default;

bool CodePage::SameInBoth(std::string_view utf8) const { return asciiSame_ && IsAscii(utf8); }

bool CodePage::ToUtf8(std::string_view cp, std::string* utf8) const {
  if (SameInBoth(cp)) {
    utf8->assign(cp);
    return true;
  }
  return codec_->ToUtf8(cp, utf8);
}

bool CodePage::FromUtf8(std::string_view utf8, std::string* cp) const {
  if (SameInBoth(utf8)) {
    cp->assign(utf8);
    return true;
  }
  return codec_->FromUtf8(utf8, cp);
}

bool CodePage::NameKey(std::string_view cp, std::string* key) const {
  if (SameInBoth(cp)) {
    FoldNameInto(cp, key);
    return true;
  }
  thread_local std::string utf8;
  if (!codec_->ToUtf8(cp, &utf8)) return false;
  FoldNameInto(utf8, key);
  return true;
}

std::optional<std::size_t> CodePage::Characters(std::string_view cp) const {
  // Every code page takes a byte below 0x80 as a character of its own.
  if (IsAscii(cp)) return cp.size();
  thread_local std::string utf8;
  if (!codec_->ToUtf8(cp, &utf8)) return std::nullopt;
  return CountChars(utf8);
}

std::string FoldName(std::string_view utf8) {
  std::string folded;
  FoldNameInto(utf8, &folded);
  return folded;
}

void FoldNameInto(std::string_view utf8, std::string* folded) {
  const AsciiFolds& ascii = TheAsciiFolds();
  // Names are mostly ASCII: such a byte that folds to one below 0x80 is
  // written in place, and the rest goes character by character.
  folded->resize(utf8.size());
  char* const out = folded->data();
  std::size_t pos = 0;
  for (; pos < utf8.size(); ++pos) {
    const auto byte = static_cast<unsigned char>(utf8[pos]);
    const char32_t c = byte < 0x80 ? ascii.of[byte] : char32_t{0x80};
    if (c >= 0x80) break;
    out[pos] = static_cast<char>(c);
  }
  folded->resize(pos);
  while (pos < utf8.size()) {
    char32_t c = static_cast<unsigned char>(utf8[pos]);
    if (c < 0x80) {
      ++pos;
      c = ascii.of[c];
    } else if (DecodeUtf8(utf8, &pos, &c)) {
      c = host::FoldCharacter(c);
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
