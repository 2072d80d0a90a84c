// Class restore: the first pass reads every class block of SCHEMA.DAT and
// defines the extended classes whose prerequisites exist, defers the others
// and keeps the base classes; the later passes retry the deferred classes.
#include "restore/classes.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "common/request_buffer.h"
#include "common/status_gate.h"
#include "restore/name_buffer.h"

namespace {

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
  NdsStatus Run(const RunContext& run, const char* className) {
    NdsStatus status =
        RunWhileOk(0, {
                          [&] { return AllocateLogged(run, names_); },
                          [&] { return AllocateLogged(run, result_); },
                          [&] {
                            return InitBufferWithName(run, kVerbReadClassDef, names_.get(),
                                                      NameKind::kClass, className);
                          },
                      });
    if (status != 0) return status;

    NdsIteration iteration = -1;
    status =
        NWDSReadClassDef(run.context, kInfoNames, false, names_.get(), &iteration, result_.get());
    if (iteration != -1) NWDSCloseIteration(run.context, iteration, kVerbReadClassDef);
    return status == kNoSuchClass ? status : run.Reported("NWDSReadClassDef", status);
  }

 private:
  BufferHandle names_;
  BufferHandle result_;
};

void LogRestored(const RunContext& run, const ClassRecord& record) {
  run.Line(NameLine(" Restored Extended class: ", record.name));
}

void LogDeferred(const RunContext& run, const ClassRecord& record) {
  run.Line(
      NameLine(" Deferred Extended class: ", record.name, " (prerequisite class(es) missing)"));
}

void LogAlreadyExists(const RunContext& run, const ClassRecord& record) {
  run.Line(NameLine(" Skipped  Extended class: ", record.name, " (already exists)"));
}

// Tests the super classes, then the containment classes (also when a super
// class is missing). *ready is true when all of them exist.
NdsStatus PrerequisitesExist(const RunContext& run, const ClassRecord& record, bool* ready) {
  bool supersExist = false;
  bool containersExist = false;
  *ready = false;
  NdsStatus status = ClassesExist(run, record.superClasses, &supersExist);
  if (status == 0) status = ClassesExist(run, record.containmentClasses, &containersExist);
  if (status == 0) *ready = supersExist && containersExist;
  return status;
}

// Defines the class and remembers that this run made it.
NdsStatus MakeClass(RestoreRun& run, const ClassRecord& record) {
  const NdsStatus status = DefineClassFromRecord(run, record);
  if (status == 0) {
    LogRestored(run, record);
    run.madeClasses.insert(run.names.Folded(record.name));
  }
  return status;
}

// An extended class that the tree lacks: defined now or deferred.
NdsStatus RestoreMissingClass(RestoreRun& run, ClassRecord&& record, std::size_t line,
                              Outcome* outcome) {
  bool ready = false;
  const NdsStatus status = PrerequisitesExist(run, record, &ready);
  if (status != 0) return status;
  if (ready) {
    *outcome = Outcome::kRestored;
    return MakeClass(run, record);
  }
  LogDeferred(run, record);
  *outcome = Outcome::kDeferred;
  run.deferredClasses.push_back(DeferredClass{.record = std::move(record), .line = line});
  return 0;
}

// One class block of the first pass. The record passes to a list of the run
// or goes at the end of its turn.
NdsStatus RestoreClassRecord(RestoreRun& run, ClassRecord&& record, std::size_t line,
                             Outcome* outcome) {
  if ((record.info.flags & kNdsBaseFlag) != 0) {
    run.Line(NameLine(" Skipped  Base     class: ", record.name));
    *outcome = Outcome::kSkippedBase;
    run.baseClasses.push_back(BaseClass{.record = std::move(record), .line = line});
    return 0;
  }
  ClassLookup lookup;
  const NdsStatus status = lookup.Run(run, record.name);
  if (status == 0) {
    LogAlreadyExists(run, record);
    *outcome = Outcome::kSkippedExisting;
    return 0;
  }
  if (status != kNoSuchClass) return status;
  return RestoreMissingClass(run, std::move(record), line, outcome);
}

// One group of the items buffer: begun even when the list is empty.
NdsStatus PutItemGroup(const RunContext& run, NdsBuffer* items, const NameList& names) {
  NdsStatus status = run.Reported("NWDSBeginClassItem", NWDSBeginClassItem(run.context, items));
  for (auto name = names.begin(); name != names.end() && status == 0; ++name) {
    status = run.Reported("NWDSPutClassItem", NWDSPutClassItem(run.context, items, *name));
  }
  return status;
}

// The later passes count in 32 bits: a merged tree can defer more classes than
// a 16-bit count holds, and a wrapped count would skip the passes and the
// count line while the run reports success.
using PassCount = std::int32_t;

// One later pass over the deferred classes; *done grows by the entries it
// dealt with: those it defined, and those whose class the run made already
// (a class the file defines twice).
NdsStatus RunDeferredPass(RestoreRun& run, int pass, PassCount* done) {
  NdsStatus status = 0;
  for (DeferredClass& entry : run.deferredClasses) {
    if (status != 0) break;
    if (entry.restored) continue;
    if (run.madeClasses.contains(run.names.Folded(entry.record.name))) {
      LogAlreadyExists(run, entry.record);
      run.events->Class(entry.line, pass, Outcome::kSkippedExisting);
      entry.restored = true;
      ++*done;
      continue;
    }
    bool ready = false;
    status = PrerequisitesExist(run, entry.record, &ready);
    if (status == 0 && !ready) {
      LogDeferred(run, entry.record);
      run.events->Class(entry.line, pass, Outcome::kDeferred);
      continue;
    }
    if (status == 0) status = MakeClass(run, entry.record);
    run.events->Class(entry.line, pass, status == 0 ? Outcome::kRestored : Outcome::kFailed);
    if (status == 0) {
      entry.restored = true;
      ++*done;
    }
  }
  return status;
}

// The classes of the entries no pass dealt with, each counted once however
// often the file defines it.
PassCount UnmadeClasses(const RestoreRun& run) {
  std::unordered_set<std::wstring> unmade;
  for (const DeferredClass& entry : run.deferredClasses) {
    if (!entry.restored) unmade.insert(run.names.Folded(entry.record.name));
  }
  return static_cast<PassCount>(unmade.size());
}

}  // namespace

NdsStatus RestoreClasses(RestoreRun& run) {
  run.Header("Restoring NDS Schema classes (pass 1)...");
  NdsStatus status = 0;
  for (std::size_t line = 0; status == 0; ++line) {
    ClassRecord record{};
    const ReadResult read = run.walk.NextClass(&record);
    if (read == ReadResult::kMarker) break;
    if (read != ReadResult::kRead) {
      run.Line(run.walk.reader().FailureLine());
      return run.walk.reader().FailureStatus();
    }
    Outcome outcome = Outcome::kFailed;
    status = RestoreClassRecord(run, std::move(record), line, &outcome);
    run.events->Class(line, 1, status == 0 ? outcome : Outcome::kFailed);
  }
  return status;
}

bool ClassesLeftUncreated(const RestoreRun& run) {
  return std::any_of(run.deferredClasses.begin(), run.deferredClasses.end(),
                     [](const DeferredClass& entry) { return !entry.restored; });
}

NdsStatus ClassesExist(const RunContext& run, const NameList& classes, bool* allExist) {
  *allExist = true;
  NdsStatus status = 0;
  for (auto name = classes.begin(); name != classes.end() && status == 0 && *allExist; ++name) {
    ClassLookup lookup;
    status = lookup.Run(run, *name);
    if (status == kNoSuchClass) {
      *allExist = false;
      status = 0;
    }
  }
  return status;
}

NdsStatus DefineClassFromRecord(const RunContext& run, const ClassRecord& record) {
  BufferHandle items;
  NdsStatus status = RunWhileOk(
      0, {
             [&] { return AllocateLogged(run, items); },
             [&] {
               return run.Reported("NWDSInitBuf",
                                   NWDSInitBuf(run.context, kVerbDefineClass, items.get()));
             },
         });
  for (const NameList* group :
       {&record.superClasses, &record.containmentClasses, &record.namingAttrs,
        &record.mandatoryAttrs, &record.optionalAttrs}) {
    if (status != 0) break;
    status = PutItemGroup(run, items.get(), *group);
  }
  if (status == 0) {
    status = NWDSDefineClass(run.context, record.name, &record.info, items.get());
    if (status != 0) {
      run.Line(NameLine(" Error on Extended class: ", record.name));
      run.CallFailure("NWDSDefineClass", status);
    }
  }
  return status;
}

NdsStatus RestoreDeferredClasses(RestoreRun& run) {
  const auto deferred = static_cast<PassCount>(run.deferredClasses.size());
  PassCount done = 0;
  NdsStatus status = 0;
  for (PassCount pass = 0; done != deferred && pass < deferred && status == 0; ++pass) {
    run.Header("Restoring NDS Schema classes (pass " + std::to_string(pass + 2) + ")...");
    status = RunDeferredPass(run, static_cast<int>(pass + 2), &done);
  }
  if (done < deferred) {
    run.Line(std::to_string(UnmadeClasses(run)) + " NDS Schema classes could not be restored!");
  }
  return status;
}
