// What the bound identity can see of cn=schema,cn=config: the schema entries
// in load order, and for each definition they hold (by numeric OID, OID
// macros resolved as the server resolves them) the entry that holds it and
// its text there. The built-in definitions are the values of
// cn=schema,cn=config itself.
//
// The view is complete only when both reads succeed in full (no refusal, no
// size limit) and every definition the server serves is found in it; a
// definition that is in no entry the identity can read cannot be judged, so
// the client makes no change on an incomplete view.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/ldap/connection.h"
#include "client/ldap/identifiers.h"
#include "client/ldap/load_order.h"

namespace nds::ldap {

inline constexpr char kSchemaConfig[] = "cn=schema,cn=config";
inline constexpr char kAttrValues[] = "olcAttributeTypes";
inline constexpr char kClassValues[] = "olcObjectClasses";
inline constexpr char kSyntaxValues[] = "olcLdapSyntaxes";
inline constexpr char kContentRuleValues[] = "olcDitContentRules";

// One schema entry of cn=schema,cn=config.
struct SchemaEntry {
  std::string dn;    // as the server reports it
  std::string name;  // without its {n}
  unsigned index = 0;
  std::size_t values = 0;
  std::vector<std::string> macros;  // its olcObjectIdentifier values, without {n}, in load order
};

// Where a definition stands: entry -1 is cn=schema,cn=config itself (built in).
struct Placement {
  int entry = -1;
  std::string configText;  // the value as the entry holds it, without {n}
};

struct ConfigView {
  bool readable = false;             // both reads succeeded in full, every entry numbered in them
  std::string unreadable;            // why not, when not: the server's own line
  std::vector<SchemaEntry> entries;  // in load order
  std::unordered_map<std::string, Placement> attrs;    // by lower-cased numeric OID
  std::unordered_map<std::string, Placement> classes;  // likewise
  // The LDAP syntaxes schema entries define, in load order: OID and where.
  std::vector<std::pair<std::string, Placement>> syntaxes;
  // Every value as slapd loads it: cn=schema,cn=config, then entries[0] ...
  std::vector<ConfigEntryValues> loadValues;
  // The OID macros of every entry (lower-cased name: numeric OID), as the
  // last entry to define each resolves it.
  std::unordered_map<std::string, std::string> macros;
  // The DIT content rules schema entries hold, by lower-cased numeric OID.
  std::unordered_map<std::string, Placement> contentRules;

  const Placement* Find(DefinitionKind kind, const std::string& oid) const;
};

// Reads the view. Returns LDAP_SUCCESS, or the code of a failure that ends
// the run (the server gone or not answering); any other refusal leaves the
// view unreadable, with the reason in view->unreadable.
int ReadConfigView(Connection& connection, ConfigView* view);

// The schema entries as the server lists them now, in load order (DNs only);
// only those of names when it is not empty.
int ReadSchemaEntries(Connection& connection, std::vector<SchemaEntry>* entries,
                      const std::vector<std::string>& names = {});

// text with A to Z in lower case, as LDAP compares names and OIDs.
std::string AsciiLower(std::string text);

// The values of a schema entry (or of cn=schema,cn=config) as slapd loads them.
ConfigEntryValues LoadValuesOf(const LdapEntry& entry);

// An entry's name and index from its DN: cn={3}cosine,cn=schema,cn=config.
bool EntryName(const std::string& dn, std::string* name, unsigned* index);

// A description's OID with OID macros resolved by macros (lower-cased macro
// name to numeric OID); nothing when it names a macro that is not defined.
std::optional<std::string> ResolveOid(const std::string& oid,
                                      const std::unordered_map<std::string, std::string>& macros);

// Reads one olcObjectIdentifier value ("name oid-or-macro[:suffix]") into
// macros; false when it does not resolve.
bool AddMacro(const std::string& value, std::unordered_map<std::string, std::string>* macros);

// The name an olcObjectIdentifier value defines: its first word.
std::string MacroName(const std::string& value);

}  // namespace nds::ldap
