/*
 * Judges the matching rules an attribute type names against those a server publishes. The
 * constructor parses the published rules with libldap into an index by lower-cased name and OID,
 * then attaches to each the types its use value lists. NoteUsedBy adds names seen in served types
 * to a second set, which starts with a fixed list and vouches for a name but not for a syntax.
 * Refusal looks in the index first and in that set second, and returns the first objection it
 * meets. Lookups lower-case their key, so letter case does not matter.
 */
#include "client/ldap/matching_rules.h"

#include <ldap.h>
#include <ldap_schema.h>

#include <iterator>
#include <string_view>

#include "client/ldap/config_view.h"

namespace nds::ldap {
namespace {

// The rules slapd (2.5) has and serves in no matchingRules value: a type may
// name them all the same.
constexpr const char* kUnservedRules[] = {"csnmatch",
                                          "csnorderingmatch",
                                          "csnsidmatch",
                                          "ia5stringapproxmatch",
                                          "openldapacimatch",
                                          "attributecertificateexactmatch",
                                          "attributecertificatematch",
                                          "authzmatch",
                                          "caseignoreia5substringsmatch",
                                          "certificatelistmatch",
                                          "certificatematch",
                                          "directorystringapproxmatch",
                                          "dnonelevelmatch",
                                          "dnsubordinatematch",
                                          "dnsubtreematch",
                                          "dnsuperiormatch",
                                          "presentationaddressmatch",
                                          "privatekeymatch",
                                          "protocolinformationmatch"};

// Refusal walks these in order, so with faults in two fields the EQUALITY one is reported before
// the SUBSTR one.
constexpr const char* kFields[] = {"EQUALITY", "ORDERING", "SUBSTR"};

// Copies a null-terminated libldap array; a null list gives an empty vector.
std::vector<std::string> Lowered(char** list) {
  std::vector<std::string> out;
  for (char** at = list; at != nullptr && *at != nullptr; ++at) out.push_back(AsciiLower(*at));
  return out;
}

}  // namespace

MatchingRules::MatchingRules(const std::vector<std::string>& rules,
                             const std::vector<std::string>& uses)
    : used_(std::begin(kUnservedRules), std::end(kUnservedRules)) {
  for (const std::string& value : rules) {
    int code = 0;
    const char* end = nullptr;
    LDAPMatchingRule* mr = ldap_str2matchingrule(value.c_str(), &code, &end, LDAP_SCHEMA_ALLOW_ALL);
    if (mr == nullptr) continue;
    Rule rule;
    if (mr->mr_syntax_oid != nullptr) rule.syntax = AsciiLower(mr->mr_syntax_oid);
    // The index the rule will have once pushed below. emplace keeps the first entry, so a name
    // given twice stays with the earlier rule.
    const std::size_t at = rules_.size();
    byName_.emplace(AsciiLower(mr->mr_oid), at);
    for (const std::string& name : Lowered(mr->mr_names)) byName_.emplace(name, at);
    rules_.push_back(std::move(rule));
    ldap_matchingrule_free(mr);
  }
  // Runs after the rules are indexed, since a use value is matched to its rule by OID; one whose
  // OID is not indexed is dropped.
  for (const std::string& value : uses) {
    int code = 0;
    const char* end = nullptr;
    LDAPMatchingRuleUse* use =
        ldap_str2matchingruleuse(value.c_str(), &code, &end, LDAP_SCHEMA_ALLOW_ALL);
    if (use == nullptr) continue;
    if (const auto found = byName_.find(AsciiLower(use->mru_oid)); found != byName_.end()) {
      rules_[found->second].applies = Lowered(use->mru_applies_oids);
    }
    ldap_matchingruleuse_free(use);
  }
}

void MatchingRules::NoteUsedBy(const SchemaDescription& type) {
  for (const char* field : kFields) {
    for (const std::string& name : type.Values(field)) used_.insert(AsciiLower(name));
  }
}

// A rule is usable with a syntax that is its own, or that a type it applies
// to has (the server listed that type because the rule suits its syntax).
std::string MatchingRules::Refusal(
    const SchemaDescription& type, const std::string& syntax,
    const std::function<std::optional<std::string>(const std::string&)>& syntaxOf) const {
  const std::string wanted = AsciiLower(syntax);
  for (const char* field : kFields) {
    for (const std::string& name : type.Values(field)) {
      const auto found = byName_.find(AsciiLower(name));
      if (found == byName_.end()) {
        if (used_.contains(AsciiLower(name))) continue;  // known, but not what it is for
        return std::string(field) + " " + name + ": the server has no such matching rule";
      }
      // A substrings rule's syntax is that of its assertion, not of the values.
      const Rule& rule = rules_[found->second];
      // An empty syntax skips the comparison, but the name has already had to be known.
      if (std::string_view(field) == "SUBSTR" || wanted.empty() || rule.syntax == wanted) continue;
      bool usable = false;
      for (const std::string& applied : rule.applies) {
        // The applied names are lower-cased, so syntaxOf must accept them so; a type it cannot
        // resolve does not count. For example, integerMatch has syntax ...121.1.27, but if it
        // applies to ia5type and syntaxOf gives ...121.1.26 for that, it is usable with ...26.
        const std::optional<std::string> its = syntaxOf(applied);
        usable = usable || (its && AsciiLower(*its) == wanted);
      }
      if (!usable) {
        return std::string(field) + " " + name + ": the server's matching rule is not for syntax " +
               syntax;
      }
    }
  }
  return {};
}

}  // namespace nds::ldap
