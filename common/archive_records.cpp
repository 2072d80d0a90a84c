// The reader's name lists.
#include "common/archive_records.h"

void NameList::Add(std::string_view name) {
  text_.append(name);
  text_.push_back('\0');
  ++count_;
}
