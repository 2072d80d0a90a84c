// SHA-1 (FIPS 180-4), for the name-based identifiers of definitions that
// carry none of their own. Not for anything that needs a secure hash.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace nds::ldap {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest Sha1(std::string_view bytes);

}  // namespace nds::ldap
