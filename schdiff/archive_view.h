// An archive read whole through the restore program's own reader, so schdiff
// sees exactly the definitions that schrest would see.
#pragma once

#include <cstdio>
#include <string>

#include "schdiff/schema.h"

namespace schdiff {

// Reads the archive from where file stands (its first line must be the
// "[Attributes]" marker, as schrest requires) up to "[EOF]", then the section
// of served definitions when one follows it. Returns false with *error saying
// where and what went wrong when the reader stops on a line.
bool ReadArchive(std::FILE* file, Schema* schema, std::string* error);

}  // namespace schdiff
