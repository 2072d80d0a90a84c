// The matching rules a server publishes in its subschema entry
// (matchingRules, matchingRuleUse), its types name, or it keeps unserved,
// and the check slapd makes of an
// attribute type's EQUALITY, ORDERING and SUBSTR against them: each rule
// known, and an equality or ordering rule usable with the type's syntax.
// What the published data cannot show (a rule a slapd module adds unserved,
// a rule's usage, the syntaxes a
// substrings rule takes, a syntax a rule takes that no type uses yet) is
// left to the server.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/ldap/schema_text.h"

namespace nds::ldap {

class MatchingRules {
 public:
  MatchingRules() = default;
  // From the values as served; a value libldap cannot read is skipped (the
  // server's own, which it serves as it takes them).
  MatchingRules(const std::vector<std::string>& rules, const std::vector<std::string>& uses);

  // Takes the rules a type the server serves names as known: slapd serves
  // some of its rules in no matchingRules value (authzMatch), and a type
  // naming one shows that it has it.
  void NoteUsedBy(const SchemaDescription& type);

  // Whether the server published any rule: a server that serves none is
  // not judged.
  bool published() const { return !rules_.empty(); }

  // Empty when every matching rule the type names is one the server has and
  // is usable with syntax (its OID, without a length); otherwise why not,
  // naming the field and the rule. syntaxOf gives the syntax OID of a type
  // the server has, by lower-cased name or OID, for the rules' use lists.
  std::string Refusal(
      const SchemaDescription& type, const std::string& syntax,
      const std::function<std::optional<std::string>(const std::string&)>& syntaxOf) const;

 private:
  struct Rule {
    std::string syntax;                // lower-cased OID
    std::vector<std::string> applies;  // lower-cased names and OIDs of the types it applies to
  };
  std::vector<Rule> rules_;
  std::unordered_map<std::string, std::size_t> byName_;  // lower-cased names and OIDs
  std::unordered_set<std::string> used_;  // lower-cased, as the served types name them
};

}  // namespace nds::ldap
