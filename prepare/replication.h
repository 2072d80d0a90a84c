// What a configuration says of the replication of cn=config.
#pragma once

#include <vector>

#include "client/ldap/ldif.h"

namespace nds::prepare {

// Whether the configuration replicates cn=config: olcSyncrepl, a syncprov
// overlay, or olcMultiProvider or olcMirrorMode TRUE on olcDatabase={0}config.
bool ReplicatesConfig(const std::vector<ldap::LdifRecord>& records);

// Whether it is a consumer of cn=config: olcSyncrepl on olcDatabase={0}config.
bool ConsumesConfig(const std::vector<ldap::LdifRecord>& records);

}  // namespace nds::prepare
