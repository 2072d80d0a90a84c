// The class restore stage: a first pass over the file's class blocks, then
// later passes over the classes it had to defer.
#pragma once

#include <cstdint>

#include "common/nwclient.h"
#include "restore/reader.h"

// One entry of the deferred class list or of the base class list.
struct ClassListEntry {
  std::int16_t restored;  // 1 once a later pass defined the deferred class
  ClassRecord* record;    // owned by the entry
  ClassListEntry* next;
};

// The two lists of the run, empty at start. Deferred classes in file order,
// base classes in reverse file order.
extern ClassListEntry* gDeferredClasses;
extern ClassListEntry* gBaseClasses;

// First pass: reads the class blocks up to "[EOF]".
NdsStatus RestoreClasses(NdsContext context, ArchiveReader& reader);

// Later passes over the deferred class list.
NdsStatus RestoreDeferredClasses(NdsContext context);

// Sets *allExist to 1 when every class of the list exists in the tree, else 0.
NdsStatus ClassesExist(NdsContext context, const NameList& classes, std::int16_t* allExist);

// Defines one class with its five item groups.
NdsStatus DefineClassFromRecord(NdsContext context, const ClassRecord* record);

// Frees every entry of a list with its record, and empties the list head.
void FreeClassList(ClassListEntry** head);
