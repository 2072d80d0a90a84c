// What 389 Directory Server's subschema entry says of each definition it
// serves: it keeps its schema in files of its own, marks what each shipped
// file defines with that file's origin in X-ORIGIN ('RFC 4519', '389
// Directory Server', ...) and what was added over LDAP with 'user defined'
// (alone, or after the origin the value gave, as ( 'origin' 'user defined' )).
//
// The server writes every attribute type added over LDAP to one schema file
// (99user.ldif) in an order of its own, not the order they were added in,
// and reads that file in its order at start: a type whose super type was
// added over LDAP too may come first there, and the server then does not
// start ("Cannot find parent attribute type"). Only a super type it ships
// loads before it in every order.
#pragma once

#include <string>
#include <vector>

#include "client/ldap/schema_text.h"

namespace nds::ldap {

// Whether the server marks the definition as added over LDAP: one of its
// X-ORIGIN values is 'user defined' (any letter case). Every other
// definition is one the server ships: base.
bool Ds389UserDefined(const SchemaDescription& description);

// The description with the mark the server gives what it takes over LDAP:
// 'user defined' after its X-ORIGIN values, unless it has it already.
SchemaDescription Ds389MarkedUserDefined(SchemaDescription description);

// Whether the server's marks no longer tell what it ships: the attribute
// type objectClass (2.5.4.0) and the class top (2.5.6.0), which every 389
// server ships and no restore adds again, both marked user defined. A server
// that took its schema from another supplier by replication marks every
// definition so, its own shipped ones too; a single shipped one marked (a
// class that took an optional attribute, a value added again as it stood)
// leaves the marks of the others sound.
bool Ds389MarksReplicated(const SchemaDescription* objectClassType,
                          const SchemaDescription* topClass);
inline constexpr char kObjectClassTypeOid[] = "2.5.4.0";
inline constexpr char kTopClassOid[] = "2.5.6.0";

// An attribute type added over LDAP whose super type was added so too.
struct Ds389Chain {
  std::string type;   // its first NAME, or its OID
  std::string super;  // as its SUP names it
  bool operator==(const Ds389Chain&) const = default;
};

// Each chain among types (attribute types as the server serves them), in
// their order: a type marked user defined whose SUP names (by a NAME or the
// OID, in any letter case) another type of types marked so.
std::vector<Ds389Chain> Ds389Chains(const std::vector<SchemaDescription>& types);

}  // namespace nds::ldap
