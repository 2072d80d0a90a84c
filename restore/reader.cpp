// Reading SCHEMA.DAT into records: lines, fields, numbers, identifiers, markers.
#include "restore/reader.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kLineReserve = 4096;

// Fields before the identifier on each kind of definition line.
constexpr std::size_t kAttrNumberFields = 6;   // name, flags, syntax, lower, upper, length
constexpr std::size_t kClassNumberFields = 3;  // name, flags, length

constexpr std::string_view kClassesMarker = "[Classes]";
constexpr std::string_view kEofMarker = "[EOF]";

constexpr const char* kNameTooLongFault = "name longer than 32 characters";
constexpr const char* kEmptyDefinitionFault = "empty line where a definition was expected";
constexpr const char* kCutLineFault = "line cut short: no line end";

// The pieces of a line cut at every comma, empty pieces dropped; blanks stay.
std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(',', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// Leading blanks and tabs, an optional sign, then digits up to the first
// non-digit, accumulated modulo 2^32; no digits gives 0.
std::uint32_t ParseNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  std::uint32_t value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(field[i] - '0');
  }
  return negative ? 0u - value : value;
}

// Value of one hex digit of either case, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the first 2 x length characters of field into bytes; false when the
// field is shorter or one of them is not a hex digit (bytes then untouched).
bool DecodeIdentifier(std::string_view field, std::uint32_t length, std::uint8_t* bytes) {
  if (field.size() < 2 * static_cast<std::size_t>(length)) return false;
  std::uint8_t decoded[kNdsMaxIdLength] = {};
  for (std::uint32_t i = 0; i < length; ++i) {
    const int high = HexDigit(field[2 * i]);
    const int low = HexDigit(field[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    decoded[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  std::memcpy(bytes, decoded, length);
  return true;
}

// Compares without regard to the case of A to Z only.
bool IsMarker(std::string_view field, std::string_view marker) {
  if (field.size() != marker.size()) return false;
  for (std::size_t i = 0; i < field.size(); ++i) {
    char a = field[i];
    char b = marker[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Copies a field of at most kNdsMaxNameLength characters, terminated.
void CopyName(std::string_view field, char (&name)[kNdsMaxNameLength + 1]) {
  std::memcpy(name, field.data(), field.size());
  name[field.size()] = '\0';
}

std::string IdentifierFault(std::uint32_t length) {
  return "schema identifier needs " + std::to_string(2 * length) + " hex digits";
}

// Checks the identifier length and field of a definition line and decodes the
// identifier into bytes. Returns 0, or kMalformedLine with the reader's fault set.
NdsStatus TakeIdentifier(ArchiveReader& reader, const std::vector<std::string_view>& fields,
                         std::size_t index, std::uint32_t length, std::uint8_t* bytes) {
  if (length > kNdsMaxIdLength) {
    return reader.Malformed("schema identifier length outside 0 to 32");
  }
  const std::string_view field = index < fields.size() ? fields[index] : std::string_view();
  if (!DecodeIdentifier(field, length, bytes)) return reader.Malformed(IdentifierFault(length));
  return 0;
}

// Reads one item line into *list, in the order of the line. A malformed line
// leaves *list empty.
NdsStatus ReadItemLine(ArchiveReader& reader, NameNode** list) {
  std::string line;
  const NdsStatus status = reader.ReadLine(&line);
  if (status != 0) return status;
  if (!reader.lineEnded()) return reader.Malformed(kCutLineFault);
  const std::vector<std::string_view> names = SplitFields(line);
  for (std::string_view name : names) {
    if (name.size() > kNdsMaxNameLength) return reader.Malformed(kNameTooLongFault);
  }
  NameNode** tail = list;
  for (std::string_view name : names) {
    NameNode* node = new NameNode{};
    CopyName(name, node->name);
    *tail = node;
    tail = &node->next;
  }
  return 0;
}

// Reads a definition line and splits it into *fields (views into *line).
// Returns 0; -1 when its first field is `marker` (copied into name as read);
// or the read's failure or kMalformedLine for an empty, cut or over-long line.
NdsStatus ReadDefinitionLine(ArchiveReader& reader, std::string_view marker, std::string* line,
                             std::vector<std::string_view>* fields,
                             char (&name)[kNdsMaxNameLength + 1]) {
  const NdsStatus status = reader.ReadLine(line);
  if (status != 0) return status;
  if (line->empty()) return reader.Malformed(kEmptyDefinitionFault);
  *fields = SplitFields(*line);
  if (!fields->empty() && (*fields)[0].size() > kNdsMaxNameLength) {
    return reader.Malformed(kNameTooLongFault);
  }
  if (!fields->empty() && IsMarker((*fields)[0], marker)) {
    CopyName((*fields)[0], name);
    return -1;
  }
  // A marker may lose its line end harmlessly; a definition may not.
  if (!reader.lineEnded()) return reader.Malformed(kCutLineFault);
  return 0;
}

}  // namespace

ArchiveReader::ArchiveReader(std::FILE* file) : file_(file) {}

void ArchiveReader::DropHeaderLine() {
  fault_.clear();
  errno = 0;
  bool gotCharacter = false;
  int c;
  while ((c = std::getc(file_)) != EOF) {
    gotCharacter = true;
    if (c == '\n') break;
    if (c == '\r') {
      // A carriage return not followed by a line feed ends the header too, so a
      // file with CR-only line ends loses only its header here and its next
      // read reports the stray carriage returns.
      const int next = std::getc(file_);
      if (next != '\n' && next != EOF) std::ungetc(next, file_);
      break;
    }
  }
  lastErrno_ = gotCharacter ? 0 : errno;
  if (gotCharacter) ++lineNumber_;
}

NdsStatus ArchiveReader::ReadLine(std::string* line) {
  line->clear();
  line->reserve(kLineReserve);
  fault_.clear();
  errno = 0;
  lastErrno_ = 0;
  lineEnded_ = false;
  bool gotCharacter = false;
  bool sawNul = false;
  int c;
  while ((c = std::getc(file_)) != EOF) {
    gotCharacter = true;
    if (c == '\n') break;
    if (c == '\0') sawNul = true;
    line->push_back(static_cast<char>(c));
  }
  // A read error, even after part of a line, fails the read: a cut line must
  // not pass for a whole one.
  if (!gotCharacter || (c == EOF && std::ferror(file_))) {
    lastErrno_ = errno;
    line->clear();
    return lastErrno_ != 0 ? static_cast<NdsStatus>(lastErrno_) : kEndOfArchive;
  }
  ++lineNumber_;
  lineEnded_ = c == '\n';
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (sawNul) return Malformed("NUL byte in line");
  if (line->find('\r') != std::string::npos) return Malformed("carriage return inside a line");
  return 0;
}

NdsStatus ArchiveReader::Malformed(std::string what) {
  fault_ = std::move(what);
  return kMalformedLine;
}

NdsStatus ReadAttrRecord(ArchiveReader& reader, AttrRecord* record) {
  std::string line;
  std::vector<std::string_view> fields;
  NdsStatus status = ReadDefinitionLine(reader, kClassesMarker, &line, &fields, record->name);
  if (status != 0) return status;
  if (fields.size() < kAttrNumberFields) {
    return reader.Malformed("attribute line has too few fields");
  }
  const std::uint32_t length = ParseNumber(fields[5]);
  status = TakeIdentifier(reader, fields, kAttrNumberFields, length, record->info.asn1Bytes);
  if (status != 0) return status;
  CopyName(fields[0], record->name);
  record->info.flags = ParseNumber(fields[1]);
  record->info.syntax = ParseNumber(fields[2]);
  record->info.lower = ParseNumber(fields[3]);
  record->info.upper = ParseNumber(fields[4]);
  record->info.asn1Length = length;
  return 0;
}

NdsStatus ReadClassRecord(ArchiveReader& reader, ClassRecord* record) {
  std::string line;
  std::vector<std::string_view> fields;
  NdsStatus status = ReadDefinitionLine(reader, kEofMarker, &line, &fields, record->name);
  if (status != 0) return status;
  if (fields.size() < kClassNumberFields) return reader.Malformed("class line has too few fields");
  const std::uint32_t length = ParseNumber(fields[2]);
  status = TakeIdentifier(reader, fields, kClassNumberFields, length, record->info.asn1Bytes);
  if (status != 0) return status;
  CopyName(fields[0], record->name);
  record->info.flags = ParseNumber(fields[1]);
  record->info.asn1Length = length;

  NameNode** const lists[] = {&record->superClasses, &record->containmentClasses,
                              &record->namingAttrs, &record->mandatoryAttrs,
                              &record->optionalAttrs};
  for (NameNode** list : lists) {
    status = ReadItemLine(reader, list);
    if (status != 0) return status;
  }
  return 0;
}

std::string ReadFailureLine(const ArchiveReader& reader, NdsStatus status) {
  if (status == kMalformedLine) {
    return " Unable to read data file; line <" + std::to_string(reader.lineNumber()) +
           ">: " + reader.fault();
  }
  return " Unable to read data file; errno = <" + std::to_string(reader.lastErrno()) + ">";
}
