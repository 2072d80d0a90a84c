/*
 * Flushes and rewinds the run's data file, then walks its sections with the archive reader. When a
 * line is refused, the same file is scanned again to name the definition the walk stopped in; that
 * scan must wait until the walk is over, because both move one file position. A refused line and a
 * failed read share the status kArchiveUnread, and the reader's fault text tells them apart.
 */
#include "archive/readback.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/archive_pass.h"
#include "common/archive_walk.h"
#include "common/served_text.h"

namespace {

// The most of a field a failure line shows: a name, whole, in any code page.
constexpr std::size_t kMostShown = 4 * kNdsNameSize;

// The first `count` fields of line `number` of file, each cut to
// kMostShown bytes, without reading the rest of a long line.
std::vector<std::string> LineFields(std::FILE* file, long number, std::size_t count) {
  std::vector<std::string> fields;
  // fseek clears the end-of-file mark but not an error mark the walk may have left.
  std::clearerr(file);
  if (std::fseek(file, 0, SEEK_SET) != 0) return fields;
  int c = 0;
  for (long line = 1; line < number && c != EOF; ++line) {
    while ((c = std::getc(file)) != EOF && c != '\n') {
    }
  }
  fields.emplace_back();
  while ((c = std::getc(file)) != EOF && c != '\n' && c != '\r') {
    if (c == ',') {
      // With count 1, the line Name,4,3 ends here at its first comma and yields just Name.
      if (fields.size() == count) break;
      fields.emplace_back();
    } else if (fields.back().size() < kMostShown) {
      // Bytes past the limit are dropped while the scan goes on, so the next comma still starts
      // the right field.
      fields.back().push_back(static_cast<char>(c));
    }
  }
  return fields;
}

// "attribute <name>", "class <name>" or "syntax <OID>": the definition of
// the line where the pass stopped.
std::string DefinitionAt(std::FILE* file, const ArchiveSpot& spot) {
  const bool served = spot.section == ArchiveSection::kServed;
  // A served line starts with its kind and then the name; other definition lines start with the
  // name.
  const std::vector<std::string> fields = LineFields(file, spot.definitionLine, served ? 2 : 1);
  if (!served) {
    return NameLine(spot.section == ArchiveSection::kClasses ? "class: " : "attribute: ",
                    fields[0]);
  }
  const std::string& kind = fields[0];
  const std::string_view word = kind == archive_format::kServedClass         ? "class: "
                                : kind == archive_format::kServedSyntax      ? "syntax: "
                                : kind == archive_format::kServedEntry       ? "schema entry: "
                                : kind == archive_format::kServedMacro       ? "macro: "
                                : kind == archive_format::kServedContentRule ? "DIT content rule: "
                                                                             : "attribute: ";
  return NameLine(word, fields.size() > 1 ? fields[1] : std::string());
}

}  // namespace

NdsStatus ReadBackArchive(const RunContext& run, bool servedSection) {
  std::FILE* const file = run.dataFile;
  // A stream must be flushed or repositioned before it turns from writing to reading.
  if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
    // Copied at once, since building the message may change errno.
    const int error = errno;
    run.Failure(UnableToWriteLine(run.dataPath, error));
    return static_cast<NdsStatus>(error);
  }
  ArchiveWalk walk(file, run.codePage);
  const ArchiveReader& reader = walk.reader();
  ArchiveLines lines;
  NdsStatus status = ReadArchiveSections(walk, servedSection ? &lines : nullptr, nullptr);
  if (status == 0 && walk.ServedSectionFollows()) status = OfferServedSection(run, walk, lines);
  if (status == kArchiveUnread && !reader.fault().empty()) {
    run.Failure(" Unable to archive " + DefinitionAt(file, walk.spot()) + " (line <" +
                std::to_string(reader.faultLine()) +
                "> of the new archive would not read back: " + reader.fault() + ")");
    return reader.FailureStatus();
  }
  // Without a fault text the read itself failed, so errno is the reason.
  if (status == kArchiveUnread) {
    run.Failure(" Unable to read back the new archive; errno = <" +
                std::to_string(reader.lastErrno()) + ">");
    return reader.FailureStatus();
  }
  return status;
}
