// The restore program's driver: the rights check, then the restore stages in
// their fixed order.
#pragma once

#include "common/nwclient.h"

// Rights check, RestoreAttributes, RestoreClasses, RestoreDeferredClasses when
// classes were deferred, RestoreOptionalAttributes when base classes were read.
// Returns the run's status.
NdsStatus RunRestore(NdsContext context);

// Frees the base class list, then the deferred class list, whatever the status.
void FreeClassLists();
