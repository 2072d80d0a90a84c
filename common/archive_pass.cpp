#include "common/archive_pass.h"

#include <optional>
#include <string>

#include "common/archive_format.h"
#include "common/served_text.h"

namespace {

// The reason the client gave for its last refusal, or what.
std::string ClientReason(std::string what) {
  std::string reason;
  while (NdsNextNotice(&reason)) what = reason;
  return what;
}

NdsStatus Refused(ArchiveReader& reader, std::string what) {
  reader.Malformed(std::move(what));
  return kArchiveUnread;
}

}  // namespace

NdsStatus ReadArchiveSections(
    ArchiveReader& reader, ArchiveLines* keep,
    const std::function<NdsStatus(const ClassRecord&, std::size_t)>& onBaseClass,
    ArchiveSpot* spot) {
  spot->section = ArchiveSection::kHeader;
  spot->definitionLine = reader.lineNumber() + 1;
  if (reader.ReadHeaderLine() != ReadResult::kRead) return kArchiveUnread;
  spot->section = ArchiveSection::kAttributes;
  for (;;) {
    spot->definitionLine = reader.lineNumber() + 1;
    AttrRecord record{};
    const ReadResult read = ReadAttrRecord(reader, &record);
    if (read == ReadResult::kMarker) break;
    if (read != ReadResult::kRead) return kArchiveUnread;
    if (keep != nullptr) keep->attrs.emplace(record.name, record.info);
  }
  spot->section = ArchiveSection::kClasses;
  for (std::size_t line = 0;; ++line) {
    spot->definitionLine = reader.lineNumber() + 1;
    ClassRecord record{};
    const ReadResult read = ReadClassRecord(reader, &record);
    if (read == ReadResult::kMarker) return 0;
    if (read != ReadResult::kRead) return kArchiveUnread;
    if (keep != nullptr) keep->classes.emplace(record.name, record.info);
    if (onBaseClass && (record.info.flags & kNdsBaseFlag) != 0) {
      const NdsStatus status = onBaseClass(record, line);
      if (status != 0) return status;
    }
  }
}

bool AtServedSection(ArchiveReader& reader) {
  std::string line;
  return reader.ReadLine(&line) == ReadResult::kRead &&
         archive_format::EqualsIgnoringAsciiCase(line, archive_format::kServedMarker);
}

NdsStatus OfferServedSection(const RunContext& run, ArchiveReader& reader,
                             const ArchiveLines& lines, ArchiveSpot* spot) {
  spot->section = ArchiveSection::kServed;
  std::string line;
  for (;;) {
    spot->definitionLine = reader.lineNumber() + 1;
    const ReadResult read = reader.ReadLine(&line);
    if (read == ReadResult::kFailed) return 0;
    if (read == ReadResult::kMalformed) return kArchiveUnread;
    std::string error;
    const std::optional<archive_format::ServedDefinition> served =
        archive_format::ReadServedLine(line, &error);
    if (!served) return Refused(reader, error);
    NdsStatus status = 0;
    if (served->isSyntax) {
      status = NdsOfferServedSyntax(run.context, served->name, served->text);
    } else if (served->isClass) {
      const auto found = lines.classes.find(served->name);
      if (found == lines.classes.end()) {
        return Refused(reader, "a served class that no class line above defines");
      }
      status = NdsOfferServedClass(run.context, served->name.c_str(), &found->second, served->text);
    } else {
      const auto found = lines.attrs.find(served->name);
      if (found == lines.attrs.end()) {
        return Refused(reader, "a served attribute that no attribute line above defines");
      }
      status = NdsOfferServedAttr(run.context, served->name.c_str(), &found->second, served->text);
    }
    if (status == kBadServedText) return Refused(reader, ClientReason("a served text"));
    if (status != 0) {
      run.CallFailure(served->isSyntax  ? "NdsOfferServedSyntax"
                      : served->isClass ? "NdsOfferServedClass"
                                        : "NdsOfferServedAttr",
                      status);
      return status;
    }
  }
}
