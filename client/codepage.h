// Code-page conversion of names between the tree's UTF-8 and the 8-bit text
// that the programs see, and case folding for matching names: the one rule by
// which the client, the restore, schdiff and ndstree decide that two names
// are the same definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/text.h"

namespace nds {

// One loaded code page: a pair of converters, "CP<n>" to UTF-8 and back.
class CodePage {
 public:
  // Returns the converters for codePage, or null when the host does not know it.
  static std::unique_ptr<CodePage> Load(std::uint16_t codePage);

  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  std::uint16_t number() const { return number_; }

  // Each returns true and sets the whole result, or false (a character the
  // target cannot hold, or bad input) and leaves the result untouched.
  bool ToUtf8(std::string_view cp, std::string* utf8) const;
  bool FromUtf8(std::string_view utf8, std::string* cp) const;
  // True when utf8 is the same bytes in this code page (ASCII in a code page
  // that keeps ASCII), so it needs no conversion.
  bool SameInBoth(std::string_view utf8) const;

  // The key under which the tree matches a name of this code page: its UTF-8
  // through FoldName. False, *key untouched, when a byte is no character of
  // the code page. An ASCII name is folded without conversion, and a key
  // reused across calls is not allocated again.
  bool NameKey(std::string_view cp, std::string* key) const;
  // Characters of a text of this code page; nullopt when a byte is no
  // character of it.
  std::optional<std::size_t> Characters(std::string_view cp) const;

 private:
  CodePage(std::uint16_t number, std::unique_ptr<host::CodePageCodec> codec, bool asciiSame);
  std::uint16_t number_;
  bool asciiSame_;  // bytes below 0x80 are the same characters in UTF-8
  std::unique_ptr<host::CodePageCodec> codec_;
};

// The form of a UTF-8 name used to match names without regard to letter case,
// for every letter: each character through the host's fold (host/text.h), the
// C library's towlower under a UTF-8 locale. Bytes that are not valid UTF-8
// stay as they are.
std::string FoldName(std::string_view utf8);
// FoldName into *folded, whose storage is reused.
void FoldNameInto(std::string_view utf8, std::string* folded);

}  // namespace nds
