// The state of one restore run: made by the driver, handed to every stage, and
// released with everything it holds when the run ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/nwclient.h"
#include "restore/name_case.h"
#include "restore/reader.h"
#include "restore/records.h"

// A class the first pass had to defer, and whether a later pass has dealt with it.
struct DeferredClass {
  ClassRecord record;
  bool restored = false;  // defined by a later pass, or found made by this run already
};

struct RestoreRun {
  // A run over the data file, comparing names by the code page's letter case.
  RestoreRun(NdsContext context, std::FILE* dataFile, std::uint16_t codePage)
      : context(context),
        dataFile(dataFile),
        codePage(codePage),
        reader(dataFile, codePage),
        names(codePage) {}

  NdsContext context;
  std::FILE* dataFile;  // SCHEMA.DAT, read by the reader; ahead once before the first change
  std::uint16_t codePage;
  // Shared by the attribute stage and the first class pass: the classes go on
  // where the attributes ended.
  ArchiveReader reader;
  // The tree's letter-case rule for names.
  NameCaseRule names;
  // The classes the first pass deferred, in file order.
  std::vector<DeferredClass> deferredClasses;
  // The base classes of the file, in file order; the optional-attribute step
  // takes the last one first.
  std::vector<ClassRecord> baseClasses;
  // Whether the rights check passed, so that the run may have changed the tree.
  bool mayChange = false;
  // The folded names of the classes this run defined, so none is defined twice.
  std::unordered_set<std::wstring> madeClasses;
};
