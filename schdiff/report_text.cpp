/*
 * Turns a restore plan into the text report, gathered in one string. FormatText puts rights and
 * stop lines first, then the attribute and class steps with their details, then what only the tree
 * holds, layout differences and load faults, and the counts last. A step finds its definition by
 * index in the file's schema, so plan and schema must belong together. Lines that carry names go
 * through Append for escaping; headings and the summary are fixed words and numbers and are added
 * directly.
 */
#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "common/printable.h"
#include "schdiff/flag_names.h"
#include "schdiff/report.h"
#include "schdiff/report_selection.h"

namespace schdiff {
namespace {

// As wide as the column that Line pads its word to, so details start under the text and not under
// the word; change both together.
constexpr std::string_view kDetail = "         ";  // detail lines under a definition's line

// Every line holds names from the file or the tree: control bytes are printed escaped.
void Append(std::string* out, const std::string& line) { *out += PrintableText(line) + "\n"; }

std::string Named(std::string_view kind, const std::string& name) {
  return std::string(kind) + " <" + name + ">";
}

// Pads the word to nine columns, or to one space past its end if it is longer: "skip" gets five
// spaces, "create" three, and a word of nine letters would still get one.
void Line(std::string* out, std::string_view word, const std::string& rest) {
  std::string padded(word);
  padded.resize(std::max<std::size_t>(padded.size() + 1, 9), ' ');
  Append(out, padded + rest);
}

// "a", "a and b", "a, b and c".
std::string Enumerated(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The last word is tested first, so two words give "a and b" with no comma; of three, the
    // second gets ", " and the third " and ".
    if (i > 0) text += i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
}

// "; only the file has auxiliary; only the tree has sized", or nothing when
// the difference is not one of flag words.
std::string FlagsNamed(const Difference& difference, FlagOwner owner) {
  const std::optional<FlagChange> change = FlagChangeOf(difference, owner);
  if (!change) return {};
  std::string text;
  if (!change->onlyInFile.empty()) text += "; only the file has " + Enumerated(change->onlyInFile);
  if (!change->onlyInTree.empty()) text += "; only the tree has " + Enumerated(change->onlyInTree);
  return text;
}

// A template because attribute and class steps are separate types that share these member names;
// kind supplies the noun and owner tells FlagsNamed whose flag words apply.
template <typename Step>
void Details(std::string* out, const Step& step, std::string_view kind, FlagOwner owner) {
  if (step.treeLacksBase)
    Append(out, std::string(kDetail) + "the tree lacks this base " + std::string(kind));
  if (step.treeLacks)
    Append(out, std::string(kDetail) + "the tree lacks this " + std::string(kind));
  for (const Difference& difference : step.differences) {
    // A difference explained by the tree's kind of server is worded as served that way, with the
    // reason in brackets, and skips the "differs in" line below.
    if (!difference.rewrite.empty()) {
      Append(out, std::string(kDetail) + "served as the tree's kind takes it, in " +
                      difference.field + ": file " + difference.file + ", tree " + difference.tree +
                      " (" + difference.rewrite + ")");
      continue;
    }
    Append(out, std::string(kDetail) + "differs in " + difference.field + ": file " +
                    difference.file + ", tree " + difference.tree + FlagsNamed(difference, owner));
  }
  for (const std::string& problem : step.problems) {
    Append(out, std::string(kDetail) + "problem: " + problem);
  }
}

void AttrLine(std::string* out, const AttrStep& step, const AttrDef& def,
              const ReportOptions& options) {
  // Returning here drops the details as well, so no detail line is left without its attribute
  // above it.
  if (options.changesOnly && !ShowsOwnLine(step)) return;
  const std::string what = Named("attribute", def.name);
  switch (step.action) {
    case Action::kSkipBase:
      Line(out, "skip", what + " (base)");
      break;
    case Action::kSkipExisting:
      Line(out, "skip", what + " (already in the tree)");
      break;
    case Action::kCreate:
      Line(out, "create", what);
      break;
    case Action::kFail:
      Line(out, "fail", what + ": " + step.failure);
      break;
    // Attributes have no wording of their own for kNever; it reads the same as a step the restore
    // did not get to.
    case Action::kNever:
    case Action::kNotReached:
      Line(out, "later", what + " (not reached: the restore stops before it)");
      break;
  }
  Details(out, step, "attribute", FlagOwner::kAttribute);
}

std::string Waits(const std::vector<std::string>& names) {
  std::string text;
  // The inner brackets make a std::string first; a plain chain would try to add two character
  // pointers, which does not compile.
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + ("<" + name + ">");
  return text;
}

void ClassHead(std::string* out, const ClassStep& step, const ClassDef& def) {
  const std::string what = Named("class", def.name);
  const std::string pass = "pass " + std::to_string(step.pass);
  switch (step.action) {
    case Action::kSkipBase:
      Line(out, "skip", what + " (base)");
      break;
    case Action::kSkipExisting:
      // A skip in a later pass means the class was not there in pass 1 and another line of the
      // file creates it; in the first pass the tree already had it.
      Line(out, "skip",
           what + (step.pass > 1 ? " (" + pass + "; another line of the file makes it)"
                                 : std::string(" (already in the tree)")));
      break;
    case Action::kCreate:
      // With pass 2 and two prerequisites A and B, the brackets read "(pass 2; waits for <A>,
      // <B>)"; without prerequisites only the pass is given.
      Line(out, "create",
           what + " (" + pass +
               (step.waitedFor.empty() ? "" : "; waits for " + Waits(step.waitedFor)) + ")");
      break;
    case Action::kNever:
      Line(out, "never", what + ": " + step.failure);
      break;
    case Action::kFail:
      // A pass of 0 stands for no pass and is left out.
      Line(out, "fail", what + (step.pass > 0 ? " (" + pass + ")" : "") + ": " + step.failure);
      break;
    case Action::kNotReached:
      // Names to wait for show that the stage did meet the class and put it off; without them the
      // restore stopped before it.
      if (step.waitedFor.empty()) {
        Line(out, "later", what + " (not reached: the restore stops before it)");
      } else {
        Line(out, "later",
             what + " (deferred in pass 1, waits for " + Waits(step.waitedFor) +
                 "; the restore stops before it is made)");
      }
      break;
  }
}

// The class's own line, the failure of its optional attributes and each addition are chosen
// separately, so changes to a base class can show even when its own line is left out.
void ClassLine(std::string* out, const ClassStep& step, const ClassDef& def,
               const ReportOptions& options) {
  if (!options.changesOnly || ShowsOwnLine(step)) ClassHead(out, step, def);
  if (!step.optionalFailure.empty()) {
    Line(out, "fail",
         "optional attributes of base class <" + def.name + ">: " + step.optionalFailure);
  }
  for (const OptionalAddition& addition : step.additions) {
    if (options.changesOnly && !IsChange(addition)) continue;
    const std::string added =
        "optional attribute <" + addition.attr + "> to base class <" + def.name + ">";
    switch (addition.action) {
      case Action::kCreate:
        Line(out, "add", added);
        break;
      case Action::kFail:
        Line(out, "fail", added + ": " + addition.failure);
        break;
      // Additions have wording for created and failed only; every other action is reported as not
      // reached.
      default:
        Line(out, "later", added + " (not reached: the restore stops before it)");
        break;
    }
  }
  Details(out, step, "class", FlagOwner::kClass);
}

}  // namespace

// The counts come from the whole plan, so a report limited to changes still sums up the steps it
// left out.
std::string SummaryLine(const Plan& plan) {
  const Plan::Counts counts = plan.Count();
  std::string line = "Summary: " + std::to_string(counts.create) + " to create, " +
                     std::to_string(counts.add) + " optional attributes to add, " +
                     std::to_string(counts.skip) + " skipped, " + std::to_string(counts.never) +
                     " never created, " + std::to_string(counts.differ) + " differ";
  if (plan.failed()) line += "; the restore would fail";
  return line + "\n";
}

// Without the Write right a restore stops before its first change; the plan
// below it is what a run with the right would do. With exact the question is
// only whether both hold the same, so it is a note.
void RightsLine(std::string* out, const Plan& plan) {
  if (!plan.rightsMissing) return;
  const std::string who = "<" + plan.identity + ">";
  if (plan.exact) {
    Line(out, "note",
         who + " may not change the schema; a restore would stop before its first change");
  } else {
    Line(out, "fail",
         who +
             " lacks the Write right to [Root]: the restore stops before any change; "
             "planned below as if it held");
  }
}

std::string FormatText(const Plan& plan, const Schema& file, const ReportOptions& options) {
  std::string out;
  RightsLine(&out, plan);
  for (const std::string& line : plan.stopLines) {
    // Leading spaces are cut so the text lines up after the word. For a line of spaces only,
    // find_first_not_of gives npos; the minimum turns that into the line's size, and substr
    // returns an empty string where npos would throw.
    Line(&out, "fail", line.substr(std::min(line.find_first_not_of(' '), line.size())));
  }
  // This heading and "Classes:" are printed even with nothing beneath them; the later sections
  // appear only when they have entries.
  out += "Attributes:\n";
  for (const AttrStep& step : plan.attrs) AttrLine(&out, step, file.attrs[step.index], options);
  out += "Classes:\n";
  for (const ClassStep& step : plan.classes) {
    ClassLine(&out, step, file.classes[step.index], options);
  }
  if (!plan.treeOnly.empty()) {
    out += "Only in the tree:\n";
    for (const TreeOnly& only : plan.treeOnly) {
      Line(&out, "extra", Named(only.isClass ? "class" : "attribute", only.name));
    }
  }
  if (!plan.layout.empty()) {
    out += "OID macros and DIT content rules:\n";
    for (const std::string& line : plan.layout) Line(&out, "differ", line);
  }
  if (!plan.loadFaults.empty()) {
    out += "The tree's server would not start again:\n";
    for (const std::string& fault : plan.loadFaults) Line(&out, "load", fault);
  }
  return out + SummaryLine(plan);
}

}  // namespace schdiff
