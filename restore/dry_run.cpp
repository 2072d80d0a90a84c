#include "restore/dry_run.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Keeps the lines of the step a run is at: each step's event ends the lines
// of a step that went well. What opens a stage or closes the class passes
// says nothing of why the run stopped.
class StepLines : public LineSink, public RestoreEvents {
 public:
  void Line(std::string_view text) override {
    if (!text.starts_with("Restoring ") &&
        !text.ends_with(" NDS Schema classes could not be restored!")) {
      lines_.emplace_back(text);
    }
  }

  void Attr(std::size_t /*line*/, Outcome outcome) override { Done(outcome); }
  void Class(std::size_t /*line*/, int /*pass*/, Outcome outcome) override { Done(outcome); }
  void Optional(std::size_t /*line*/, std::string_view /*attr*/, Outcome outcome) override {
    Done(outcome);
  }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  void Done(Outcome outcome) {
    if (outcome != Outcome::kFailed) lines_.clear();
  }

  std::vector<std::string> lines_;
};

// Puts the file where it stood; false, with errno, when it cannot.
bool Rewind(std::FILE* file, long start) {
  std::clearerr(file);
  return std::fseek(file, start, SEEK_SET) == 0;
}

}  // namespace

NdsStatus RunInDryRunFirst(const RestoreRun& run, NdsStatus (*stages)(RestoreRun&)) {
  const long start = run.dataFile != nullptr ? std::ftell(run.dataFile) : -1;
  if (start < 0) return 0;  // a file that cannot be put back is left to the stages
  NdsStatus status = NdsBeginDryRun();
  if (status != 0) return run.Reported("NdsBeginDryRun", status);
  StepLines lines;
  RunContext frame = run;
  frame.lines = &lines;
  {
    RestoreRun trial(frame, &lines);
    status = stages(trial);
  }
  const NdsStatus ended = NdsEndDryRun();
  if (!Rewind(run.dataFile, start)) {
    const int error = errno;
    run.Line(" Unable to read data file; errno = <" + std::to_string(error) + ">");
    return static_cast<NdsStatus>(error);
  }
  if (status != 0) {
    for (const std::string& line : lines.lines()) run.Line(line);
    run.Line(kNothingRestoredLine);
    return status;
  }
  return run.Reported("NdsEndDryRun", ended);
}
