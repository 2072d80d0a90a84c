#include "schdiff/served_fields.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "client/ldap/definitions.h"
#include "client/ldap/schema_text.h"
#include "common/ascii.h"
#include "schdiff/kind_rewrites.h"

namespace schdiff {
namespace {

using nds::ldap::SchemaDescription;
using nds::ldap::SchemaField;

bool SameWord(std::string_view left, std::string_view right) {
  return ascii::EqualsIgnoringCase(left, right);
}

bool IsKind(std::string_view keyword) {
  return keyword == "ABSTRACT" || keyword == "STRUCTURAL" || keyword == "AUXILIARY";
}

// One keyword's field of a text: its form and every value that fields of that
// keyword give (a text may repeat an extension); absent when none does.
struct Field {
  bool present = false;
  SchemaField::Form form = SchemaField::Form::kFlag;
  std::vector<std::string> values;
};

Field FieldOf(const SchemaDescription& d, std::string_view keyword) {
  Field field;
  for (const SchemaField& one : d.fields) {
    if (!SameWord(one.keyword, keyword)) continue;
    // Must run before present is set: the first field of a keyword gives the form, later ones only
    // add values. X-A 'v' and a later X-A 'w' become one field with both values.
    if (!field.present) field.form = one.form;
    field.present = true;
    field.values.insert(field.values.end(), one.values.begin(), one.values.end());
  }
  return field;
}

std::unordered_set<std::string> NameKeys(const std::vector<std::string>& names) {
  std::unordered_set<std::string> keys;
  for (const std::string& name : names) keys.insert(ascii::Uppered(name));
  return keys;
}

bool SameInOrder(const std::vector<std::string>& left, const std::vector<std::string>& right) {
  // With both ends given, std::equal also compares the lengths, so a list does not match a longer
  // one that starts with it.
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), SameWord);
}

// How a keyword's values compare: quoted text byte for byte, names in any
// letter case, in their order or as a set; origins without the mark a
// server gives what it took over LDAP.
enum class Match { kExact, kInOrder, kSet, kTreeExtras, kOrigin, kIgnored };

// The origins of a definition without 'user defined', which 389 Directory
// Server adds to every value it takes over LDAP.
std::vector<std::string> OwnOrigins(const Field& field) {
  std::vector<std::string> origins;
  for (const std::string& origin : field.values) {
    if (!SameWord(origin, "user defined")) origins.push_back(origin);
  }
  return origins;
}

Match MatchOf(std::string_view keyword, bool isClass, MayRule may) {
  // Our own words are compared as the fields they give (flags, syntax,
  // bounds, identifier, lists), which a server keeps as it is told.
  if (keyword.starts_with("X-NDS-")) return Match::kIgnored;
  if (keyword == "X-ORIGIN") return Match::kOrigin;
  if (keyword == "MAY") {
    return may == MayRule::kSet
               ? Match::kSet
               : (may == MayRule::kTreeExtras ? Match::kTreeExtras : Match::kIgnored);
  }
  if (keyword == "MUST" || (isClass && keyword == "SUP")) return Match::kSet;
  if (keyword == "DESC" || keyword.starts_with("X-")) return Match::kExact;
  return Match::kInOrder;  // NAME, SUP of a type, matching rules, SYNTAX, USAGE, flags
}

bool Same(Match match, const Field& file, const Field& tree) {
  switch (match) {
    case Match::kExact:
      return file.present == tree.present && file.values == tree.values;
    case Match::kInOrder:
      return file.present == tree.present && SameInOrder(file.values, tree.values);
    case Match::kSet:
      return NameKeys(file.values) == NameKeys(tree.values);
    case Match::kTreeExtras: {
      const std::unordered_set<std::string> fileKeys = NameKeys(file.values);
      return std::all_of(tree.values.begin(), tree.values.end(), [&](const std::string& name) {
        return fileKeys.contains(ascii::Uppered(name));
      });
    }
    case Match::kOrigin:
      return OwnOrigins(file) == OwnOrigins(tree);
    case Match::kIgnored:
      return true;
  }
  return true;
}

// A field as a description writes it: 'a', ( 'a' 'b' ), a, ( a $ b ); a flag
// as yes or no; an absent field as none.
std::string Shown(const Field& field, bool flag) {
  if (flag) return field.present ? "yes" : "no";
  if (!field.present) return "none";
  const bool quoted =
      field.form == SchemaField::Form::kQuoted || field.form == SchemaField::Form::kQuotedList;
  std::string text;
  for (const std::string& value : field.values) {
    if (!text.empty()) text += quoted ? " " : " $ ";
    text += quoted ? "'" + value + "'" : value;
  }
  return field.values.size() == 1 ? text : "( " + text + " )";
}

// ABSTRACT, STRUCTURAL or AUXILIARY: the kind the client takes the text for.
std::string KindWord(const SchemaDescription& d) {
  switch (nds::ldap::KindOf(d)) {
    case nds::ldap::ClassKind::kAbstract:
      return "ABSTRACT";
    case nds::ldap::ClassKind::kAuxiliary:
      return "AUXILIARY";
    default:
      return "STRUCTURAL";
  }
}

// Every keyword of either text, the file's order first, each once.
std::vector<std::string> Keywords(const SchemaDescription& file, const SchemaDescription& tree) {
  std::vector<std::string> keywords;
  for (const SchemaDescription* d : {&file, &tree}) {
    for (const SchemaField& field : d->fields) {
      std::string keyword = ascii::Uppered(field.keyword);
      if (IsKind(keyword)) keyword = "kind";
      if (std::find(keywords.begin(), keywords.end(), keyword) == keywords.end()) {
        keywords.push_back(std::move(keyword));
      }
    }
  }
  return keywords;
}

void CompareField(const SchemaDescription& file, const SchemaDescription& tree,
                  const std::string& keyword, bool isClass, MayRule may,
                  std::vector<Difference>* out) {
  if (keyword == "kind") {
    const std::string fileKind = KindWord(file), treeKind = KindWord(tree);
    if (fileKind != treeKind) out->push_back({"kind", fileKind, treeKind});
    return;
  }
  const Field fileField = FieldOf(file, keyword), treeField = FieldOf(tree, keyword);
  if (Same(MatchOf(keyword, isClass, may), fileField, treeField)) return;
  const bool flag = (fileField.present ? fileField : treeField).form == SchemaField::Form::kFlag;
  out->push_back({keyword, Shown(fileField, flag), Shown(treeField, flag)});
}

}  // namespace

std::vector<Difference> CompareServed(std::string_view file, std::string_view tree, bool isClass,
                                      MayRule may) {
  const nds::ldap::SchemaKind kind =
      isClass ? nds::ldap::SchemaKind::kObjectClass : nds::ldap::SchemaKind::kAttributeType;
  std::string error;
  const std::optional<SchemaDescription> fileText = nds::ldap::ParseDescription(file, kind, &error);
  const std::optional<SchemaDescription> treeText = nds::ldap::ParseDescription(tree, kind, &error);
  if (!fileText || !treeText) {
    if (file == tree) return {};
    return {{"served text", std::string(file), std::string(tree), true}};
  }
  std::vector<Difference> out;
  if (!SameWord(fileText->oid, treeText->oid)) out.push_back({"OID", fileText->oid, treeText->oid});
  for (const std::string& keyword : Keywords(*fileText, *treeText)) {
    CompareField(*fileText, *treeText, keyword, isClass, may, &out);
  }
  for (Difference& difference : out) {
    difference.utf8 = true;
    difference.rewrite = RewriteOf(difference, *fileText, *treeText, isClass);
  }
  return out;
}

std::vector<Difference> CompareOids(std::string_view file, std::string_view tree) {
  const std::string_view fileOid = nds::ldap::DescriptionOid(file);
  const std::string_view treeOid = nds::ldap::DescriptionOid(tree);
  if (SameWord(fileOid, treeOid)) return {};
  return {{"OID", std::string(fileOid), std::string(treeOid), true, kOtherKindsBase}};
}

}  // namespace schdiff
