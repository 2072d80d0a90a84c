// The class restore stage: a first pass over the file's class blocks, then
// later passes over the classes it had to defer.
#pragma once

#include "common/archive_records.h"
#include "common/nwclient.h"
#include "restore/run.h"

// First pass: reads the class blocks up to "[EOF]", defining the extended
// classes whose prerequisites exist, deferring the others to
// run.deferredClasses and keeping the base classes in run.baseClasses.
NdsStatus RestoreClasses(RestoreRun& run);

// Later passes over run.deferredClasses. A class the run has already made is
// not made again; the count line counts the classes left unmade.
NdsStatus RestoreDeferredClasses(RestoreRun& run);

// Whether a deferred class was left uncreated: no later pass made it, nor
// found it made by this run already.
bool ClassesLeftUncreated(const RestoreRun& run);

// Sets *allExist to whether every class of the list exists in the tree.
NdsStatus ClassesExist(const RunContext& run, const NameList& classes, bool* allExist);

// Defines one class with its five item groups.
NdsStatus DefineClassFromRecord(const RunContext& run, const ClassRecord& record);
