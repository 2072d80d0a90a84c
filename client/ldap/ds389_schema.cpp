/*
 * Reads and writes the 'user defined' mark in X-ORIGIN and draws two conclusions from it: whether
 * the mark has spread to shipped definitions, and which added attribute types depend on other
 * added ones. It works on parsed descriptions alone, without a connection.
 */
#include "client/ldap/ds389_schema.h"

#include <string>
#include <unordered_set>

#include "client/ldap/config_view.h"

namespace nds::ldap {

namespace {

constexpr char kUserDefined[] = "user defined";

}  // namespace

bool Ds389UserDefined(const SchemaDescription& description) {
  for (const std::string& origin : description.Values("X-ORIGIN")) {
    if (AsciiLower(origin) == kUserDefined) return true;
  }
  return false;
}

SchemaDescription Ds389MarkedUserDefined(SchemaDescription description) {
  if (Ds389UserDefined(description)) return description;
  SchemaField* origin = description.Find("X-ORIGIN");
  if (origin == nullptr) {
    description.fields.push_back({"X-ORIGIN", SchemaField::Form::kQuoted, {kUserDefined}});
  } else {
    origin->values.push_back(kUserDefined);
    // Two or more values need the list form in parentheses.
    origin->form = SchemaField::Form::kQuotedList;
  }
  return description;
}

bool Ds389MarksReplicated(const SchemaDescription* objectClassType,
                          const SchemaDescription* topClass) {
  return objectClassType != nullptr && topClass != nullptr && Ds389UserDefined(*objectClassType) &&
         Ds389UserDefined(*topClass);
}

std::vector<Ds389Chain> Ds389Chains(const std::vector<SchemaDescription>& types) {
  // Filled in a pass of its own, because a type may come before its super type in types.
  std::unordered_set<std::string> added;  // lower-cased names and OIDs of the types added over LDAP
  for (const SchemaDescription& type : types) {
    if (!Ds389UserDefined(type)) continue;
    added.insert(AsciiLower(type.oid));
    for (const std::string& name : type.Values("NAME")) added.insert(AsciiLower(name));
  }
  std::vector<Ds389Chain> chains;
  for (const SchemaDescription& type : types) {
    if (!Ds389UserDefined(type)) continue;
    for (const std::string& super : type.Values("SUP")) {
      // A super type that is not marked, or not among types, makes no chain. A SUP of SITEPARENT
      // finds siteParent, as both sides are lowered.
      if (!added.contains(AsciiLower(super))) continue;
      const std::vector<std::string>& names = type.Values("NAME");
      chains.push_back({names.empty() ? type.oid : names[0], super});
    }
  }
  return chains;
}

}  // namespace nds::ldap
