/*
 * Compares a definition's served text with the stored line by deriving a second AttrDef or
 * ClassDef from the text and setting the two side by side. Each overload returns at the first
 * difference, so the order of the checks decides which field is named when several differ. Text
 * that cannot be turned into a definition counts as a disagreement too, with the reason in
 * parentheses.
 */
#include "client/ldap/served_check.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "client/codepage.h"
#include "client/ldap/definitions.h"

namespace nds::ldap {
namespace {

// A list as the tree matches names: folded, in one order.
std::vector<std::string> Folded(const std::vector<std::string>& names) {
  // Sorting makes order irrelevant, but duplicates stay: a list naming cn twice differs from one
  // naming it once.
  std::vector<std::string> folded;
  folded.reserve(names.size());
  for (const std::string& name : names) folded.push_back(FoldName(name));
  std::sort(folded.begin(), folded.end());
  return folded;
}

std::string FirstValue(const SchemaDescription& d, std::string_view keyword) {
  const std::vector<std::string>& values = d.Values(keyword);
  return values.empty() ? std::string() : values[0];
}

}  // namespace

std::string ServedDisagreement(const SchemaDescription& text, const AttrDef& line) {
  const std::string syntax = FirstValue(text, "SYNTAX");
  std::string error;
  // The line's own base flag is passed in, so the text is read under the same assumption as the
  // line.
  const std::optional<AttrDef> derived = AttrFromDescription(
      text, syntax, FirstValue(text, "EQUALITY"), (line.flags & kNdsBaseFlag) != 0, &error);
  if (!derived) return "its words of ours (" + error + ")";
  if (derived->asn1 != line.asn1) return "its identifier";
  if (((line.flags & kSingleValuedFlag) != 0) != text.Has("SINGLE-VALUE")) {
    return "its single-valued flag";
  }
  // This stands after the identifier and the single-valued flag, which a type always states for
  // itself, and before the fields it may inherit.
  if (syntax.empty() && !IsOurs(text)) return "";
  if (derived->flags != line.flags) return "its flags";
  if (derived->syntax != line.syntax) return "its syntax";
  if (derived->lower != line.lower || derived->upper != line.upper) return "its bounds";
  return "";
}

std::string ServedDisagreement(
    const SchemaDescription& text, const ClassDef& line,
    const std::function<std::string(const std::string&, bool)>& ourName) {
  std::string error;
  const std::optional<ClassDef> derived =
      ClassFromDescription(text, (line.flags & kNdsBaseFlag) != 0, ourName, &error);
  if (!derived) return "its words of ours (" + error + ")";
  if (derived->flags != line.flags) return "its flags";
  if (derived->asn1 != line.asn1) return "its identifier";
  for (std::size_t list = 0; list < kItemListCount; ++list) {
    // kItemListNames is indexed in step with items, so the name returned belongs to the list that
    // differs.
    if (Folded(derived->items[list]) != Folded(line.items[list]))
      return std::string("its ") + kItemListNames[list];
  }
  return "";
}

}  // namespace nds::ldap
