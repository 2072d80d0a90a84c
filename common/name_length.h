// The length of an archive's names in characters of the workstation's code
// page, which for a multi-byte code page is fewer than its bytes; counted by
// the directory client's code page (nds::CodePage::Characters).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace nds {
class CodePage;
}

class NameLength {
 public:
  explicit NameLength(std::uint16_t codePage);
  ~NameLength();
  NameLength(const NameLength&) = delete;
  NameLength& operator=(const NameLength&) = delete;

  // Characters of name in the code page; its bytes when the host lacks the
  // code page or a byte is no character of it (the client then refuses the
  // name itself).
  std::size_t Characters(std::string_view name) const;

 private:
  std::unique_ptr<nds::CodePage> page_;  // null when the host lacks the code page
};
