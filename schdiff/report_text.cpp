#include <string_view>

#include "common/printable.h"
#include "schdiff/report.h"

namespace schdiff {
namespace {

constexpr std::string_view kDetail = "         ";  // detail lines under a definition's line

// Every line holds names from the file or the tree: control bytes are printed escaped.
void Append(std::string* out, const std::string& line) { *out += PrintableText(line) + "\n"; }

std::string Named(std::string_view kind, const std::string& name) {
  return std::string(kind) + " <" + name + ">";
}

void Line(std::string* out, std::string_view word, const std::string& rest) {
  std::string padded(word);
  padded.resize(std::max<std::size_t>(padded.size() + 1, 9), ' ');
  Append(out, padded + rest);
}

template <typename Step>
void Details(std::string* out, const Step& step, std::string_view kind) {
  if (step.treeLacksBase)
    Append(out, std::string(kDetail) + "the tree lacks this base " + std::string(kind));
  for (const Difference& difference : step.differences) {
    Append(out, std::string(kDetail) + "differs in " + difference.field + ": file " +
                    difference.file + ", tree " + difference.tree);
  }
  for (const std::string& problem : step.problems) {
    Append(out, std::string(kDetail) + "problem: " + problem);
  }
}

void AttrLine(std::string* out, const AttrStep& step, const AttrDef& def) {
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
    case Action::kNever:
    case Action::kNotReached:
      Line(out, "later", what + " (not reached: the restore stops before it)");
      break;
  }
  Details(out, step, "attribute");
}

std::string Waits(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + ("<" + name + ">");
  return text;
}

void ClassLine(std::string* out, const ClassStep& step, const ClassDef& def) {
  const std::string what = Named("class", def.name);
  const std::string pass = "pass " + std::to_string(step.pass);
  switch (step.action) {
    case Action::kSkipBase:
      Line(out, "skip", what + " (base)");
      break;
    case Action::kSkipExisting:
      Line(out, "skip",
           what + (step.pass > 1 ? " (" + pass + "; another line of the file makes it)"
                                 : std::string(" (already in the tree)")));
      break;
    case Action::kCreate:
      Line(out, "create",
           what + " (" + pass +
               (step.waitedFor.empty() ? "" : "; waits for " + Waits(step.waitedFor)) + ")");
      break;
    case Action::kNever:
      Line(out, "never", what + ": " + step.failure);
      break;
    case Action::kFail:
      Line(out, "fail", what + (step.pass > 0 ? " (" + pass + ")" : "") + ": " + step.failure);
      break;
    case Action::kNotReached:
      if (step.waitedFor.empty()) {
        Line(out, "later", what + " (not reached: the restore stops before it)");
      } else {
        Line(out, "later",
             what + " (deferred in pass 1, waits for " + Waits(step.waitedFor) +
                 "; the restore stops before it is made)");
      }
      break;
  }
  if (!step.optionalFailure.empty()) {
    Line(out, "fail",
         "optional attributes of base class <" + def.name + ">: " + step.optionalFailure);
  }
  for (const OptionalAddition& addition : step.additions) {
    const std::string added =
        "optional attribute <" + addition.attr + "> to base class <" + def.name + ">";
    switch (addition.action) {
      case Action::kCreate:
        Line(out, "add", added);
        break;
      case Action::kFail:
        Line(out, "fail", added + ": " + addition.failure);
        break;
      default:
        Line(out, "later", added + " (not reached: the restore stops before it)");
        break;
    }
  }
  Details(out, step, "class");
}

}  // namespace

std::string SummaryLine(const Plan& plan) {
  const Plan::Counts counts = plan.Count();
  std::string line = "Summary: " + std::to_string(counts.create) + " to create, " +
                     std::to_string(counts.add) + " optional attributes to add, " +
                     std::to_string(counts.skip) + " skipped, " + std::to_string(counts.never) +
                     " never created, " + std::to_string(counts.differ) + " differ";
  if (plan.failed()) line += "; the restore would fail";
  return line + "\n";
}

std::string FormatText(const Plan& plan, const Schema& file) {
  std::string out;
  if (plan.rightsMissing) {
    Line(&out, "fail",
         "<" + plan.identity +
             "> lacks the Write right to [Root]: the restore stops before any change");
  }
  out += "Attributes:\n";
  for (const AttrStep& step : plan.attrs) AttrLine(&out, step, file.attrs[step.index]);
  out += "Classes:\n";
  for (const ClassStep& step : plan.classes) ClassLine(&out, step, file.classes[step.index]);
  if (!plan.treeOnly.empty()) {
    out += "Only in the tree:\n";
    for (const TreeOnly& only : plan.treeOnly) {
      Line(&out, "extra", Named(only.isClass ? "class" : "attribute", only.name));
    }
  }
  return out + SummaryLine(plan);
}

}  // namespace schdiff
