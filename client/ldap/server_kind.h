// Which kind of LDAP server the client speaks to, told by what the server
// says of itself in its root DSE (vendorName, vendorVersion), never by a
// setting: the kind decides where the schema's definitions are kept and how
// they change.
#pragma once

#include <string>
#include <vector>

#include "client/ldap/connection.h"

namespace nds::ldap {

enum class ServerKind {
  kOpenLdap,  // schema in cn=schema,cn=config; also every server that names no other kind
  kDs389,     // 389 Directory Server: schema changed as a modify of its subschema entry
};

// The root DSE attributes that tell the kind.
const std::vector<std::string>& ServerKindAttributes();

// The kind that the root DSE, read with ServerKindAttributes(), tells.
ServerKind ServerKindOf(const LdapEntry& rootDse);

// The kind's name as the lines give it ("OpenLDAP", "389 Directory Server").
const char* ServerKindName(ServerKind kind);

}  // namespace nds::ldap
