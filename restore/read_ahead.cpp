#include "restore/read_ahead.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "common/served_text.h"

namespace {

// What the lines above "[EOF]" say of each definition, for the served texts.
struct FileLines {
  std::unordered_map<std::string, NdsAttrInfo> attrs;
  std::unordered_map<std::string, NdsClassInfo> classes;
};

// Reads both sections, keeping each definition's line in *keep when it is
// not null and handing each base class, with its place among the file's
// classes, to onBaseClass when it is not null.
// Returns 0 at "[EOF]", kUnreadable when the file cannot be read to it (the
// stages report that), or what onBaseClass returned other than 0.
constexpr NdsStatus kUnreadable = 1;
NdsStatus ReadSections(
    ArchiveReader& reader, FileLines* keep,
    const std::function<NdsStatus(const ClassRecord&, std::size_t)>& onBaseClass) {
  if (reader.ReadHeaderLine() != ReadResult::kRead) return kUnreadable;
  for (;;) {
    AttrRecord record{};
    const ReadResult read = ReadAttrRecord(reader, &record);
    if (read == ReadResult::kMarker) break;
    if (read != ReadResult::kRead) return kUnreadable;
    if (keep != nullptr) keep->attrs.emplace(record.name, record.info);
  }
  for (std::size_t line = 0;; ++line) {
    ClassRecord record{};
    const ReadResult read = ReadClassRecord(reader, &record);
    if (read == ReadResult::kMarker) return 0;
    if (read != ReadResult::kRead) return kUnreadable;
    if (keep != nullptr) keep->classes.emplace(record.name, record.info);
    if (onBaseClass && (record.info.flags & kNdsBaseFlag) != 0) {
      const NdsStatus status = onBaseClass(record, line);
      if (status != 0) return status;
    }
  }
}

// Whether the line after "[EOF]" opens the section of served definitions.
bool AtServedSection(ArchiveReader& reader) {
  std::string line;
  return reader.ReadLine(&line) == ReadResult::kRead &&
         archive_format::EqualsIgnoringAsciiCase(line, archive_format::kServedMarker);
}

// The reason the client gave for its last refusal, or what.
std::string ClientReason(std::string what) {
  std::string reason;
  while (NdsNextNotice(&reason)) what = reason;
  return what;
}

NdsStatus MalformedLine(const RunContext& run, ArchiveReader& reader, const std::string& what) {
  reader.Malformed(what);
  run.Line(reader.FailureLine());
  return reader.FailureStatus();
}

// Hands each served definition of the section to the client.
NdsStatus OfferServedTexts(const RunContext& run, ArchiveReader& reader, const FileLines& lines) {
  std::string line;
  for (;;) {
    const ReadResult read = reader.ReadLine(&line);
    if (read == ReadResult::kFailed) return 0;
    if (read == ReadResult::kMalformed) return MalformedLine(run, reader, reader.fault());
    std::string error;
    const std::optional<archive_format::ServedDefinition> served =
        archive_format::ReadServedLine(line, &error);
    if (!served) return MalformedLine(run, reader, error);
    NdsStatus status = 0;
    if (served->isSyntax) {
      status = NdsOfferServedSyntax(run.context, served->name, served->text);
    } else if (served->isClass) {
      const auto found = lines.classes.find(served->name);
      if (found == lines.classes.end()) {
        return MalformedLine(run, reader, "a served class that no class line above defines");
      }
      status = NdsOfferServedClass(run.context, served->name.c_str(), &found->second, served->text);
    } else {
      const auto found = lines.attrs.find(served->name);
      if (found == lines.attrs.end()) {
        return MalformedLine(run, reader,
                             "a served attribute that no attribute line above defines");
      }
      status = NdsOfferServedAttr(run.context, served->name.c_str(), &found->second, served->text);
    }
    if (status == kBadServedText) return MalformedLine(run, reader, ClientReason("a served text"));
    if (status != 0) {
      run.CallFailure(served->isSyntax  ? "NdsOfferServedSyntax"
                      : served->isClass ? "NdsOfferServedClass"
                                        : "NdsOfferServedAttr",
                      status);
      return status;
    }
  }
}

NdsStatus CheckBaseClass(const RestoreRun& run, const ClassRecord& record, std::size_t line) {
  for (const char* attr : record.optionalAttrs) {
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

// One pass over the file from start; false when it cannot be put there.
bool Rewind(std::FILE* file, long start) {
  std::clearerr(file);
  return std::fseek(file, start, SEEK_SET) == 0;
}

// The passes: whether a served section follows the lines, keeping the base
// classes on the way (few beside the rest); when a section follows, the lines
// kept and the section handed to the client; then the base classes checked,
// which may ask about what the served texts said.
NdsStatus ReadAheadFrom(RestoreRun& run, long start) {
  std::vector<BaseClass> bases;
  bool served = false;
  {
    ArchiveReader reader(run.dataFile, run.codePage);
    const auto keep = [&bases](const ClassRecord& record, std::size_t line) {
      bases.push_back(BaseClass{.record = record, .line = line});
      return NdsStatus{0};
    };
    if (ReadSections(reader, nullptr, keep) != 0) return 0;
    served = AtServedSection(reader);
  }
  if (served) {
    if (!Rewind(run.dataFile, start)) return 0;
    ArchiveReader reader(run.dataFile, run.codePage);
    FileLines lines;
    if (ReadSections(reader, &lines, nullptr) != 0 || !AtServedSection(reader)) return 0;
    const NdsStatus status = OfferServedTexts(run, reader, lines);
    if (status != 0) return status;
  }
  for (const BaseClass& base : bases) {
    const NdsStatus status = CheckBaseClass(run, base.record, base.line);
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace

NdsStatus ReadAhead(RestoreRun& run) {
  if (run.dataFile == nullptr) return 0;
  const long start = std::ftell(run.dataFile);
  if (start < 0) return 0;
  const NdsStatus status = ReadAheadFrom(run, start);
  if (!Rewind(run.dataFile, start) && status == 0) {
    const int error = errno;
    run.Line(" Unable to read data file; errno = <" + std::to_string(error) + ">");
    return static_cast<NdsStatus>(error);
  }
  return status;
}
