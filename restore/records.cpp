// Making and releasing the reader's records.
#include "restore/records.h"

AttrRecord* NewAttrRecord() { return new AttrRecord{}; }

ClassRecord* NewClassRecord() { return new ClassRecord{}; }

void FreeAttrRecord(AttrRecord* record) { delete record; }

void FreeClassRecord(ClassRecord* record) {
  if (record == nullptr) return;
  FreeNameList(record->superClasses);
  FreeNameList(record->containmentClasses);
  FreeNameList(record->namingAttrs);
  FreeNameList(record->mandatoryAttrs);
  FreeNameList(record->optionalAttrs);
  delete record;
}

void FreeNameList(NameNode* head) {
  while (head != nullptr) {
    NameNode* next = head->next;
    delete head;
    head = next;
  }
}
