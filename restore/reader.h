// The reading side of SCHEMA.DAT: lines into records, strictly forward.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "restore/records.h"

// Reader results besides 0 (record filled) and -1 (section marker read).
// A line that could not be read gives the system error number of that moment,
// or kEndOfArchive when that number is 0 (a plain end of file).
inline constexpr NdsStatus kEndOfArchive = 1000;
// A line the format does not allow; fault() says what is wrong with it.
inline constexpr NdsStatus kMalformedLine = 1001;

// The longest line the reader takes, in characters before its line end. A
// definition needs far less; a longer line is malformed and is never held
// whole in memory.
inline constexpr std::size_t kMaxLineLength = 1024 * 1024;

// Reads SCHEMA.DAT line by line, counting lines, from wherever `file` stands.
// A carriage return before the line feed is dropped.
class ArchiveReader {
 public:
  explicit ArchiveReader(std::FILE* file);

  // Reads the first line, which must be the "[Attributes]" marker (its first
  // field, in any letter case; the rest of the line is dropped, however long).
  // Returns 0; kMalformedLine when it is anything else; or the failure status
  // of a line that could not be read.
  NdsStatus ReadHeaderLine();

  // Number of the last line read (1 for the first line of the file).
  long lineNumber() const { return lineNumber_; }
  // System error number left by the last failed read (0 at a plain end of file).
  int lastErrno() const { return lastErrno_; }
  // What is wrong with the last line, after kMalformedLine; empty otherwise.
  const std::string& fault() const { return fault_; }

  // Reads the next line into line, without its line end. Returns 0, the
  // failure status described above, or kMalformedLine for a line longer than
  // kMaxLineLength (left unread past that), a NUL byte or a carriage return
  // inside the line.
  NdsStatus ReadLine(std::string* line);
  // Whether the last line read ended in a line feed; a line that stops at the
  // end of the file without one was cut short (every writer ends its lines).
  bool lineEnded() const { return lineEnded_; }
  // Records a malformed line and returns kMalformedLine.
  NdsStatus Malformed(std::string what);

 private:
  std::FILE* file_;
  long lineNumber_ = 0;
  int lastErrno_ = 0;
  bool lineEnded_ = false;
  std::string fault_;
};

// Fills a fresh record from the next attribute line. 0: filled; -1: the line
// was the "[Classes]" marker (name holds it as read); otherwise a failure
// status, and nothing of the line is taken as a definition.
NdsStatus ReadAttrRecord(ArchiveReader& reader, AttrRecord* record);

// Fills a fresh record from the next class block (definition line and five
// item lines). 0: filled; -1: the line was the "[EOF]" marker; otherwise a
// failure status, the record holding what was read before it.
NdsStatus ReadClassRecord(ArchiveReader& reader, ClassRecord* record);

// The line a stage writes after a failed read: " Unable to read data file;
// errno = <N>", or for a malformed line " Unable to read data file; line <N>: what".
std::string ReadFailureLine(const ArchiveReader& reader, NdsStatus status);
