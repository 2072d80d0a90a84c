// An archive read whole through the restore program's own reader, in the
// tree's code page, so schdiff sees exactly the definitions that schrest
// would see.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/nwclient.h"
#include "schdiff/schema.h"

namespace schdiff {

// Reads the archive from where file stands (its first line must be the
// "[Attributes]" marker, as schrest requires) up to "[EOF]", then the section
// of served definitions when one follows it, names counted in characters of
// codePage. Each served line goes to the client in context, which checks it
// as it does for schrest (a tree that keeps no texts of its own takes any).
// Returns false with *error saying where and what went wrong when the reader
// stops on a line or the client refuses one.
bool ReadArchive(std::FILE* file, NdsContext context, std::uint16_t codePage, Schema* schema,
                 std::string* error);

}  // namespace schdiff
