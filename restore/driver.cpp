// The restore program's driver: the rights check, then the stages in their
// fixed order, each only while the run's status is 0.
#include "restore/driver.h"

#include <functional>
#include <initializer_list>

#include "common/connection.h"
#include "common/frame.h"
#include "restore/attributes.h"
#include "restore/classes.h"
#include "restore/optional.h"
#include "restore/rights.h"

NdsStatus RunRestoreStages(RestoreRun& run) {
  const std::initializer_list<std::function<NdsStatus()>> stages = {
      [&] { return CheckRights(run.context); },
      [&] { return RestoreAttributes(run); },
      [&] { return RestoreClasses(run); },
      [&] { return run.deferredClasses.empty() ? NdsStatus{0} : RestoreDeferredClasses(run); },
      [&] { return run.baseClasses.empty() ? NdsStatus{0} : RestoreOptionalAttributes(run); },
  };
  NdsStatus status = 0;
  for (const auto& stage : stages) {
    if (status != 0) break;
    status = stage();
  }
  return status;
}

NdsStatus RunRestore(NdsContext context) {
  RestoreRun run(context, DataFile(), WorkstationCodePage());
  return RunRestoreStages(run);
}
