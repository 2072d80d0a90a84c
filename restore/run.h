// The state of one restore run: made by the driver from what the frame hands
// down, handed to every stage, and released with everything it holds when
// the run ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/archive_records.h"
#include "common/archive_walk.h"
#include "common/run_context.h"
#include "restore/events.h"
#include "restore/name_case.h"

// A class the first pass had to defer, and whether a later pass has dealt with it.
struct DeferredClass {
  ClassRecord record;
  std::size_t line = 0;   // its place among the file's classes
  bool restored = false;  // defined by a later pass, or found made by this run already
};

// A base class of the file, for the optional-attribute stage.
struct BaseClass {
  ClassRecord record;
  std::size_t line = 0;  // its place among the file's classes
};

struct RestoreRun : RunContext {
  // A run over the frame's data file, comparing names by the code page's
  // letter case; events hears of every definition (null: nobody listens).
  explicit RestoreRun(const RunContext& frame, RestoreEvents* listener = nullptr)
      : RunContext(frame),
        events(listener != nullptr ? listener : &silent),
        walk(dataFile, codePage),
        names(codePage) {}
  RestoreRun(const RestoreRun&) = delete;
  RestoreRun& operator=(const RestoreRun&) = delete;

  RestoreEvents silent;
  RestoreEvents* events;
  // The run's walk of the data file, shared by the attribute stage and the
  // first class pass: the classes go on where the attributes ended.
  ArchiveWalk walk;
  // The tree's letter-case rule for names.
  NameCaseRule names;
  // The classes the first pass deferred, in file order.
  std::vector<DeferredClass> deferredClasses;
  // The base classes of the file, in file order; the optional-attribute step
  // takes the last one first.
  std::vector<BaseClass> baseClasses;
  // Whether the rights and replica checks passed, so that the run may have
  // changed the tree.
  bool mayChange = false;
  // A preview's: without the Write right the stages still run, as if it held,
  // over a directory that keeps its changes in memory; events hears of it.
  bool planWithoutWriteRight = false;
  // The folded names of the classes this run defined, so none is defined twice.
  std::unordered_set<std::wstring> madeClasses;

  // Writes a stage's header line, which events hears of first.
  void Header(std::string_view text) const {
    events->StageHeader();
    Line(text);
  }
};
