// A definition's text as one kind of server served it, written as a server of
// another kind takes it. A 389 Directory Server serves what OpenLDAP's slapd
// refuses or has no use for:
//
// - an OID written as a name ('kestrovaSeal-oid'), which slapd takes only as
//   a macro of its configuration: the definition gets the OID of ours for its
//   identifier (identifiers.h), with X-NDS-ID, so its lines read back alike;
// - 'user defined' in X-ORIGIN, the mark the server adds to what it was given
//   over LDAP: dropped, with X-ORIGIN when nothing else is left in it.
//
// Every other field stays as served; a slapd text is written into 389 as it
// stands (that server adds its own marks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/ldap/identifiers.h"
#include "client/ldap/schema_text.h"
#include "client/ldap/server_kind.h"

namespace nds::ldap {

struct TargetText {
  SchemaDescription description;
  std::string text;  // as served when nothing changed, else written anew
};

// The definition served as text (read into served), of our name and
// identifier bytes, as a server of kind target takes it.
TargetText TextForTarget(ServerKind target, DefinitionKind kind, const std::string& ourName,
                         const std::vector<std::uint8_t>& identifier, SchemaDescription served,
                         std::string text);

}  // namespace nds::ldap
