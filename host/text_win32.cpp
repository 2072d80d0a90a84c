#include <windows.h>

#include "host/text.h"

namespace host {
namespace {

// UTF-16 of one code point: one unit, or a surrogate pair.
int EncodeUtf16(char32_t c, wchar_t* units) {
  if (c < 0x10000) {
    units[0] = static_cast<wchar_t>(c);
    return 1;
  }
  c -= 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (c >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

// What Windows gives for a byte that a single-byte code page leaves
// undefined, where glibc refuses the byte: a C1 control (1252's 0x81, 0x8D,
// 0x8F, 0x90, 0x9D) or a private-use character.
bool UndefinedMapping(unsigned char byte, wchar_t c) {
  return byte >= 0x80 && ((c >= 0x80 && c <= 0x9F) || (c >= 0xE000 && c <= 0xF8FF));
}

// in as UTF-16 through MultiByteToWideChar(codePage); false when a byte is no
// character of it.
bool ToWide(UINT codePage, std::string_view in, std::wstring* wide) {
  wide->clear();
  if (in.empty()) return true;
  const int size = static_cast<int>(in.size());
  const int length =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), size, nullptr, 0);
  if (length <= 0) return false;
  wide->resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in.data(), size, wide->data(),
                             length) == length;
}

// wide through WideCharToMultiByte(codePage), exactly: no best fit, and no
// default character put in for one the code page lacks.
bool FromWide(UINT codePage, std::wstring_view wide, std::string* out) {
  out->clear();
  if (wide.empty()) return true;
  const bool utf8 = codePage == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* defaultFlag = utf8 ? nullptr : &usedDefault;
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, defaultFlag);
  if (length <= 0 || usedDefault) return false;
  out->resize(static_cast<std::size_t>(length));
  return WideCharToMultiByte(codePage, flags, wide.data(), size, out->data(), length, nullptr,
                             defaultFlag) == length &&
         !usedDefault;
}

}  // namespace

// The Windows code page and whether it has one byte a character.
struct CodePageCodec::State {
  UINT codePage;
  bool singleByte;
};

std::unique_ptr<CodePageCodec> CodePageCodec::Open(std::uint16_t codePage) {
  // UTF-7 and UTF-8 are no workstation code pages (glibc has no CP65001).
  if (codePage == CP_UTF7 || codePage == CP_UTF8 || !IsValidCodePage(codePage)) return nullptr;
  CPINFO info{};
  if (!GetCPInfo(codePage, &info)) return nullptr;
  return std::unique_ptr<CodePageCodec>(
      new CodePageCodec(std::make_unique<State>(State{codePage, info.MaxCharSize == 1})));
}

CodePageCodec::CodePageCodec(std::unique_ptr<State> state) : state_(std::move(state)) {}
CodePageCodec::~CodePageCodec() = default;

bool CodePageCodec::ToUtf8(std::string_view cp, std::string* utf8) const {
  thread_local std::wstring wide;
  thread_local std::string result;
  if (!ToWide(state_->codePage, cp, &wide)) return false;
  if (state_->singleByte) {
    for (std::size_t i = 0; i < cp.size(); ++i) {
      if (UndefinedMapping(static_cast<unsigned char>(cp[i]), wide[i])) return false;
    }
  }
  if (!FromWide(CP_UTF8, wide, &result)) return false;
  utf8->assign(result);
  return true;
}

bool CodePageCodec::FromUtf8(std::string_view utf8, std::string* cp) const {
  thread_local std::wstring wide;
  thread_local std::string result;
  thread_local std::string back;
  if (!ToWide(CP_UTF8, utf8, &wide) || !FromWide(state_->codePage, wide, &result)) return false;
  // Only text that comes back as it went is exact: a look-alike never does.
  if (!ToUtf8(result, &back) || back != utf8) return false;
  cp->assign(result);
  return true;
}

char32_t FoldCharacter(char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;
  wchar_t in[2];
  wchar_t out[4];
  const int size = EncodeUtf16(c, in);
  const int length =
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, size, out, 4, nullptr, nullptr, 0);
  if (length == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF)) return out[0];
  if (length == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF) {
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) +
           (static_cast<char32_t>(out[1]) - 0xDC00);
  }
  return c;  // a fold that changes the length is not one of towlower's
}

}  // namespace host
