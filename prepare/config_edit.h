// The change prepare makes to a slapd configuration (as slapcat -n0 writes
// it): the attribute entries cn={0}nds-attributes, cn={1}nds-attributes-2 ...
// it lacks, inserted after the last one it has (or before every other schema
// entry), every later schema entry renumbered; and every attribute type our
// programs wrote (X-NDS- words) that another schema entry holds moved into
// them in load order, 300 values an entry at most, with the syntaxes of our
// own entries (nds-schema-...) they use into the first.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "client/ldap/ldif.h"

namespace nds::prepare {

// The values an attribute entry may hold, as the client caps every entry it writes.
inline constexpr int kMaxEntryValues = 300;

struct ConfigChange {
  int inserted = 0;  // attribute entries added
  int moved = 0;     // attribute types moved into them
  std::string into;  // the entries that got them: "cn={0}nds-attributes" or "A to B"
  // The schema entries that got another {n}: old DN, new DN, in load order.
  std::vector<std::pair<std::string, std::string>> renumbered;

  bool Changes() const { return inserted > 0 || moved > 0; }
};

// Gives records (the configuration) `want` attribute entries and our
// attribute types in them; false with *error (why it cannot, one line) when
// the configuration cannot be prepared, records then unchanged.
bool PrepareConfiguration(std::vector<ldap::LdifRecord>* records, int want, ConfigChange* change,
                          std::string* error);

// The name of attribute entry i (from 0): nds-attributes, nds-attributes-2 ...
std::string AttributeEntryName(int i);

}  // namespace nds::prepare
