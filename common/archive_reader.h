// The reading side of SCHEMA.DAT: lines into records, strictly forward.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "common/archive_format.h"
#include "common/archive_records.h"
#include "common/name_length.h"
#include "common/program_status.h"

// What a read gave.
enum class ReadResult {
  kRead,       // a line, or a record filled from its lines
  kMarker,     // the line was the section's closing marker
  kMalformed,  // a line the format does not allow; fault() says what is wrong
  kFailed,     // no line could be read: the end of the file or a read error
};

// The run's status after a failed read: the system error number of the
// failed read, or kEndOfArchive when it was 0 (a plain end of file), or
// kMalformedLine (common/program_status.h).

// The longest line the reader takes, in characters before its line end (the
// format's own bound); a longer line is malformed and is never held whole in
// memory.
inline constexpr std::size_t kMaxLineLength = archive_format::kMaxLineLength;

// Reads SCHEMA.DAT line by line, counting lines, from wherever `file` stands.
// A carriage return before the line feed is dropped. The reader takes the
// file a block at a time into memory of its own, so the file stands past
// what it has read: Tell() says where the reader stands, and SeekTo() puts
// it at a place that Tell() gave.
class ArchiveReader {
 public:
  // Names are counted in characters of codePage, the tree's: there is no
  // default, since a name fits 32 characters only in the code page it is in.
  ArchiveReader(std::FILE* file, std::uint16_t codePage);

  // Reads the first line, which must be the "[Attributes]" marker (its first
  // field, in any letter case; the rest of the line is dropped, however long):
  // kRead; kMalformed when it is anything else; kFailed.
  ReadResult ReadHeaderLine();

  // Reads the next line into line, without its line end: kRead; kFailed; or
  // kMalformed for a line longer than kMaxLineLength (left unread past that),
  // a NUL byte or a carriage return inside the line.
  ReadResult ReadLine(std::string* line);
  // Whether the last line read ended in a line feed; a line that stops at the
  // end of the file without one was cut short (every writer ends its lines).
  bool lineEnded() const { return lineEnded_; }
  // Whether the last line read holds a control character (a byte below 0x20,
  // or 0x7F) before its line end: only then need its fields be searched for one.
  bool lineHoldsControl() const { return holdsControl_; }
  // Records what is wrong with the last line and returns kMalformed.
  ReadResult Malformed(std::string what);
  // The same for an earlier line, number `line`, that the lines after it
  // showed wrong.
  ReadResult MalformedAt(long line, std::string what);

  // Number of the last line read (1 for the first line of the file).
  long lineNumber() const { return lineNumber_; }
  // Numbers the next line read line + 1: for a reader put back at a kept place.
  void CountFrom(long line) { lineNumber_ = line; }
  // The offset in the file of the next byte the reader gives; -1, with
  // errno, when the file cannot say where it stands.
  long Tell() const;
  // Makes the next byte read the one at offset: true, or false with errno.
  bool SeekTo(long offset);
  // System error number left by the last failed read (0 at a plain end of file).
  int lastErrno() const { return lastErrno_; }
  // What is wrong with the last line, after kMalformed; empty otherwise.
  const std::string& fault() const { return fault_; }
  // The number of the line that fault() is about.
  long faultLine() const { return faultLine_; }

  // After kMalformed or kFailed: the line a stage writes, " Unable to read
  // data file; line <N>: <what is wrong>" or " Unable to read data file;
  // errno = <N>", and the run's status for it.
  std::string FailureLine() const;
  NdsStatus FailureStatus() const;

  // Characters of a name in the file's code page.
  std::size_t NameCharacters(std::string_view name) const { return nameLength_.Characters(name); }

 private:
  // The next byte of the file, or EOF at its end or on a read error.
  int NextByte();
  // Takes the next block of the file; false at its end or on a read error.
  bool Refill();

  std::FILE* file_;
  std::vector<char> block_;  // the bytes taken from the file, from at_ to end_ not yet read
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  long blockStart_ = -1;  // the offset in the file of block_'s first byte; -1 before a read
  NameLength nameLength_;
  long lineNumber_ = 0;
  int lastErrno_ = 0;
  bool lineEnded_ = false;
  bool holdsControl_ = false;
  std::string fault_;
  long faultLine_ = 0;
};

// Fills a fresh record from the next attribute line: kRead; kMarker when the
// line was the "[Classes]" marker (name holds it as read); kMalformed or
// kFailed, and nothing of the line is taken as a definition.
ReadResult ReadAttrRecord(ArchiveReader& reader, AttrRecord* record);

// Fills a fresh record from the next class block (definition line and five
// item lines): kRead; kMarker when the line was the "[EOF]" marker; kMalformed
// or kFailed, the record holding the lists read before the failed line.
ReadResult ReadClassRecord(ArchiveReader& reader, ClassRecord* record);
