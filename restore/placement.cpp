/*
 * Makes one forward pass over the data file with a reader of its own, skipping attributes and
 * asking the tree about the optional attributes of base classes. The first refusal ends the pass
 * and becomes the result. The file position is saved before the pass and put back after it,
 * whatever the pass found.
 */
#include "restore/placement.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/frame.h"
#include "restore/reader.h"

namespace {

// Skips the attribute section: true at the classes marker.
bool SkipAttributes(ArchiveReader& reader) {
  if (reader.ReadHeaderLine() != ReadResult::kRead) return false;
  for (;;) {
    AttrRecord record{};
    const ReadResult read = ReadAttrRecord(reader, &record);
    if (read == ReadResult::kMarker) return true;
    if (read != ReadResult::kRead) return false;
  }
}

NdsStatus CheckBaseClass(NdsContext context, const ClassRecord& record) {
  for (const char* attr : record.optionalAttrs) {
    const NdsStatus status = NdsCheckOptional(context, record.name, attr);
    if (status == 0) continue;
    LogLine(NameLine(" Unable to restore optional attribute: ", attr) +
            NameLine(" to Base class: ", record.name, "; nothing was restored"));
    LogCallFailure("NdsCheckOptional", status);
    return status;
  }
  return 0;
}

NdsStatus CheckClasses(NdsContext context, ArchiveReader& reader) {
  for (;;) {
    ClassRecord record{};
    // The end marker and a failed read both end the pass with 0.
    if (ReadClassRecord(reader, &record) != ReadResult::kRead) return 0;
    if ((record.info.flags & kNdsBaseFlag) == 0) continue;
    const NdsStatus status = CheckBaseClass(context, record);
    if (status != 0) return status;
  }
}

}  // namespace

NdsStatus CheckOptionalPlacement(RestoreRun& run) {
  if (run.dataFile == nullptr) return 0;
  const long start = std::ftell(run.dataFile);
  if (start < 0) return 0;
  NdsStatus status = 0;
  {
    ArchiveReader reader(run.dataFile, run.codePage);
    if (SkipAttributes(reader)) status = CheckClasses(run.context, reader);
  }
  // A seek clears the end-of-file flag but not the error flag, which later reads would still see.
  std::clearerr(run.dataFile);
  // An earlier refusal outranks a failed seek.
  if (std::fseek(run.dataFile, start, SEEK_SET) != 0 && status == 0) {
    // Saved first, since writing the line may change errno.
    const int error = errno;
    LogLine(" Unable to read data file; errno = <" + std::to_string(error) + ">");
    return static_cast<NdsStatus>(error);
  }
  return status;
}
