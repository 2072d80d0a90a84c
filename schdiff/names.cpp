/*
 * Loads one code page of the client and sends every conversion and name key through it, turning
 * its false results into nullopt.
 */
#include "schdiff/names.h"

#include "client/codepage.h"
#include "client/utf8.h"

namespace schdiff {

std::unique_ptr<NameRules> NameRules::ForCodePage(std::uint16_t codePage) {
  std::unique_ptr<nds::CodePage> page = nds::CodePage::Load(codePage);
  if (page == nullptr) return nullptr;
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<NameRules>(new NameRules(std::move(page)));
}

NameRules::NameRules(std::unique_ptr<nds::CodePage> page) : page_(std::move(page)) {}

// Defined here because the header only declares nds::CodePage, and unique_ptr needs the complete
// type to delete it.
NameRules::~NameRules() = default;

std::optional<std::string> NameRules::ToUtf8(std::string_view name) const {
  std::string utf8;
  if (!page_->ToUtf8(name, &utf8)) return std::nullopt;
  return utf8;
}

std::optional<std::string> NameRules::TreeKey(std::string_view name) const {
  std::string key;
  if (!page_->NameKey(name, &key)) return std::nullopt;
  return key;
}

std::size_t NameRules::CountChars(std::string_view utf8) { return nds::CountChars(utf8); }

}  // namespace schdiff
