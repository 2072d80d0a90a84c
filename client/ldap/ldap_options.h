// The client's settings for an LDAP server, from its environment: the
// connection and identity, which schema entries count as base, the replicas
// a restore waits for, the country and code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/ldap/connection.h"
#include "client/ldap/replicas.h"

namespace nds::ldap {

struct LdapOptions {
  ConnectOptions connect;
  std::vector<std::string> baseSchemas = {"core"};  // NDS_LDAP_BASE_SCHEMA, comma-separated
  std::vector<std::string> replicas;  // NDS_LDAP_REPLICAS: URLs to wait for after a restore
  ReplicaIdentity replicaIdentity;    // NDS_LDAP_REPLICA_BIND_DN, NDS_LDAP_REPLICA_PASSWORD_FILE
  std::uint16_t countryId = 1;        // NDS_COUNTRY
  std::uint16_t codePage = 437;       // NDS_CODEPAGE
  // The options of the client's environment for the server at url. Returns
  // false, with *error saying which, for a setting that is not valid.
  static bool FromEnvironment(const std::string& url, LdapOptions* options, std::string* error);
};

}  // namespace nds::ldap
