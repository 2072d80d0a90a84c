// Our definitions' identifiers and names as LDAP has them.
//
// Identifier bytes that are the BER encoding of an OID (decoded and encoded
// again, the same bytes) stand for that OID. Other bytes, and no bytes, give
// 2.25.<the decimal of the name-based SHA-1 UUID of the definition's name in
// the URL namespace>, the name being urn:nds-schema:attribute:NAME or
// urn:nds-schema:class:NAME; such a definition also carries its bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nds::ldap {

enum class DefinitionKind { kAttribute, kClass };

// The dotted OID of BER bytes, or nothing when the bytes are not exactly the
// encoding of one (arcs above 128 bits count as not).
std::optional<std::string> OidFromBer(const std::vector<std::uint8_t>& bytes);

// The BER bytes of a dotted numeric OID, or nothing for text that is not one.
std::optional<std::vector<std::uint8_t>> BerFromOid(std::string_view oid);

// "2.25." and the decimal of the UUID named urn:nds-schema:KIND:name.
std::string NameBasedOid(DefinitionKind kind, std::string_view name);

// The OID a definition of ours gets, and whether it must carry its bytes
// (X-NDS-ID) because the OID does not give them back.
struct LdapIdentifier {
  std::string oid;
  bool carryBytes = false;
};
LdapIdentifier IdentifierFor(DefinitionKind kind, std::string_view name,
                             const std::vector<std::uint8_t>& bytes);

// An LDAP NAME for one of ours (UTF-8): every character other than an ASCII
// letter, digit or '-' becomes '-', with "x-" in front when the name does not
// start with a letter.
std::string LdapName(std::string_view name);

}  // namespace nds::ldap
