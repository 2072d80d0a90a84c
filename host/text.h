// The host's text services behind one interface: a code page's converter to
// and from UTF-8, and the fold of one character to lower case. text_posix.cpp
// (glibc's iconv and towlower under C.UTF-8) and text_win32.cpp
// (MultiByteToWideChar, WideCharToMultiByte, LCMapStringEx) implement it, and
// agree on the code pages both know.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace host {

// Converts text between one code page and UTF-8, exactly or not at all.
class CodePageCodec {
 public:
  // The codec of codePage, or null when the host does not know it.
  static std::unique_ptr<CodePageCodec> Open(std::uint16_t codePage);

  ~CodePageCodec();
  CodePageCodec(const CodePageCodec&) = delete;
  CodePageCodec& operator=(const CodePageCodec&) = delete;

  // Each returns true and sets the whole result; or false, with the result
  // untouched, when a byte is no character of the source (code page 1252's
  // undefined 0x81, 0x8D, 0x8F, 0x90 and 0x9D included, on every host) or a
  // character has no exact form in the target (no look-alike is taken).
  bool ToUtf8(std::string_view cp, std::string* utf8) const;
  bool FromUtf8(std::string_view utf8, std::string* cp) const;

 private:
  struct State;  // the host's converters
  explicit CodePageCodec(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// c lowered as the C library's towlower does under a UTF-8 locale, for every
// character (outside the Basic Multilingual Plane too); A to Z alone when the
// host has no such rule.
char32_t FoldCharacter(char32_t c);

}  // namespace host
