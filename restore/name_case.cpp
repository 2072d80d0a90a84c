// Letter-case folding of code-page names, by the directory client's rule.
#include "restore/name_case.h"

#include "client/codepage.h"
#include "client/utf8.h"

namespace {

wchar_t LowerAToZ(wchar_t c) { return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c; }

}  // namespace

NameCaseRule::NameCaseRule(std::uint16_t codePage) : page_(nds::CodePage::Load(codePage)) {}

NameCaseRule::~NameCaseRule() = default;

std::wstring NameCaseRule::Folded(std::string_view name) const {
  std::wstring wide;
  // The client's key, in UTF-8, kept by the thread so that only the result
  // is allocated.
  thread_local std::string key;
  if (page_ != nullptr && page_->NameKey(name, &key)) {
    wide.reserve(key.size());
    std::size_t pos = 0;
    while (pos < key.size()) {
      char32_t c = 0;
      // A key is valid UTF-8, as the code page hands it out.
      if (!nds::DecodeUtf8(key, &pos, &c)) c = static_cast<unsigned char>(key[pos++]);
      wide.push_back(static_cast<wchar_t>(c));
    }
    return wide;
  }
  // Bytes stand for themselves; only A to Z fold.
  wide.reserve(name.size());
  for (char c : name)
    wide.push_back(LowerAToZ(static_cast<wchar_t>(static_cast<unsigned char>(c))));
  return wide;
}
