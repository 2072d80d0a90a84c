/*
 * Turns a finished plan into one indented JSON document in UTF-8. FormatJson walks the attributes,
 * the classes and the tree's own definitions, and Details adds the part that both kinds of step
 * share. Steps carry positions, so names and base flags come from the schema, which must be the
 * one the plan was made from. Strings in the file's code page pass through Text; those already in
 * UTF-8 go in as they are. Keys keep the order in which they are inserted, so moving an assignment
 * changes the output.
 */
#include <nlohmann/json.hpp>

#include "schdiff/flag_names.h"
#include "schdiff/report.h"
#include "schdiff/report_selection.h"

namespace schdiff {
namespace {

using Json = nlohmann::ordered_json;

// These words are values that scripts read, so changing one changes the format. The switch has no
// default, which lets a compiler warn about an enumerator without a case; such a value would come
// out as an empty string.
const char* ActionWord(Action action) {
  switch (action) {
    case Action::kSkipBase:
      return "skip-base";
    case Action::kSkipExisting:
      return "skip-existing";
    case Action::kCreate:
      return "create";
    case Action::kNever:
      return "never";
    case Action::kFail:
      return "fail";
    case Action::kNotReached:
      return "not-reached";
  }
  return "";
}

// Names and texts that carry names, in UTF-8: a byte the code page lacks
// (already reported as a problem) becomes U+FFFD.
class Text {
 public:
  explicit Text(const NameRules& rules) : rules_(rules) {}
  std::string operator()(const std::string& text) const {
    // The text is converted as a whole first; going byte by byte is the fallback when that fails.
    // "A", a byte without a character and "B" then give A, U+FFFD, B, so one bad byte does not
    // cost the rest of the name.
    if (std::optional<std::string> utf8 = rules_.ToUtf8(text)) return *utf8;
    std::string out;
    for (char c : text) {
      // The cast matters where char is signed: 0x84 would be negative there, pass as less than
      // 0x80 and be copied raw into the UTF-8 output.
      if (static_cast<unsigned char>(c) < 0x80) {
        out += c;
      } else if (std::optional<std::string> one = rules_.ToUtf8(std::string(1, c))) {
        out += *one;
      } else {
        out += "\xEF\xBF\xBD";
      }
    }
    return out;
  }

 private:
  // Held by reference, so the rules must outlive this object; FormatJson keeps its Text as a local
  // for that reason.
  const NameRules& rules_;
};

template <typename Step>
void Details(Json& entry, const Step& step, const Text& text, FlagOwner owner) {
  entry["treeLacksBase"] = step.treeLacksBase;
  entry["treeLacks"] = step.treeLacks;
  Json differences = Json::array();
  for (const Difference& d : step.differences) {
    // A served text's values are UTF-8 already; converting them a second time would garble any
    // character outside ASCII.
    Json difference = {{"field", d.field},
                       {"file", d.utf8 ? d.file : text(d.file)},
                       {"tree", d.utf8 ? d.tree : text(d.tree)}};
    // The key is present only for a difference that the kind of server explains. A script that
    // looks for real differences has to leave out the entries that have it.
    if (!d.rewrite.empty()) difference["rewrite"] = d.rewrite;
    // For a difference without a flag change there is no value here, and both keys are left out.
    // The owner tells whether the bits are an attribute's or a class's.
    if (const std::optional<FlagChange> change = FlagChangeOf(d, owner)) {
      difference["onlyInFile"] = change->onlyInFile;
      difference["onlyInTree"] = change->onlyInTree;
    }
    differences.push_back(std::move(difference));
  }
  entry["differences"] = differences;
  Json problems = Json::array();
  for (const std::string& problem : step.problems) problems.push_back(text(problem));
  entry["problems"] = problems;
}

}  // namespace

std::string FormatJson(const Plan& plan, const Schema& file, const NameRules& rules,
                       const ReportOptions& options) {
  const Text text(rules);
  Json document;
  document["rights"] = {{"identity", text(plan.identity)}, {"mayWrite", !plan.rightsMissing}};
  // Without a stop the key is absent, not an empty array.
  if (!plan.stopLines.empty()) {
    Json stops = Json::array();
    for (const std::string& line : plan.stopLines) stops.push_back(text(line));
    document["stops"] = stops;
  }
  Json attrs = Json::array();
  for (const AttrStep& step : plan.attrs) {
    if (options.changesOnly && !ShowsOwnLine(step)) continue;
    const AttrDef& def = file.attrs[step.index];
    Json entry;
    entry["name"] = text(def.name);
    entry["base"] = def.base();
    entry["action"] = ActionWord(step.action);
    if (step.action == Action::kFail) entry["failure"] = text(step.failure);
    Details(entry, step, text, FlagOwner::kAttribute);
    attrs.push_back(std::move(entry));
  }
  document["attributes"] = attrs;
  Json classes = Json::array();
  for (const ClassStep& step : plan.classes) {
    // A class is kept for an addition or a failed read too, not just for its own line, so the test
    // is wider than the one for attributes.
    if (options.changesOnly && !ShowsAnything(step)) continue;
    const ClassDef& def = file.classes[step.index];
    Json entry;
    entry["name"] = text(def.name);
    entry["base"] = def.base();
    entry["action"] = ActionWord(step.action);
    // Pass 0 means that no pass is recorded; the key is then left out.
    if (step.pass > 0) entry["pass"] = step.pass;
    Json waits = Json::array();
    for (const std::string& name : step.waitedFor) waits.push_back(text(name));
    entry["waitsFor"] = waits;
    // Both actions keep their text in step.failure; the key tells a refused step from a class that
    // was merely left uncreated.
    if (step.action == Action::kFail || step.action == Action::kNever) {
      entry[step.action == Action::kFail ? "failure" : "reason"] = text(step.failure);
    }
    Json additions = Json::array();
    for (const OptionalAddition& addition : step.additions) {
      Json added = {{"attribute", text(addition.attr)}, {"action", ActionWord(addition.action)}};
      if (addition.action == Action::kFail) added["failure"] = text(addition.failure);
      additions.push_back(std::move(added));
    }
    entry["optionalAdditions"] = additions;
    if (!step.optionalFailure.empty()) entry["optionalFailure"] = text(step.optionalFailure);
    Details(entry, step, text, FlagOwner::kClass);
    classes.push_back(std::move(entry));
  }
  document["classes"] = classes;
  Json only = Json::array();
  for (const TreeOnly& extra : plan.treeOnly) {
    // Pairs that start with a string make the outer braces an object, not an array of arrays.
    only.push_back({{"kind", extra.isClass ? "class" : "attribute"}, {"name", text(extra.name)}});
  }
  document["onlyInTree"] = only;
  // With exact both arrays are written even when empty, so a script can tell "compared, nothing
  // found" from "not compared".
  if (plan.exact) {
    Json load = Json::array();
    for (const std::string& fault : plan.loadFaults) load.push_back(fault);
    document["loadFaults"] = load;
    Json layout = Json::array();
    for (const std::string& line : plan.layout) layout.push_back(line);
    document["layout"] = layout;
  }
  // Counted over the whole plan, so the summary is the same with changesOnly, whatever entries
  // were left out above.
  const Plan::Counts counts = plan.Count();
  document["summary"] = {{"create", counts.create},       {"add", counts.add},
                         {"skip", counts.skip},           {"never", counts.never},
                         {"differ", counts.differ},       {"problems", counts.problems},
                         {"restoreFails", plan.failed()}, {"exitStatus", plan.ExitStatus()}};
  // dump escapes the other control bytes; DEL, which only stands for itself in UTF-8, as well.
  // A served text that is not UTF-8 has U+FFFD for each byte that is not.
  std::string out = document.dump(2, ' ', false, Json::error_handler_t::replace);
  // The replacement contains no DEL itself, so searching on from the same position moves forward
  // and the loop ends.
  for (std::size_t at = out.find('\x7f'); at != std::string::npos; at = out.find('\x7f', at)) {
    out.replace(at, 1, "\\u007f");
  }
  return out + "\n";
}

}  // namespace schdiff
