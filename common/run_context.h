// What a program's frame hands down to its stages: the directory context,
// the data file and its path, the workstation's code page and where the
// stages' lines go. The stages reach nothing of the frame but this, so the
// same stages run under schrest's frame and under schdiff's dry run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/nwclient.h"

// Where the stages write their lines. Under the frame: the console, then the
// run log; schdiff keeps what it needs of them.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void Line(std::string_view text) = 0;
  // A line that says why a step failed; by default a line like any other (the
  // frame writes a run log's pending lines with it).
  virtual void FailureLine(std::string_view text) { Line(text); }
  // A failed call: "<callName>() = <status>" as a failure line, then the
  // client's reasons for it, each on a line of its own.
  virtual void CallFailure(std::string_view callName, int status,
                           const std::vector<std::string>& reasons);
};

struct RunContext {
  NdsContext context = 0;
  std::FILE* dataFile = nullptr;  // SCHEMA.DAT, or scharch's new archive
  std::string dataPath{};         // SCHEMA.DAT's path, for the stages' failure lines
  std::uint16_t codePage = 0;     // the workstation's, as the locale query gave it
  LineSink* lines = nullptr;

  void Line(std::string_view text) const { lines->Line(text); }
  // A line that says why a step failed.
  void Failure(std::string_view text) const { lines->FailureLine(text); }
  // The call-failure line and the client's notices (NdsNextNotice) after it.
  void CallFailure(std::string_view callName, int status) const;
  // The client's notices alone, each a line.
  void Notices() const;
  // Returns status; when it is not 0, first reports the call's failure.
  NdsStatus Reported(std::string_view callName, NdsStatus status) const {
    if (status != 0) CallFailure(callName, status);
    return status;
  }
};

// "<callName>() = <status>".
std::string CallFailureLine(std::string_view callName, int status);

// The client's notices queued now, in order.
std::vector<std::string> TakeNotices();

// A progress line: prefix, the name between "<" and ">", then suffix. The name
// is text, never a format; its control bytes are printed escaped.
std::string NameLine(std::string_view prefix, std::string_view name, std::string_view suffix = {});

// "Unable to write <path>; errno = <error>", the line of a failed write to a file.
std::string UnableToWriteLine(std::string_view path, int error);
