// Class restore: the first pass reads every class block of SCHEMA.DAT and
// defines the extended classes whose prerequisites exist, defers the others
// and keeps the base classes; the later passes retry the deferred classes.
#include "restore/classes.h"

#include <memory>
#include <string>
#include <string_view>

#include "common/frame.h"
#include "common/request_buffer.h"

ClassListEntry* gDeferredClasses = nullptr;
ClassListEntry* gBaseClasses = nullptr;

namespace {

constexpr NdsStatus kEndOfSection = -1;  // the reader met the "[EOF]" marker

// The names-only read of one class by name. The two buffers stay held until
// the look-up goes, so the first pass keeps them over the class's
// prerequisite tests and its definition or deferral.
class ClassLookup {
 public:
  ClassLookup() = default;
  ClassLookup(const ClassLookup&) = delete;
  ClassLookup& operator=(const ClassLookup&) = delete;
  ~ClassLookup() {
    names_.Release();
    result_.Release();
  }

  // 0: the class exists; kNoSuchClass: it does not; anything else is a
  // failure, already reported under the name of the call that failed.
  NdsStatus Run(NdsContext context, const char* className) {
    NdsStatus status = AllocateLogged(names_);
    if (status == 0) status = AllocateLogged(result_);
    if (status == 0) {
      status = NWDSInitBuf(context, kVerbReadClassDef, names_.get());
      if (status != 0) {
        LogCallFailure("NWDSInitBuf", status);
      } else {
        status = NWDSPutClassName(context, names_.get(), className);
        if (status != 0) LogCallFailure("NWDSPutClassName", status);
      }
    }
    if (status != 0) return status;

    NdsIteration iteration = -1;
    status = NWDSReadClassDef(context, kInfoNames, false, names_.get(), &iteration, result_.get());
    if (iteration != -1) NWDSCloseIteration(context, iteration, kVerbReadClassDef);
    if (status != 0 && status != kNoSuchClass) LogCallFailure("NWDSReadClassDef", status);
    return status;
  }

 private:
  BufferHandle names_;
  BufferHandle result_;
};

void LogRestored(const ClassRecord& record) {
  LogLine(NameLine(" Restored Extended class: ", record.name));
}

void LogDeferred(const ClassRecord& record) {
  LogLine(NameLine(" Deferred Extended class: ", record.name, " (prerequisite class(es) missing)"));
}

ClassListEntry* NewEntry(ClassRecord* record) {
  return new ClassListEntry{.restored = 0, .record = record, .next = nullptr};
}

// Appends at the tail in constant time; the tail starts over whenever the
// list is empty (at start, and after FreeClassList).
void AppendDeferred(ClassRecord* record) {
  static ClassListEntry** tail = &gDeferredClasses;
  if (gDeferredClasses == nullptr) tail = &gDeferredClasses;
  *tail = NewEntry(record);
  tail = &(*tail)->next;
}

void PushBase(ClassRecord* record) {
  ClassListEntry* entry = NewEntry(record);
  entry->next = gBaseClasses;
  gBaseClasses = entry;
}

// Tests the super classes, then the containment classes (also when a super
// class is missing). *ready is true when all of them exist.
NdsStatus PrerequisitesExist(NdsContext context, const ClassRecord& record, bool* ready) {
  std::int16_t supersExist = 0;
  std::int16_t containersExist = 0;
  *ready = false;
  NdsStatus status = ClassesExist(context, record.superClasses, &supersExist);
  if (status == 0) status = ClassesExist(context, record.containmentClasses, &containersExist);
  if (status == 0) *ready = supersExist == 1 && containersExist == 1;
  return status;
}

// An extended class that the tree lacks: defined now or deferred. Returns
// true in *kept when the record went to the deferred class list.
NdsStatus RestoreMissingClass(NdsContext context, ClassRecord* record, bool* kept) {
  *kept = false;
  bool ready = false;
  NdsStatus status = PrerequisitesExist(context, *record, &ready);
  if (status != 0) return status;
  if (ready) {
    status = DefineClassFromRecord(context, record);
    if (status == 0) LogRestored(*record);
    return status;
  }
  AppendDeferred(record);
  *kept = true;
  LogDeferred(*record);
  return 0;
}

// One class block of the first pass. The record passes to a list or is freed.
NdsStatus RestoreClassRecord(NdsContext context, OwnedClassRecord record) {
  if ((record->info.flags & kNdsBaseFlag) != 0) {
    LogLine(NameLine(" Skipped  Base     class: ", record->name));
    PushBase(record.release());
    return 0;
  }
  ClassLookup lookup;
  NdsStatus status = lookup.Run(context, record->name);
  if (status == 0) {
    LogLine(NameLine(" Skipped  Extended class: ", record->name, " (already exists)"));
    return 0;
  }
  if (status != kNoSuchClass) return status;
  bool kept = false;
  status = RestoreMissingClass(context, record.get(), &kept);
  if (kept) record.release();
  return status;
}

// One group of the items buffer: begun even when the list is empty.
NdsStatus PutItemGroup(NdsContext context, NdsBuffer* items, const NameList& names) {
  NdsStatus status = NWDSBeginClassItem(context, items);
  if (status != 0) {
    LogCallFailure("NWDSBeginClassItem", status);
    return status;
  }
  for (const char* name : names) {
    status = NWDSPutClassItem(context, items, name);
    if (status != 0) {
      LogCallFailure("NWDSPutClassItem", status);
      return status;
    }
  }
  return 0;
}

// The later passes count in 32 bits: a merged tree can defer more classes than
// a 16-bit count holds, and a wrapped count would skip the passes and the
// count line while the run reports success.
using PassCount = std::int32_t;

PassCount CountEntries(const ClassListEntry* head) {
  PassCount count = 0;
  for (; head != nullptr; head = head->next) ++count;
  return count;
}

// One later pass over the deferred class list; *restored grows by the classes
// it defined.
NdsStatus RunDeferredPass(NdsContext context, PassCount* restored) {
  NdsStatus status = 0;
  ClassListEntry* next = nullptr;
  for (ClassListEntry* entry = gDeferredClasses; entry != nullptr && status == 0; entry = next) {
    next = entry->next;
    if (entry->restored == 1) continue;
    bool ready = false;
    status = PrerequisitesExist(context, *entry->record, &ready);
    if (status != 0) break;
    if (!ready) {
      LogDeferred(*entry->record);
      continue;
    }
    status = DefineClassFromRecord(context, entry->record);
    if (status == 0) {
      LogRestored(*entry->record);
      ++*restored;
      entry->restored = 1;
    }
  }
  return status;
}

}  // namespace

NdsStatus RestoreClasses(NdsContext context, ArchiveReader& reader) {
  LogLine("Restoring NDS Schema classes (pass 1)...");
  NdsStatus status = 0;
  while (status == 0) {
    OwnedClassRecord record(NewClassRecord());
    const NdsStatus read = ReadClassRecord(reader, record.get());
    if (read == kEndOfSection) break;
    if (read != 0) {
      LogLine(ReadFailureLine(reader, read));
      status = read;
      break;
    }
    status = RestoreClassRecord(context, std::move(record));
  }
  return status;
}

NdsStatus ClassesExist(NdsContext context, const NameList& classes, std::int16_t* allExist) {
  *allExist = 1;
  NdsStatus status = 0;
  for (auto name = classes.begin(); name != classes.end() && status == 0 && *allExist == 1;
       ++name) {
    ClassLookup lookup;
    status = lookup.Run(context, *name);
    if (status == kNoSuchClass) {
      *allExist = 0;
      status = 0;
    }
  }
  return status;
}

NdsStatus DefineClassFromRecord(NdsContext context, const ClassRecord* record) {
  BufferHandle items;
  NdsStatus status = AllocateLogged(items);
  if (status == 0) {
    status = NWDSInitBuf(context, kVerbDefineClass, items.get());
    if (status != 0) LogCallFailure("NWDSInitBuf", status);
  }
  for (const NameList* group :
       {&record->superClasses, &record->containmentClasses, &record->namingAttrs,
        &record->mandatoryAttrs, &record->optionalAttrs}) {
    if (status != 0) break;
    status = PutItemGroup(context, items.get(), *group);
  }
  if (status == 0) {
    status = NWDSDefineClass(context, record->name, &record->info, items.get());
    if (status != 0) {
      LogLine(NameLine(" Error on Extended class: ", record->name));
      LogCallFailure("NWDSDefineClass", status);
    }
  }
  return status;
}

NdsStatus RestoreDeferredClasses(NdsContext context) {
  const PassCount deferred = CountEntries(gDeferredClasses);
  PassCount restored = 0;
  NdsStatus status = 0;
  for (PassCount pass = 0; restored != deferred && pass < deferred && status == 0; ++pass) {
    LogLine("Restoring NDS Schema classes (pass " + std::to_string(pass + 2) + ")...");
    status = RunDeferredPass(context, &restored);
  }
  if (restored < deferred) {
    LogLine(std::to_string(deferred - restored) + " NDS Schema classes could not be restored!");
  }
  return status;
}

void FreeClassList(ClassListEntry** head) {
  ClassListEntry* entry = *head;
  while (entry != nullptr) {
    ClassListEntry* next = entry->next;
    FreeClassRecord(entry->record);
    delete entry;
    entry = next;
  }
  *head = nullptr;
}
