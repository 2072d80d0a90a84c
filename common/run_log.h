// The run log: a regular file opened for appending, every line of a run
// written to its end, either a line at a time or in blocks.
#pragma once

#include <string>
#include <string_view>

#include "host/files.h"

enum class RunLogWrites {
  // Each line in one append as it is written: a killed run's log holds every
  // line up to the kill (schrest: its lines follow its changes).
  kEachLine,
  // Whole lines gathered into blocks of one append each, written when a block
  // is full and at every Flush (scharch: it changes nothing, so a killed run
  // may lose the last lines of its log, never an archive).
  kInBlocks,
};

class RunLog {
 public:
  explicit RunLog(RunLogWrites writes) : writes_(writes) {}
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Opens path for appending, made when missing; it must be a regular file.
  // Returns 0, or the errno of the failed open.
  int Open(const std::string& path);
  bool is_open() const { return file_.is_open(); }

  // Writes text and the host's line end, never split from each other, nor mixed with
  // the lines of another run sharing the log. Does nothing while the log is
  // not open. Allocates nothing: a line that does not fit the block's room
  // goes out after it, in an append of its own.
  void Append(std::string_view text);

  // Writes what the block holds. Each-line logs hold nothing back.
  void Flush();

  // Flushes and closes the log. Returns whether every line reached it whole
  // and it closed; true when it was not open.
  bool Close();

 private:
  void Write(std::string_view text);
  void WriteLine(std::string_view text);

  RunLogWrites writes_;
  host::AppendFile file_;
  bool failed_ = false;  // a line did not reach the log whole
  std::string block_;    // kInBlocks: the lines not yet written; its room is reserved at Open
};
