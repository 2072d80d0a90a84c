/*
 * Gathers OID macros and DIT content rules into a ServedTexts and compares two of these, one line
 * for each difference. TakeLayoutText fills the maps, with content rules under lower-case keys;
 * CompareLayout then looks up each side's keys in the other's maps. Where both sides hold a rule,
 * RuleDifference names the keywords that differ.
 */
#include "schdiff/layout_compare.h"

#include <algorithm>
#include <optional>

#include "client/ldap/config_view.h"
#include "client/ldap/schema_text.h"

namespace schdiff {
namespace {

// "<name> 1.2.3" of a rule: its first NAME, or its OID alone.
std::string RuleName(const std::string& oid, const std::string& text) {
  std::string why;
  const std::optional<nds::ldap::SchemaDescription> d =
      nds::ldap::ParseDescription(text, nds::ldap::SchemaKind::kContentRule, &why);
  // A text that does not parse is treated like one without a NAME, so the rule is still reported
  // by its OID.
  const std::vector<std::string> names = d ? d->Values("NAME") : std::vector<std::string>();
  return names.empty() ? oid : "<" + names[0] + "> " + oid;
}

// The keywords whose fields two rules' texts give otherwise.
std::string RuleDifference(const std::string& file, const std::string& tree) {
  std::string why;
  const auto a = nds::ldap::ParseDescription(file, nds::ldap::SchemaKind::kContentRule, &why);
  const auto b = nds::ldap::ParseDescription(tree, nds::ldap::SchemaKind::kContentRule, &why);
  // Fields cannot be compared unless both texts parse, so the whole texts are; equal ones count as
  // no difference.
  if (!a || !b) return file == tree ? "" : "its text";
  // Keywords in order of first appearance, the file's before those the tree adds, each once: NAME,
  // MUST against NAME, MAY gives NAME, MUST, MAY.
  std::vector<std::string> keywords;
  for (const auto* d : {&*a, &*b}) {
    for (const nds::ldap::SchemaField& field : d->fields) {
      if (std::find(keywords.begin(), keywords.end(), field.keyword) == keywords.end()) {
        keywords.push_back(field.keyword);
      }
    }
  }
  std::string differs;
  for (const std::string& keyword : keywords) {
    const nds::ldap::SchemaField* x = a->Find(keyword);
    const nds::ldap::SchemaField* y = b->Find(keyword);
    // A keyword that one side lacks counts as differing, so in that example MUST and MAY are both
    // listed.
    if (x != nullptr && y != nullptr && *x == *y) continue;
    differs += (differs.empty() ? "" : ", ") + keyword;
  }
  return differs;
}

}  // namespace

void TakeLayoutText(bool macro, const std::string& name, const std::string& text,
                    ServedTexts* texts) {
  if (!macro) {
    texts->contentRules[nds::ldap::AsciiLower(name)] = text;
    return;
  }
  // Macros must arrive in their served order, since AddMacro works on those already in texts. One
  // it refuses leaves no spelling behind.
  if (!nds::ldap::AddMacro(text, &texts->macros)) return;
  const std::string spelled = nds::ldap::MacroName(text);
  texts->macroNames[nds::ldap::AsciiLower(spelled)] = spelled;
}

std::vector<std::string> CompareLayout(const ServedTexts& file, const ServedTexts& tree) {
  std::vector<std::string> lines;
  // Reports show a macro as its own side spelled it, or by its key when no spelling is kept.
  const auto spelled = [](const ServedTexts& texts, const std::string& key) {
    const auto found = texts.macroNames.find(key);
    return found == texts.macroNames.end() ? key : found->second;
  };
  for (const auto& [key, oid] : file.macros) {
    const auto there = tree.macros.find(key);
    // The test for end comes first because there->second may be read only for a macro that was
    // found.
    if (there == tree.macros.end() || there->second != oid) {
      lines.push_back("macro <" + spelled(file, key) + ">: file " + oid + ", tree " +
                      (there == tree.macros.end() ? std::string("none") : there->second));
    }
  }
  for (const auto& [key, oid] : tree.macros) {
    // Macros on both sides were compared above; only those the file lacks are left.
    if (!file.macros.contains(key)) {
      lines.push_back("macro <" + spelled(tree, key) + ">: file none, tree " + oid);
    }
  }
  for (const auto& [oid, text] : file.contentRules) {
    const auto there = tree.contentRules.find(oid);
    if (there == tree.contentRules.end()) {
      lines.push_back("DIT content rule " + RuleName(oid, text) + ": only in the file");
    } else if (const std::string differs = RuleDifference(text, there->second); !differs.empty()) {
      lines.push_back("DIT content rule " + RuleName(oid, text) + ": differs in " + differs);
    }
  }
  for (const auto& [oid, text] : tree.contentRules) {
    if (!file.contentRules.contains(oid)) {
      lines.push_back("DIT content rule " + RuleName(oid, text) + ": only in the tree");
    }
  }
  // The lines come from four passes; sorting by bytes puts "DIT content rule" lines before "macro"
  // lines, capitals being lower.
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace schdiff
