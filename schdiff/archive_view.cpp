#include "schdiff/archive_view.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "client/ldap/schema_text.h"
#include "common/archive_format.h"
#include "common/archive_pass.h"
#include "common/archive_reader.h"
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

// The names of the lines above "[EOF]", for the served lines to name.
struct LineNames {
  explicit LineNames(const Schema& schema) {
    for (const AttrDef& def : schema.attrs) attrs.insert(def.name);
    for (const ClassDef& def : schema.classes) classes.insert(def.name);
  }
  std::unordered_set<std::string_view> attrs, classes;
};

// Takes one served definition into *schema: it must have a line above and
// its text must be a definition of its kind, as schrest requires. Other
// kinds of line (what a server defines beyond them) are not compared.
NdsStatus TakeServed(ArchiveReader& reader, archive_format::ServedDefinition served,
                     const LineNames& names, Schema* schema) {
  using archive_format::ServedKind;
  if (served.kind == ServedKind::kMacro || served.kind == ServedKind::kContentRule) {
    TakeLayoutText(served.kind == ServedKind::kMacro, served.name, served.text, &schema->served);
    return 0;
  }
  if (served.kind != ServedKind::kAttribute && served.kind != ServedKind::kClass) return 0;
  const bool isClass = served.kind == ServedKind::kClass;
  if (isClass ? !names.classes.contains(served.name) : !names.attrs.contains(served.name)) {
    reader.Malformed(isClass ? "a served class that no class line above defines"
                             : "a served attribute that no attribute line above defines");
    return kArchiveUnread;
  }
  const nds::ldap::SchemaKind kind =
      isClass ? nds::ldap::SchemaKind::kObjectClass : nds::ldap::SchemaKind::kAttributeType;
  std::string why;
  if (!nds::ldap::ParseDescription(served.text, kind, &why)) {
    reader.Malformed((isClass ? "the served class <" : "the served attribute type <") +
                     served.name + "> is no definition: " + why);
    return kArchiveUnread;
  }
  auto& texts = isClass ? schema->served.classes : schema->served.attrs;
  texts.emplace(std::move(served.name), std::move(served.text));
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
bool ReadServedSection(ArchiveReader& reader, Schema* schema, std::string* error) {
  std::string line;
  ReadResult result = reader.ReadLine(&line);
  if (result == ReadResult::kFailed) return EndOrFailure(reader, error);
  if (result != ReadResult::kRead ||
      !archive_format::EqualsIgnoringAsciiCase(line, archive_format::kServedMarker)) {
    return true;
  }
  const LineNames names(*schema);
  ArchiveSpot spot;
  const NdsStatus status = ::ReadServedSection(
      reader,
      [&](const archive_format::ServedDefinition& served) {
        return TakeServed(reader, served, names, schema);
      },
      &spot);
  if (status == 0) return EndOrFailure(reader, error);
  *error = Failure(reader);
  return false;
}

}  // namespace

bool ReadArchive(std::FILE* file, Schema* schema, std::string* error) {
  ArchiveReader reader(file);
  if (reader.ReadHeaderLine() != ReadResult::kRead) {
    *error = Failure(reader);
    return false;
  }
  for (;;) {
    AttrRecord record{};
    const ReadResult result = ReadAttrRecord(reader, &record);
    if (result == ReadResult::kMarker) break;
    if (result != ReadResult::kRead) {
      *error = Failure(reader);
      return false;
    }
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
    const ReadResult result = ReadClassRecord(reader, &record);
    if (result == ReadResult::kMarker) break;
    if (result != ReadResult::kRead) {
      *error = Failure(reader);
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
  }
  return ReadServedSection(reader, schema, error);
}

}  // namespace schdiff
