// The last restore stage: optional attributes that the file lists for base
// classes and the tree's definitions lack.
#pragma once

#include "common/nwclient.h"

// Walks gBaseClasses; one read per class, one modification per missing attribute.
NdsStatus RestoreOptionalAttributes(NdsContext context);
