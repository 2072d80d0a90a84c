// What 389 Directory Server's subschema entry says of each definition it
// serves: it keeps its schema in files of its own, marks what each shipped
// file defines with that file's origin in X-ORIGIN ('RFC 4519', '389
// Directory Server', ...) and what was added over LDAP with 'user defined'
// (alone, or after the origin the value gave, as ( 'origin' 'user defined' )).
#pragma once

#include "client/ldap/schema_text.h"

namespace nds::ldap {

// Whether the server marks the definition as added over LDAP: one of its
// X-ORIGIN values is 'user defined' (any letter case). Every other
// definition is one the server ships: base.
bool Ds389UserDefined(const SchemaDescription& description);

}  // namespace nds::ldap
