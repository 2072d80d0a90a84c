// The restore program's records of SCHEMA.DAT: one attribute, one class with
// its five name lists, one name. Made zeroed, filled by the reader, released by
// their owner.
#pragma once

#include <cstddef>
#include <memory>

#include "common/nwclient.h"

// One name of an item list.
struct NameNode {
  char name[kNdsMaxNameLength + 1];
  NameNode* next;  // the following name of the same line; null for the last

  // Nodes come zeroed from the records' pool of fixed slots (records.cpp).
  static void* operator new(std::size_t size);
  static void operator delete(void* slot);
};

// One attribute definition. `info` is the block NWDSDefineAttr takes, handed
// over as it stands.
struct AttrRecord {
  char name[kNdsMaxNameLength + 1];
  NdsAttrInfo info;
};

// One class definition. `info` is the block NWDSDefineClass takes. Each list
// holds its names in the order of the file's item line; null when it was empty.
// The record owns every node of its lists.
struct ClassRecord {
  char name[kNdsMaxNameLength + 1];
  NdsClassInfo info;
  NameNode* superClasses;
  NameNode* containmentClasses;
  NameNode* namingAttrs;
  NameNode* mandatoryAttrs;
  NameNode* optionalAttrs;

  // Records come zeroed from the records' pool of fixed slots (records.cpp).
  static void* operator new(std::size_t size);
  static void operator delete(void* slot);
};

// Each returns a new record with every byte zero.
AttrRecord* NewAttrRecord();
ClassRecord* NewClassRecord();

// Each releases a record (a class record with every node of its five lists);
// null does nothing.
void FreeAttrRecord(AttrRecord* record);
void FreeClassRecord(ClassRecord* record);

// Releases a list of nodes from its first node on; null does nothing.
void FreeNameList(NameNode* head);

// Owning pointers that free their record with its lists.
struct AttrRecordDeleter {
  void operator()(AttrRecord* record) const { FreeAttrRecord(record); }
};
struct ClassRecordDeleter {
  void operator()(ClassRecord* record) const { FreeClassRecord(record); }
};
using OwnedAttrRecord = std::unique_ptr<AttrRecord, AttrRecordDeleter>;
using OwnedClassRecord = std::unique_ptr<ClassRecord, ClassRecordDeleter>;
