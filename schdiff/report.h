// The plan as lines for a person and as one JSON document for a script.
#pragma once

#include <string>

#include "schdiff/names.h"
#include "schdiff/plan.h"

namespace schdiff {

struct ReportOptions {
  // Only what a restore would change, fail on or leave uncreated, and what
  // differs or has a problem (schdiff/report_selection.h).
  bool changesOnly = false;
};

// One line per definition of the file, in its order, with detail lines
// under it, then the tree's own definitions (with exact) and a summary line.
// Names stand as the file and the tree hold them, between "<" and ">".
std::string FormatText(const Plan& plan, const Schema& file, const ReportOptions& options = {});

// The same content as a JSON document; names in UTF-8.
std::string FormatJson(const Plan& plan, const Schema& file, const NameRules& rules,
                       const ReportOptions& options = {});

// The summary line alone.
std::string SummaryLine(const Plan& plan);

}  // namespace schdiff
