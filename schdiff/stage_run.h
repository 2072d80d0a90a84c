// The restore's own stages, run over the dry-run directory: what they did
// with each definition of the archive, in the order they did it. schdiff's
// plan is made from this record, so that it predicts what schrest does.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/nwclient.h"
#include "restore/events.h"
#include "schdiff/schema.h"

namespace schdiff {

// A failed client call, with the client's reasons for it.
struct CallFailure {
  std::string call;
  NdsStatus status = 0;
  std::vector<std::string> reasons;
};

struct StageEvent {
  enum class Kind { kAttr, kClass, kOptional, kBaseClassUnread };
  Kind kind = Kind::kAttr;
  std::size_t line = 0;  // among the file's attributes or classes, from 0
  int pass = 0;          // kClass: from 1
  Outcome outcome = Outcome::kFailed;
  std::string attr{};                    // kOptional: as the file spells it
  std::optional<CallFailure> failure{};  // kFailed and kBaseClassUnread: the call that failed
  // What the client's checks said of the step as the stage met it: of a
  // failed step (kBaseClassUnread: of adding its first optional attribute),
  // and of a class deferred in pass 1 (its missing prerequisites among them).
  std::vector<NdsCulprit> culprits{};
};

struct StageRecord {
  std::vector<StageEvent> events;  // in the order the stages ran
  NdsStatus status = 0;            // the run's
  bool rightsMissing = false;      // the identity lacks the Write right; planned as if it held
  // A stop at no definition (a line of the file, a refused served text, a
  // rights check that failed): the lines the restore would print for it.
  std::vector<std::string> stopLines;
};

// Runs the restore's stages in context over archive, which stands at its
// first line and can be read again from there; every change stays in the
// client's memory (NdsKeepChangesInMemory must be in force). Without the
// Write right the stages run on as if it held. file is the archive as read,
// whose definitions the client's checks are asked about as the stages go.
StageRecord RunStages(NdsContext context, std::uint16_t codePage, std::FILE* archive,
                      const std::string& path, const Schema& file);

}  // namespace schdiff
