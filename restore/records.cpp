// Making and releasing the reader's records.
#include "restore/records.h"

// Names lie end to end, each closed by a NUL: "CN" then "OU" append six characters and raise
// count_ by 2.
void NameList::Add(std::string_view name) {
  text_.append(name);
  text_.push_back('\0');
  ++count_;
}

AttrRecord* NewAttrRecord() { return new AttrRecord{}; }

ClassRecord* NewClassRecord() { return new ClassRecord{}; }

void FreeAttrRecord(AttrRecord* record) { delete record; }

void FreeClassRecord(ClassRecord* record) { delete record; }
