// Reading SCHEMA.DAT into records: lines, fields, numbers, identifiers, markers.
#include "common/archive_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/archive_format.h"
#include "common/ascii.h"

namespace {

// The bytes the reader takes from the file at a time.
constexpr std::size_t kReadBlock = 64 * 1024;

// Fields before the identifier on each kind of definition line.
constexpr std::size_t kAttrNumberFields = 6;   // name, flags, syntax, lower, upper, length
constexpr std::size_t kClassNumberFields = 3;  // name, flags, length

using archive_format::DecodeIdentifier;
using archive_format::EqualsIgnoringAsciiCase;
using archive_format::HasControlCharacter;
using archive_format::kAttributesMarker;
using archive_format::kClassesMarker;
using archive_format::kEofMarker;
using archive_format::SplitFields;

constexpr const char* kNameTooLongFault = "name longer than 32 characters";
constexpr const char* kControlCharacterFault = "control character in name";
constexpr const char* kEmptyDefinitionFault = "empty line where a definition was expected";
constexpr const char* kCutLineFault = "line cut short: no line end";

// Checks a name field: kRead, or kMalformed with the reader's fault set.
ReadResult CheckName(ArchiveReader& reader, std::string_view name) {
  // A character takes at least a byte: only a longer name needs counting.
  if (name.size() >= kNdsNameSize ||
      (name.size() > kNdsMaxNameLength && reader.NameCharacters(name) > kNdsMaxNameLength)) {
    return reader.Malformed(kNameTooLongFault);
  }
  if (reader.lineHoldsControl() && HasControlCharacter(name)) {
    return reader.Malformed(kControlCharacterFault);
  }
  return ReadResult::kRead;
}

// Copies a field of at most kNdsMaxNameLength characters, terminated.
void CopyName(std::string_view field, char (&name)[kNdsNameSize]) {
  std::memcpy(name, field.data(), field.size());
  name[field.size()] = '\0';
}

// The numbers of a definition line, converted in the order of the line; the
// first field that is not a number makes the line malformed.
class NumberFields {
 public:
  NumberFields(ArchiveReader& reader, const std::vector<std::string_view>& fields)
      : reader_(reader), fields_(fields) {}

  // Converts field `index` into *value while every earlier one was a number.
  void Take(std::size_t index, const char* what, std::uint32_t* value) {
    if (result_ != ReadResult::kRead) return;
    const std::optional<std::uint32_t> number = archive_format::ParseNumber(fields_[index]);
    if (number) {
      *value = *number;
    } else {
      result_ =
          reader_.Malformed(std::string(what) + " is not a number from -2147483648 to 4294967295");
    }
  }
  ReadResult result() const { return result_; }

 private:
  ArchiveReader& reader_;
  const std::vector<std::string_view>& fields_;
  ReadResult result_ = ReadResult::kRead;
};

std::string IdentifierFault(std::uint32_t length) {
  return "schema identifier needs " + std::to_string(2 * length) + " hex digits";
}

// Checks the identifier length and field of a definition line and decodes the
// identifier into bytes: kRead, or kMalformed with the reader's fault set.
ReadResult TakeIdentifier(ArchiveReader& reader, const std::vector<std::string_view>& fields,
                          std::size_t index, std::uint32_t length, std::uint8_t* bytes) {
  if (length > kNdsMaxIdLength) {
    return reader.Malformed("schema identifier length outside 0 to 32");
  }
  const std::string_view field = index < fields.size() ? fields[index] : std::string_view();
  if (!DecodeIdentifier(field, length, bytes)) return reader.Malformed(IdentifierFault(length));
  return ReadResult::kRead;
}

// Reads one item line into *list, in the order of the line. A malformed line
// leaves *list empty.
ReadResult ReadItemLine(ArchiveReader& reader, NameList* list) {
  std::string line;
  const ReadResult read = reader.ReadLine(&line);
  if (read != ReadResult::kRead) return read;
  if (!reader.lineEnded()) return reader.Malformed(kCutLineFault);
  NameList names;
  names.Reserve(line.size() + 1);
  ReadResult checked = ReadResult::kRead;
  archive_format::ForEachField(line, [&](std::string_view name) {
    if (checked == ReadResult::kRead) checked = CheckName(reader, name);
    if (checked == ReadResult::kRead) names.Add(name);
  });
  if (checked != ReadResult::kRead) return checked;
  *list = std::move(names);
  return ReadResult::kRead;
}

// Reads a definition line and splits its first `most` fields into *fields
// (views into *line): kRead; kMarker when its first field is `marker` (copied
// into name as read); kFailed; or kMalformed for an empty, cut or over-long
// line or a bad name.
ReadResult ReadDefinitionLine(ArchiveReader& reader, std::string_view marker, std::size_t most,
                              std::string* line, std::vector<std::string_view>* fields,
                              char (&name)[kNdsNameSize]) {
  const ReadResult read = reader.ReadLine(line);
  if (read != ReadResult::kRead) return read;
  if (line->empty()) return reader.Malformed(kEmptyDefinitionFault);
  *fields = SplitFields(*line, most);
  if (!fields->empty()) {
    const ReadResult checked = CheckName(reader, (*fields)[0]);
    if (checked != ReadResult::kRead) return checked;
    if (EqualsIgnoringAsciiCase((*fields)[0], marker)) {
      CopyName((*fields)[0], name);
      return ReadResult::kMarker;
    }
  }
  // A marker may lose its line end harmlessly; a definition may not.
  if (!reader.lineEnded()) return reader.Malformed(kCutLineFault);
  return ReadResult::kRead;
}

}  // namespace

ArchiveReader::ArchiveReader(std::FILE* file, std::uint16_t codePage)
    : file_(file), block_(kReadBlock), nameLength_(codePage) {}

bool ArchiveReader::Refill() {
  // The file's own offset is asked once; after that each block starts where
  // the one before it ended.
  blockStart_ = blockStart_ < 0 ? std::ftell(file_) : blockStart_ + static_cast<long>(end_);
  at_ = 0;
  end_ = std::fread(block_.data(), 1, block_.size(), file_);
  return end_ > 0;
}

int ArchiveReader::NextByte() {
  if (at_ == end_ && !Refill()) return EOF;
  return static_cast<unsigned char>(block_[at_++]);
}

long ArchiveReader::Tell() const {
  if (blockStart_ < 0) return end_ == 0 ? std::ftell(file_) : -1;
  return blockStart_ + static_cast<long>(at_);
}

bool ArchiveReader::SeekTo(long offset) {
  at_ = 0;
  end_ = 0;
  std::clearerr(file_);
  const bool put = std::fseek(file_, offset, SEEK_SET) == 0;
  blockStart_ = put ? offset : -1;
  return put;
}

ReadResult ArchiveReader::ReadHeaderLine() {
  fault_.clear();
  errno = 0;
  lastErrno_ = 0;
  // Only the first field is kept, and of it no more than the marker could be.
  std::string first;
  bool inFirstField = true;
  bool gotCharacter = false;
  int c;
  while ((c = NextByte()) != EOF) {
    gotCharacter = true;
    if (c == '\n') break;
    if (c == '\r') {
      // A carriage return not followed by a line feed ends the header too, so a
      // file with CR-only line ends loses only its header here and its next
      // read reports the stray carriage returns.
      const int next = NextByte();
      if (next != '\n' && next != EOF) --at_;  // the byte stays in the block, unread
      break;
    }
    if (c == ',') {
      inFirstField = false;
    } else if (inFirstField && first.size() <= kAttributesMarker.size()) {
      first.push_back(static_cast<char>(c));
    }
  }
  if (!gotCharacter || (c == EOF && std::ferror(file_))) {
    lastErrno_ = errno;
    return ReadResult::kFailed;
  }
  ++lineNumber_;
  if (!EqualsIgnoringAsciiCase(first, kAttributesMarker)) {
    return Malformed("first line is not the [Attributes] marker");
  }
  return ReadResult::kRead;
}

ReadResult ArchiveReader::ReadLine(std::string* line) {
  line->clear();
  fault_.clear();
  errno = 0;
  lastErrno_ = 0;
  lineEnded_ = false;
  holdsControl_ = false;
  bool gotCharacter = false;
  bool tooLong = false;
  int c = EOF;  // what ended the line: a line feed, the end of the file, or a byte past the bound
  // The line is found in the block with one search for its line feed, and
  // taken a block at a time.
  while (at_ < end_ || Refill()) {
    gotCharacter = true;
    const char* const from = block_.data() + at_;
    const std::size_t available = end_ - at_;
    // One character past the bound is kept, as it may be the carriage return
    // of the line end; a second one makes the line too long.
    const std::size_t room = kMaxLineLength + 1 - line->size();
    const auto* feed =
        static_cast<const char*>(std::memchr(from, '\n', std::min(available, room + 1)));
    if (feed != nullptr) {
      line->append(from, static_cast<std::size_t>(feed - from));
      at_ += static_cast<std::size_t>(feed - from) + 1;
      c = '\n';
      break;
    }
    if (available > room) {
      // The byte after the bound is taken with the line; the rest stays unread.
      line->append(from, room);
      at_ += room + 1;
      c = static_cast<unsigned char>(from[room]);
      tooLong = true;
      break;
    }
    line->append(from, available);
    at_ = end_;
  }
  // A read error, even after part of a line, fails the read: a cut line must
  // not pass for a whole one.
  if (!gotCharacter || (c == EOF && std::ferror(file_))) {
    lastErrno_ = errno;
    line->clear();
    return ReadResult::kFailed;
  }
  ++lineNumber_;
  lineEnded_ = c == '\n';
  if (!tooLong && !line->empty() && line->back() == '\r') line->pop_back();
  if (tooLong || line->size() > kMaxLineLength) {
    line->clear();
    return Malformed("line longer than " + std::to_string(kMaxLineLength) + " characters");
  }
  // A NUL byte or a carriage return is a control character too: only a line
  // that holds one needs searching for them.
  holdsControl_ = ascii::HasControl(*line);
  if (!holdsControl_) return ReadResult::kRead;
  if (line->find('\0') != std::string::npos) return Malformed("NUL byte in line");
  if (line->find('\r') != std::string::npos) return Malformed("carriage return inside a line");
  return ReadResult::kRead;
}

ReadResult ArchiveReader::Malformed(std::string what) {
  return MalformedAt(lineNumber_, std::move(what));
}

ReadResult ArchiveReader::MalformedAt(long line, std::string what) {
  fault_ = std::move(what);
  faultLine_ = line;
  return ReadResult::kMalformed;
}

ReadResult ReadAttrRecord(ArchiveReader& reader, AttrRecord* record) {
  std::string line;
  std::vector<std::string_view> fields;
  ReadResult read = ReadDefinitionLine(reader, kClassesMarker, kAttrNumberFields + 1, &line,
                                       &fields, record->name);
  if (read != ReadResult::kRead) return read;
  if (fields.size() < kAttrNumberFields) {
    return reader.Malformed("attribute line has too few fields");
  }
  NdsAttrInfo info{};
  NumberFields numbers(reader, fields);
  numbers.Take(1, "flags", &info.flags);
  numbers.Take(2, "syntax", &info.syntax);
  numbers.Take(3, "lower bound", &info.lower);
  numbers.Take(4, "upper bound", &info.upper);
  numbers.Take(5, "schema identifier length", &info.asn1Length);
  if (numbers.result() != ReadResult::kRead) return numbers.result();
  read = TakeIdentifier(reader, fields, kAttrNumberFields, info.asn1Length, info.asn1Bytes);
  if (read != ReadResult::kRead) return read;
  CopyName(fields[0], record->name);
  record->info = info;
  return ReadResult::kRead;
}

ReadResult ReadClassRecord(ArchiveReader& reader, ClassRecord* record) {
  std::string line;
  std::vector<std::string_view> fields;
  ReadResult read =
      ReadDefinitionLine(reader, kEofMarker, kClassNumberFields + 1, &line, &fields, record->name);
  if (read != ReadResult::kRead) return read;
  if (fields.size() < kClassNumberFields) return reader.Malformed("class line has too few fields");
  NdsClassInfo info{};
  NumberFields numbers(reader, fields);
  numbers.Take(1, "flags", &info.flags);
  numbers.Take(2, "schema identifier length", &info.asn1Length);
  if (numbers.result() != ReadResult::kRead) return numbers.result();
  read = TakeIdentifier(reader, fields, kClassNumberFields, info.asn1Length, info.asn1Bytes);
  if (read != ReadResult::kRead) return read;
  CopyName(fields[0], record->name);
  record->info = info;

  NameList* const lists[] = {&record->superClasses, &record->containmentClasses,
                             &record->namingAttrs, &record->mandatoryAttrs, &record->optionalAttrs};
  for (NameList* list : lists) {
    read = ReadItemLine(reader, list);
    if (read != ReadResult::kRead) return read;
  }
  return ReadResult::kRead;
}

std::string ArchiveReader::FailureLine() const {
  if (!fault_.empty()) {
    return " Unable to read data file; line <" + std::to_string(faultLine_) + ">: " + fault_;
  }
  return " Unable to read data file; errno = <" + std::to_string(lastErrno_) + ">";
}

NdsStatus ArchiveReader::FailureStatus() const {
  if (!fault_.empty()) return kMalformedLine;
  return lastErrno_ != 0 ? static_cast<NdsStatus>(lastErrno_) : kEndOfArchive;
}
