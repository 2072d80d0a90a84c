// Placeholder until class restore lands: no class is read or defined.
#include "restore/classes.h"

ClassListEntry* gDeferredClasses = nullptr;
ClassListEntry* gBaseClasses = nullptr;

NdsStatus RestoreClasses(NdsContext, ArchiveReader&) { return 0; }
NdsStatus RestoreDeferredClasses(NdsContext) { return 0; }
void FreeClassList(ClassListEntry** head) { *head = nullptr; }
