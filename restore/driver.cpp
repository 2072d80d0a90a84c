// Placeholder until the restore driver lands: no stage runs.
#include "restore/driver.h"

NdsStatus RunRestore(NdsContext) { return 0; }
void FreeClassLists() {}
