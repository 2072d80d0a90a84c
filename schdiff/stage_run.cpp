#include "schdiff/stage_run.h"

#include <string_view>
#include <utility>

#include "common/run_context.h"
#include "restore/driver.h"
#include "restore/run.h"
#include "schdiff/client_checks.h"

namespace schdiff {
namespace {

// Hears the stages' lines and events. A failed call's lines come before the
// event of the step it ends, so the event takes the first failure heard since
// the event before it.
class Recorder : public LineSink, public RestoreEvents {
 public:
  Recorder(NdsContext context, const Schema& file) : context_(context), file_(file) {}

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
    event.culprits = Culprits(event);
    failure_.reset();
    pending_.clear();
    record_.events.push_back(std::move(event));
  }

  // What the client says of the event's step now, where the plan explains it.
  std::vector<NdsCulprit> Culprits(const StageEvent& event) const {
    const bool failed = event.outcome == Outcome::kFailed;
    switch (event.kind) {
      case StageEvent::Kind::kAttr:
        if (failed && event.line < file_.attrs.size()) {
          return CulpritsOfAttr(context_, file_.attrs[event.line]);
        }
        break;
      case StageEvent::Kind::kClass:
        if ((failed || (event.outcome == Outcome::kDeferred && event.pass == 1)) &&
            event.line < file_.classes.size()) {
          return CulpritsOfClass(context_, file_.classes[event.line]);
        }
        break;
      case StageEvent::Kind::kOptional:
        if (failed && event.line < file_.classes.size()) {
          return CulpritsOfOptional(context_, file_.classes[event.line].name, event.attr);
        }
        break;
      case StageEvent::Kind::kBaseClassUnread:
        if (event.line < file_.classes.size()) {
          const ClassDef& def = file_.classes[event.line];
          const NameList& optional = def.lists[nds::kOptionalAttrs];
          if (!optional.empty()) return CulpritsOfOptional(context_, def.name, *optional.begin());
        }
        break;
    }
    return {};
  }

  NdsContext context_;
  const Schema& file_;
  StageRecord record_;
  std::optional<schdiff::CallFailure> failure_;
  std::vector<std::string> pending_;  // the lines since the last event
  bool header_ = false;               // the next line is a stage's header
};

}  // namespace

StageRecord RunStages(NdsContext context, std::uint16_t codePage, std::FILE* archive,
                      const std::string& path, const Schema& file) {
  Recorder recorder(context, file);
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
