#include "common/archive_pass.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/archive_format.h"
#include "common/ascii.h"
#include "common/item_lists.h"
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

// A class's five lists, as the client takes them.
std::vector<std::vector<std::string>> ClassItems(const ClassRecord& record) {
  std::vector<std::vector<std::string>> items;
  items.reserve(nds::kItemListCount);
  for (const NameList* list :
       {&record.superClasses, &record.containmentClasses, &record.namingAttrs,
        &record.mandatoryAttrs, &record.optionalAttrs}) {
    items.emplace_back(list->begin(), list->end());
  }
  return items;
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

// The client's call that takes a served line of kind.
const char* OfferCallName(archive_format::ServedKind kind) {
  using archive_format::ServedKind;
  switch (kind) {
    case ServedKind::kEntry:
      return "NdsOfferServedEntry";
    case ServedKind::kMacro:
      return "NdsOfferServedMacro";
    case ServedKind::kContentRule:
      return "NdsOfferServedContentRule";
    case ServedKind::kSyntax:
      return "NdsOfferServedSyntax";
    case ServedKind::kClass:
      return "NdsOfferServedClass";
    default:
      return "NdsOfferServedAttr";
  }
}

}  // namespace

NdsStatus OfferServedLine(const RunContext& run, ArchiveReader& reader, const ArchiveLines& lines,
                          const archive_format::ServedDefinition& served) {
  using archive_format::ServedKind;
  NdsStatus status = 0;
  if (served.kind == ServedKind::kEntry) {
    status = NdsOfferServedEntry(run.context, served.name);
  } else if (served.kind == ServedKind::kMacro) {
    status = NdsOfferServedMacro(run.context, served.name, served.text);
  } else if (served.kind == ServedKind::kContentRule) {
    status = NdsOfferServedContentRule(run.context, served.name, served.text);
  } else if (served.kind == ServedKind::kSyntax) {
    status = NdsOfferServedSyntax(run.context, served.name, served.text);
  } else if (served.kind == ServedKind::kClass) {
    const auto found = lines.classes.find(served.name);
    if (found == lines.classes.end()) {
      return Refused(reader, "a served class that no class line above defines");
    }
    status = NdsOfferServedClass(run.context, served.name.c_str(), &found->second.info,
                                 ClassItems(found->second), served.text);
  } else {
    const auto found = lines.attrs.find(served.name);
    if (found == lines.attrs.end()) {
      return Refused(reader, "a served attribute that no attribute line above defines");
    }
    status = NdsOfferServedAttr(run.context, served.name.c_str(), &found->second, served.text);
  }
  if (status == kBadServedText) return Refused(reader, ClientReason("a served text"));
  if (status != 0) {
    run.CallFailure(OfferCallName(served.kind), status);
  }
  return status;
}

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
    if (onBaseClass && (record.info.flags & kNdsBaseFlag) != 0) {
      const NdsStatus status = onBaseClass(record, line);
      if (status != 0) return status;
    }
    if (keep != nullptr) keep->classes.emplace(record.name, std::move(record));
  }
}

bool AtServedSection(ArchiveReader& reader) {
  std::string line;
  return reader.ReadLine(&line) == ReadResult::kRead &&
         archive_format::EqualsIgnoringAsciiCase(line, archive_format::kServedMarker);
}

NdsStatus ReadServedSection(ArchiveReader& reader, const ServedLineTaker& take, ArchiveSpot* spot) {
  ServedLines section(reader, take);
  return section.Read(spot);
}

NdsStatus OfferServedSection(const RunContext& run, ArchiveReader& reader,
                             const ArchiveLines& lines, ArchiveSpot* spot) {
  return ReadServedSection(
      reader,
      [&](const archive_format::ServedDefinition& served) {
        return OfferServedLine(run, reader, lines, served);
      },
      spot);
}
