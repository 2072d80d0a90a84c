#include "schdiff/archive_view.h"

#include <algorithm>
#include <cstring>

#include "restore/reader.h"

namespace schdiff {
namespace {

// The reader's own failure line, without its leading blank.
std::string Failure(const ArchiveReader& reader) {
  std::string line = reader.FailureLine();
  if (!line.empty() && line.front() == ' ') line.erase(0, 1);
  return line;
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
  return true;
}

}  // namespace schdiff
