#include "restore/read_ahead.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "common/archive_pass.h"
#include "common/archive_walk.h"
#include "restore/optional.h"

namespace {

// The run's line for a line that the reader or the client refused.
NdsStatus MalformedLine(const RunContext& run, const ArchiveReader& reader) {
  run.Line(reader.FailureLine());
  return reader.FailureStatus();
}

NdsStatus CheckBaseClass(const RestoreRun& run, const ClassRecord& record, std::size_t line) {
  std::vector<const char*> own;
  if (const NdsStatus status = OwnOptionalAttrs(run, record, &own); status != 0) return status;
  for (const char* attr : own) {
    const NdsStatus status = NdsCheckOptional(run.context, record.name, attr);
    if (status == 0) continue;
    run.Line(NameLine(" Unable to restore optional attribute: ", attr) +
             NameLine(" to Base class: ", record.name, "; nothing was restored"));
    run.CallFailure("NdsCheckOptional", status);
    run.events->Optional(line, attr, Outcome::kFailed);
    return status;
  }
  return 0;
}

// One walk of the file: the base classes kept on the way (few beside the
// rest) with where each class block begins; when a served section follows,
// the section handed to the client, which reads again the block of each class
// a served line names; then the base classes checked, which may ask about
// what the served texts said.
NdsStatus ReadAheadFrom(RestoreRun& run) {
  std::vector<BaseClass> bases;
  ArchiveWalk walk(run.dataFile, run.codePage);
  ArchiveLines lines;
  const auto keep = [&bases](const ClassRecord& record, std::size_t line) {
    bases.push_back(BaseClass{.record = record, .line = line});
    return NdsStatus{0};
  };
  if (ReadArchiveSections(walk, &lines, keep) != 0) return 0;
  if (walk.ServedSectionFollows()) {
    const NdsStatus status = OfferServedSection(run, walk, lines);
    if (status == kArchiveUnread) return MalformedLine(run, walk.reader());
    if (status != 0) return status;
  }
  for (const BaseClass& base : bases) {
    const NdsStatus status = CheckBaseClass(run, base.record, base.line);
    if (status != 0) return status;
  }
  return 0;
}

// Puts the file back where it stood; false when it cannot.
bool Rewind(std::FILE* file, long start) {
  std::clearerr(file);
  return std::fseek(file, start, SEEK_SET) == 0;
}

}  // namespace

NdsStatus ReadAhead(RestoreRun& run) {
  if (run.dataFile == nullptr) return 0;
  const long start = std::ftell(run.dataFile);
  if (start < 0) return 0;
  const NdsStatus status = ReadAheadFrom(run);
  if (!Rewind(run.dataFile, start) && status == 0) {
    const int error = errno;
    run.Line(" Unable to read data file; errno = <" + std::to_string(error) + ">");
    return static_cast<NdsStatus>(error);
  }
  return status;
}
