// Schema names compared as the tree compares them: without regard to letter
// case, for every letter of the workstation's code page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace nds {
class CodePage;
}

// Folds 8-bit names of one code page by the directory client's own rule
// (nds::CodePage::NameKey): each is taken to Unicode and every character
// lowered as the C library's towlower does under a UTF-8 locale. A name the
// code page cannot convert, or a code page the host does not know, falls back
// to folding A to Z alone.
class NameCaseRule {
 public:
  explicit NameCaseRule(std::uint16_t codePage);
  ~NameCaseRule();
  NameCaseRule(const NameCaseRule&) = delete;
  NameCaseRule& operator=(const NameCaseRule&) = delete;

  // The form of a name under which names that differ only in letter case are
  // equal.
  std::wstring Folded(std::string_view name) const;

  bool Same(std::string_view left, std::string_view right) const {
    return Folded(left) == Folded(right);
  }

 private:
  std::unique_ptr<nds::CodePage> page_;  // null when the host lacks the code page
};
