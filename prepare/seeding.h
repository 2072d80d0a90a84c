// A consumer of cn=config seeded again from its prepared provider: the
// provider's schema entries (cn=schema,cn=config and its children, with their
// entryUUID and entryCSN, so that every server holds the same entries) in
// place of its own, and every other entry of the consumer as it was, so that
// it keeps every setting of its own (overlays, olcSyncrepl, olcUpdateRef,
// paths, server ID).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "client/ldap/ldif.h"

namespace nds::prepare {

// Whether dn is cn=schema,cn=config or one of its children.
bool IsSchemaDn(const std::string& dn);

// The consumer's records with the schema entries of provider; false with
// *error when the consumer has no cn=schema,cn=config.
bool SeedFrom(const std::vector<ldap::LdifRecord>& provider,
              const std::vector<ldap::LdifRecord>& consumer, std::vector<ldap::LdifRecord>* seeded,
              std::string* error);

// The schema entries whose {n} differs between before and after, matched by
// name: old DN, new DN, in the load order of after.
std::vector<std::pair<std::string, std::string>> Renumbered(
    const std::vector<ldap::LdifRecord>& before, const std::vector<ldap::LdifRecord>& after);

}  // namespace nds::prepare
