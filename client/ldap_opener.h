// The opener's way to the LDAP directory: client/ldap_opener.cpp in a build
// with the LDAP client (KESTROVA_LDAP), client/ldap_absent.cpp in one without.
#pragma once

#include <memory>
#include <string>

#include "client/directory.h"

namespace nds {

// True when tree is an LDAP URL (ldap://, ldaps://, ldapi://, any letter case).
bool IsLdapTree(const std::string& tree);

// Opens the server that url names; null with *error set to one line naming it.
std::unique_ptr<Directory> OpenLdapTree(const std::string& url, std::string* error);

}  // namespace nds
