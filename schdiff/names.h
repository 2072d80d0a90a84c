// How the tree matches schema names, as schdiff needs to predict it: the
// 8-bit text of the workstation's code page, taken to Unicode and folded for
// every letter, by the client's own code page (client/codepage.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nds {
class CodePage;
}

namespace schdiff {

class NameRules {
 public:
  // Rules for the code page; null when this host cannot convert it.
  static std::unique_ptr<NameRules> ForCodePage(std::uint16_t codePage);
  ~NameRules();
  NameRules(const NameRules&) = delete;
  NameRules& operator=(const NameRules&) = delete;

  // The name in UTF-8; nullopt when a byte is not a character of the code page.
  std::optional<std::string> ToUtf8(std::string_view name) const;

  // The key under which the tree finds the name: its UTF-8 with every
  // character lowered as the C library lowers it under a UTF-8 locale.
  // nullopt when the name cannot pass into the tree at all.
  std::optional<std::string> TreeKey(std::string_view name) const;

  // Characters of the name once in Unicode (what the tree's length limit counts).
  static std::size_t CountChars(std::string_view utf8);

 private:
  explicit NameRules(std::unique_ptr<nds::CodePage> page);
  std::unique_ptr<nds::CodePage> page_;
};

}  // namespace schdiff
