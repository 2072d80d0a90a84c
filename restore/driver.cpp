// The restore program's driver: the rights check, then the stages in their
// fixed order, each only while the run's status is 0.
#include "restore/driver.h"

#include "common/frame.h"
#include "restore/attributes.h"
#include "restore/classes.h"
#include "restore/optional.h"
#include "restore/reader.h"
#include "restore/rights.h"

namespace {

// One step of the run: whether it is wanted now, and what it does. The two
// reading stages share one reader, so the classes go on where the attributes
// ended.
struct Stage {
  bool (*wanted)();
  NdsStatus (*run)(NdsContext context, ArchiveReader& reader);
};

bool Always() { return true; }
bool ClassesWereDeferred() { return gDeferredClasses != nullptr; }
bool BaseClassesWereRead() { return gBaseClasses != nullptr; }

constexpr Stage kStages[] = {
    {Always, [](NdsContext context, ArchiveReader&) { return CheckRights(context); }},
    {Always, RestoreAttributes},
    {Always, RestoreClasses},
    {ClassesWereDeferred,
     [](NdsContext context, ArchiveReader&) { return RestoreDeferredClasses(context); }},
    {BaseClassesWereRead,
     [](NdsContext context, ArchiveReader&) { return RestoreOptionalAttributes(context); }},
};

}  // namespace

NdsStatus RunRestore(NdsContext context) {
  ArchiveReader reader(DataFile());
  NdsStatus status = 0;
  for (const Stage& stage : kStages) {
    if (status != 0) break;
    if (stage.wanted()) status = stage.run(context, reader);
  }
  return status;
}

void FreeClassLists() {
  FreeClassList(&gBaseClasses);
  FreeClassList(&gDeferredClasses);
}
