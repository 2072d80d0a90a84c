/*
 * Counts characters through one code page, loaded at construction and kept for every call.
 */
#include "common/name_length.h"

#include <optional>

#include "client/codepage.h"

NameLength::NameLength(std::uint16_t codePage) : page_(nds::CodePage::Load(codePage)) {}

// Defined here because unique_ptr needs the complete CodePage to delete it.
NameLength::~NameLength() = default;

std::size_t NameLength::Characters(std::string_view name) const {
  if (page_ == nullptr) return name.size();
  return page_->Characters(name).value_or(name.size());
}
