// LDIF as slapcat and ldapsearch write it and slapadd reads it: records of
// "name: value" lines (continuation lines joined, comments left out, values
// written "name:: base64" decoded), and records written back, each value
// encoded as libldap's LDIF writer chooses, on one line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/ldap/connection.h"

namespace nds::ldap {

struct LdifValue {
  std::string name;   // as the file writes it
  std::string value;  // decoded
};

struct LdifRecord {
  std::string dn;
  std::vector<LdifValue> values;  // in the file's order, the dn line left out

  // The values of name (any letter case), in order.
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
};

// Parses LDIF text; false with *error (the line that is not LDIF) when it cannot.
bool ParseLdif(std::string_view text, std::vector<LdifRecord>* records, std::string* error);

// Reads and parses an LDIF file; false with *error.
bool ReadLdifFile(const std::string& path, std::vector<LdifRecord>* records, std::string* error);

// The LDIF text of records, a blank line after each.
std::string LdifText(const std::vector<LdifRecord>& records);

// A record as an entry, its values grouped by name in the order names first come.
LdapEntry EntryOf(const LdifRecord& record);

// A DN in lower case with the blanks around its separators left out, to compare DNs.
std::string ComparableDn(std::string_view dn);

}  // namespace nds::ldap
