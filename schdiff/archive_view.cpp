#include "schdiff/archive_view.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "common/archive_format.h"
#include "common/archive_pass.h"
#include "common/archive_walk.h"
#include "common/run_context.h"
#include "common/served_text.h"
#include "schdiff/layout_compare.h"

namespace schdiff {
namespace {

// The reader's own failure line, without its leading blank.
std::string Failure(const ArchiveReader& reader) {
  std::string line = reader.FailureLine();
  if (!line.empty() && line.front() == ' ') line.erase(0, 1);
  return line;
}

// Keeps the client's failure lines of a served line that it could not take.
class FailureLines : public LineSink {
 public:
  void Line(std::string_view text) override {
    text_ += (text_.empty() ? "" : "\n") + std::string(text);
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Hands one served definition to the client, which checks it against the
// line above that it names as it does for schrest, and keeps its text. Other
// kinds of line (what a server defines beyond them) are not compared but for
// the layout; the restore's stages offer them themselves.
NdsStatus TakeServed(const RunContext& run, ArchiveWalk& walk,
                     const archive_format::ServedDefinition& served, const ArchiveLines& lines,
                     Schema* schema) {
  using archive_format::ServedKind;
  if (served.kind == ServedKind::kEntry || !served.entry.empty()) {
    schema->served.inSchemaEntries = true;
  }
  if (served.kind == ServedKind::kMacro || served.kind == ServedKind::kContentRule) {
    TakeLayoutText(served.kind == ServedKind::kMacro, served.name, served.text, &schema->served);
    return 0;
  }
  if (served.kind != ServedKind::kAttribute && served.kind != ServedKind::kClass) return 0;
  const NdsStatus status = OfferServedLine(run, walk, lines, served);
  if (status != 0) return status;
  auto& texts = served.kind == ServedKind::kClass ? schema->served.classes : schema->served.attrs;
  texts.emplace(served.name, served.text);
  return 0;
}

// A line that could not be read: the end of the file, or a read error.
bool EndOrFailure(const ArchiveReader& reader, std::string* error) {
  if (reader.lastErrno() == 0) return true;
  *error = Failure(reader);
  return false;
}

// After "[EOF]": nothing, other lines (which no reader of the format reads),
// or the section of served definitions, read by the rules schrest reads it by.
bool ReadServedSection(NdsContext context, ArchiveWalk& walk, const ArchiveLines& lines,
                       Schema* schema, std::string* error) {
  if (!walk.ServedSectionFollows()) return EndOrFailure(walk.reader(), error);
  FailureLines failure;
  const RunContext run{.context = context, .lines = &failure};
  const NdsStatus status = walk.Served([&](const archive_format::ServedDefinition& served) {
    return TakeServed(run, walk, served, lines, schema);
  });
  if (status == 0) return EndOrFailure(walk.reader(), error);
  *error = status == kArchiveUnread ? Failure(walk.reader()) : failure.text();
  return false;
}

}  // namespace

bool ReadArchive(std::FILE* file, NdsContext context, std::uint16_t codePage, Schema* schema,
                 std::string* error) {
  ArchiveWalk walk(file, codePage);
  ArchiveLines lines;
  if (walk.Header() != ReadResult::kRead) {
    *error = Failure(walk.reader());
    return false;
  }
  for (;;) {
    AttrRecord record{};
    const ReadResult result = walk.NextAttr(&record);
    if (result == ReadResult::kMarker) break;
    if (result != ReadResult::kRead) {
      *error = Failure(walk.reader());
      return false;
    }
    lines.attrs.emplace(record.name, record.info);
    AttrDef def;
    def.name = record.name;
    def.flags = record.info.flags;
    def.syntax = record.info.syntax;
    def.lower = record.info.lower;
    def.upper = record.info.upper;
    def.id = Identifier(record.info.asn1Bytes, record.info.asn1Length);
    schema->attrs.push_back(std::move(def));
  }
  for (;;) {
    ClassRecord record{};
    ClassPlace place;
    const ReadResult result = walk.NextClass(&record, &place);
    if (result == ReadResult::kMarker) break;
    if (result != ReadResult::kRead) {
      *error = Failure(walk.reader());
      return false;
    }
    ClassDef def;
    def.name = record.name;
    def.flags = record.info.flags;
    def.id = Identifier(record.info.asn1Bytes, record.info.asn1Length);
    def.lists[kSuperClasses] = std::move(record.superClasses);
    def.lists[kContainmentClasses] = std::move(record.containmentClasses);
    def.lists[kNamingAttrs] = std::move(record.namingAttrs);
    def.lists[kMandatoryAttrs] = std::move(record.mandatoryAttrs);
    def.lists[kOptionalAttrs] = std::move(record.optionalAttrs);
    schema->classes.push_back(std::move(def));
    lines.classes.emplace(record.name, place);
  }
  return ReadServedSection(context, walk, lines, schema, error);
}

}  // namespace schdiff
