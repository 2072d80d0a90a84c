#include "schdiff/stage_run.h"

#include <string_view>
#include <utility>

#include "common/run_context.h"
#include "restore/driver.h"
#include "restore/run.h"

namespace schdiff {
namespace {

// Hears the stages' lines and events. A failed call's lines come before the
// event of the step it ends, so the event takes the first failure heard since
// the event before it.
class Recorder : public LineSink, public RestoreEvents {
 public:
  void Line(std::string_view text) override {
    // A stage's header says nothing of why a run stopped.
    if (header_) {
      header_ = false;
      return;
    }
    pending_.emplace_back(text);
  }
  void CallFailure(std::string_view call, int status,
                   const std::vector<std::string>& reasons) override {
    LineSink::CallFailure(call, status, reasons);
    // The first failure is the cause; a close after it fails for its sake.
    if (!failure_) {
      failure_ = schdiff::CallFailure{std::string(call), static_cast<NdsStatus>(status), reasons};
    }
  }

  void Attr(std::size_t line, Outcome outcome) override {
    Add({.kind = StageEvent::Kind::kAttr, .line = line, .outcome = outcome});
  }
  void Class(std::size_t line, int pass, Outcome outcome) override {
    Add({.kind = StageEvent::Kind::kClass, .line = line, .pass = pass, .outcome = outcome});
  }
  void Optional(std::size_t line, std::string_view attr, Outcome outcome) override {
    Add({.kind = StageEvent::Kind::kOptional,
         .line = line,
         .outcome = outcome,
         .attr = std::string(attr)});
  }
  void BaseClassUnread(std::size_t line) override {
    Add({.kind = StageEvent::Kind::kBaseClassUnread, .line = line});
  }
  void StageHeader() override { header_ = true; }
  // The rights check's lines are the report's rights line, not a stop.
  void WriteRightMissing() override {
    record_.rightsMissing = true;
    failure_.reset();
    pending_.clear();
  }

  StageRecord Finish(NdsStatus status) {
    record_.status = status;
    const bool stoppedAtStep = !record_.events.empty() &&
                               (record_.events.back().outcome == Outcome::kFailed ||
                                record_.events.back().kind == StageEvent::Kind::kBaseClassUnread);
    if (status != 0 && !stoppedAtStep) record_.stopLines = std::move(pending_);
    return std::move(record_);
  }

 private:
  void Add(StageEvent event) {
    if (event.outcome == Outcome::kFailed) event.failure = std::move(failure_);
    failure_.reset();
    pending_.clear();
    record_.events.push_back(std::move(event));
  }

  StageRecord record_;
  std::optional<schdiff::CallFailure> failure_;
  std::vector<std::string> pending_;  // the lines since the last event
  bool header_ = false;               // the next line is a stage's header
};

}  // namespace

StageRecord RunStages(NdsContext context, std::uint16_t codePage, std::FILE* archive,
                      const std::string& path) {
  Recorder recorder;
  const RunContext frame{.context = context,
                         .dataFile = archive,
                         .dataPath = path,
                         .codePage = codePage,
                         .lines = &recorder};
  RestoreRun run(frame, &recorder);
  run.planWithoutWriteRight = true;
  const NdsStatus status = RunRestoreStages(run);
  return recorder.Finish(status);
}

}  // namespace schdiff
