// Placeholder until the optional-attribute stage lands.
#include "restore/optional.h"

NdsStatus RestoreOptionalAttributes(NdsContext) { return 0; }
