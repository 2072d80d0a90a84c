#include "common/archive_walk.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/ascii.h"

namespace {

NdsStatus Refused(ArchiveReader& reader, std::string what) {
  reader.Malformed(std::move(what));
  return kArchiveUnread;
}

// Whether a line starts as a served line does: a kind and a comma.
bool StartsAsServedLine(std::string_view line) {
  using archive_format::ServedKind;
  for (const ServedKind k : {ServedKind::kAttribute, ServedKind::kClass, ServedKind::kSyntax,
                             ServedKind::kEntry, ServedKind::kMacro, ServedKind::kContentRule}) {
    const std::string_view kind = archive_format::ServedKindWord(k);
    if (line.size() > kind.size() && line.substr(0, kind.size()) == kind &&
        line[kind.size()] == ',') {
      return true;
    }
  }
  return false;
}

constexpr const char* kRawLineFeed =
    "a raw line feed inside its served text (an archive writes it \\0A)";
constexpr const char* kRawCarriageReturn =
    "a raw carriage return inside its served text (an archive writes it \\0D)";

// The word a served line's kind gives its definition in a reason.
std::string KindWord(const archive_format::ServedDefinition& served) {
  using archive_format::ServedKind;
  switch (served.kind) {
    case ServedKind::kSyntax:
      return "syntax";
    case ServedKind::kClass:
      return "class";
    case ServedKind::kEntry:
      return "schema entry";
    case ServedKind::kMacro:
      return "macro";
    case ServedKind::kContentRule:
      return "DIT content rule";
    default:
      return "attribute";
  }
}

// How a second line for one definition is told: names of our archive as they
// stand, LDAP's OIDs, macro and entry names in any letter case; a macro
// within its entry, since several entries may define one macro alike.
std::string DefinitionKey(const archive_format::ServedDefinition& served) {
  using archive_format::ServedKind;
  const bool asLdap = served.kind != ServedKind::kAttribute && served.kind != ServedKind::kClass;
  std::string key = KindWord(served) + "," + (asLdap ? ascii::Lowered(served.name) : served.name);
  if (served.kind == ServedKind::kMacro) key += "," + ascii::Lowered(served.entry);
  return key;
}

// The lines of one served section, to the end of the file, each handed to
// take after the section's own rules; each definition's first line kept.
class ServedLines {
 public:
  ServedLines(ArchiveReader& reader, const ServedLineTaker& take) : reader_(reader), take_(take) {}

  NdsStatus Read(ArchiveSpot* spot) {
    spot->section = ArchiveSection::kServed;
    std::string line;
    bool afterServedLine = false;
    for (;;) {
      spot->definitionLine = reader_.lineNumber() + 1;
      const ReadResult read = reader_.ReadLine(&line);
      if (read == ReadResult::kFailed) return 0;
      if (read == ReadResult::kMalformed) {
        return line.find('\r') != std::string::npos ? Refused(reader_, kRawCarriageReturn)
                                                    : kArchiveUnread;
      }
      // The rest of a text that a raw line feed cut from the line before.
      if (afterServedLine && !StartsAsServedLine(line)) {
        reader_.MalformedAt(reader_.lineNumber() - 1, kRawLineFeed);
        --spot->definitionLine;
        return kArchiveUnread;
      }
      const NdsStatus status = TakeLine(line);
      if (status == kArchiveUnread && StartsAsServedLine(line)) CutByLineFeed(spot);
      if (status != 0) return status;
      afterServedLine = true;
    }
  }

 private:
  NdsStatus TakeLine(const std::string& line) {
    std::string error;
    std::optional<archive_format::ServedDefinition> served =
        archive_format::ReadServedLine(line, &error);
    if (!served) return Refused(reader_, error);
    // The values after a schema entry's line are its own.
    if (served->kind == archive_format::ServedKind::kEntry) entry_ = served->name;
    served->entry = entry_;
    // The line's own faults first, then whether it is a second one.
    const NdsStatus status = take_(*served);
    if (status != 0) return status;
    const auto [first, fresh] = firstLines_.emplace(DefinitionKey(*served), reader_.lineNumber());
    if (!fresh) {
      return Refused(reader_, "a second served line for the " + KindWord(*served) + " <" +
                                  served->name + ">; the first is line <" +
                                  std::to_string(first->second) + ">");
    }
    return 0;
  }

  // After a refused line: when the next line is the rest of its text, cut by
  // a raw line feed, the reader's fault says so instead.
  void CutByLineFeed(ArchiveSpot* spot) {
    const long refused = reader_.lineNumber();
    std::string fault = reader_.fault();
    std::string next;
    const ReadResult read = reader_.ReadLine(&next);
    if (read == ReadResult::kFailed || StartsAsServedLine(next)) {
      reader_.MalformedAt(refused, std::move(fault));
      return;
    }
    reader_.MalformedAt(refused, kRawLineFeed);
    spot->definitionLine = refused;
  }

  ArchiveReader& reader_;
  const ServedLineTaker& take_;
  std::unordered_map<std::string, long> firstLines_;  // kind and name: the definition's line
  std::string entry_;  // the schema entry of the lines read now; empty: built in
};

}  // namespace

ArchiveWalk::ArchiveWalk(std::FILE* file, std::uint16_t codePage) : reader_(file, codePage) {}

ReadResult ArchiveWalk::Header() {
  spot_ = {.section = ArchiveSection::kHeader, .definitionLine = reader_.lineNumber() + 1};
  return reader_.ReadHeaderLine();
}

ReadResult ArchiveWalk::NextAttr(AttrRecord* record) {
  spot_ = {.section = ArchiveSection::kAttributes, .definitionLine = reader_.lineNumber() + 1};
  return ReadAttrRecord(reader_, record);
}

ReadResult ArchiveWalk::NextClass(ClassRecord* record, ClassPlace* place) {
  spot_ = {.section = ArchiveSection::kClasses, .definitionLine = reader_.lineNumber() + 1};
  if (place != nullptr) *place = {.offset = reader_.Tell(), .lineBefore = reader_.lineNumber()};
  return ReadClassRecord(reader_, record);
}

bool ArchiveWalk::ServedSectionFollows() {
  std::string line;
  return reader_.ReadLine(&line) == ReadResult::kRead &&
         archive_format::EqualsIgnoringAsciiCase(line, archive_format::kServedMarker);
}

NdsStatus ArchiveWalk::Served(const ServedLineTaker& take) {
  ServedLines section(reader_, take);
  return section.Read(&spot_);
}

ReadResult ArchiveWalk::ClassAt(const ClassPlace& place, ClassRecord* record) {
  const long here = reader_.Tell();
  const long line = reader_.lineNumber();
  if (here < 0 || place.offset < 0 || !reader_.SeekTo(place.offset)) return CannotGoBack(line);
  reader_.CountFrom(place.lineBefore);
  const ReadResult read = ReadClassRecord(reader_, record);
  if (!reader_.SeekTo(here)) return CannotGoBack(line);
  reader_.CountFrom(line);
  return read;
}

ReadResult ArchiveWalk::CannotGoBack(long line) {
  const int error = errno;
  reader_.CountFrom(line);
  return reader_.MalformedAt(line, "the file cannot be read again at a class block (errno = <" +
                                       std::to_string(error) + ">)");
}
