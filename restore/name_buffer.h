// A request buffer holding one name, as every look-up and change of the
// restore stages starts.
#pragma once

#include <cstdint>

#include "common/nwclient.h"
#include "common/run_context.h"

// Which call puts the name in: NWDSPutClassName or NWDSPutAttrName.
enum class NameKind { kClass, kAttribute };

// Binds buffer to verb with NWDSInitBuf and puts the one name in it. Returns 0,
// or the status of the first call that failed, reported under its name.
NdsStatus InitBufferWithName(const RunContext& run, std::uint32_t verb, NdsBuffer* buffer,
                             NameKind kind, const char* name);
