// The schema configuration in the order slapd loads it at start:
// cn=schema,cn=config itself (what is built in), then each schema entry in
// the order of its {n}; within an entry its OID macros, then its syntaxes,
// its attribute types and its object classes, each in the order of their
// {n}. slapd checks a change only against what it has loaded now, so a value
// that names what loads after it is taken at run time, and the server does
// not start again. A value may name only what loads before it: an attribute
// type its syntax and its super type; a class its super classes and its
// MUST and MAY attributes; any value the macros of its OIDs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/ldap/schema_text.h"

namespace nds::ldap {

// The values of one entry of cn=schema,cn=config, each without its {n}, in
// the order of their {n}.
struct ConfigEntryValues {
  std::string dn;
  std::vector<std::string> macros;  // olcObjectIdentifier
  std::vector<std::string> syntaxes;
  std::vector<std::string> types;
  std::vector<std::string> classes;
};

enum LoadKind : int { kMacro = 0, kSyntax = 1, kType = 2, kClass = 3 };

// A value that names what does not load before it.
struct LoadFault {
  std::string dn;       // of the entry that holds the value
  std::string value;    // "attribute type <name>", "object class <name>", "syntax <OID>"
  std::string missing;  // "SYNTAX 1.2.3", "SUP name", "MAY name", "the macro name"
  std::string name;     // what it names, and the kind that must define it
  LoadKind namedKind = kMacro;
  // The fault as one line.
  std::string Line() const;
};

// Where a value loads: its entry (a position in the walk's list of entries
// less one: -1 is cn=schema,cn=config), its kind, and its number among the
// values of its kind in the entry.
struct LoadPlace {
  long entry = -1;
  LoadKind kind = kMacro;
  std::size_t number = 0;
};

// What a configuration defines, and where each loads; built by walking it in
// load order.
class LoadOrder {
 public:
  // Walks entries (the first cn=schema,cn=config itself) in load order, with
  // builtInSyntaxes (OIDs) that the server has without any entry; every
  // value that names what does not load before it is in faults().
  LoadOrder(const std::vector<ConfigEntryValues>& entries,
            const std::vector<std::string>& builtInSyntaxes);
  LoadOrder() = default;

  const std::vector<LoadFault>& faults() const { return faults_; }

  // What a value of place's kind, standing at place, names that does not
  // load before it ("SUP name"); empty when it may stand there. loadIndex[e]
  // is where entry e loads now (entries may have moved since the walk, and
  // others joined); an entry past its end loads after every other.
  std::vector<std::string> Missing(const std::string& text, const LoadPlace& place,
                                   const std::vector<long>& loadIndex) const;
  // Takes a value into what the configuration defines, at place.
  void Add(const std::string& text, const LoadPlace& place);
  // Whether some value defines name as a definition of kind.
  bool Defines(const std::string& name, LoadKind kind) const {
    return Find(name, kind).has_value();
  }

 private:
  bool Before(const LoadPlace& a, const LoadPlace& b, const std::vector<long>& loadIndex) const;
  // One name a value uses that does not load before it.
  struct Unloaded {
    std::string missing;  // as LoadFault::missing
    std::string name;
    LoadKind kind;
  };
  // The names, for a value already read into d (client/ldap/schema_text.h).
  std::vector<Unloaded> MissingNames(const std::string& text,
                                     const std::optional<SchemaDescription>& d,
                                     const LoadPlace& place,
                                     const std::vector<long>& loadIndex) const;
  // Add, for a value already read into d.
  void AddDescribed(const std::string& text, const std::optional<SchemaDescription>& d,
                    const LoadPlace& place);
  std::optional<LoadPlace> Find(const std::string& name, LoadKind kind) const;

  std::unordered_map<std::string, std::string> macros_;    // lower-cased name: numeric OID
  std::unordered_map<std::string, LoadPlace> defined_[4];  // by kind: lower-cased names and OIDs
  std::vector<LoadFault> faults_;
};

// The same walk without the server, over what a configuration's files hold
// (slapcat -n0): what the server builds in is not among them, so a value is
// at fault only for naming what a value after it defines; what no value
// defines counts as built in (slaptest judges the rest).
std::vector<LoadFault> CheckLoadOrderOffline(const std::vector<ConfigEntryValues>& entries);

}  // namespace nds::ldap
