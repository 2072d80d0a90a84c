// The client's load check (client/ldap/load_order.h) of a configuration that
// no server runs yet: every value of cn=schema,cn=config names only what
// loads before it.
#pragma once

#include <vector>

#include "client/ldap/ldif.h"
#include "client/ldap/load_order.h"

namespace nds::prepare {

// The values of records that name what a value after them defines; empty when none.
std::vector<ldap::LoadFault> LoadFaults(const std::vector<ldap::LdifRecord>& records);

}  // namespace nds::prepare
