/*
 * Hands both opener calls to the LDAP client, which does the URL check and the opening.
 */
#include "client/ldap_opener.h"

#include "client/ldap/connection.h"
#include "client/ldap/ldap_directory.h"

namespace nds {

bool IsLdapTree(const std::string& tree) { return ldap::IsLdapUrl(tree); }

std::unique_ptr<Directory> OpenLdapTree(const std::string& url, std::string* error) {
  return ldap::OpenLdapDirectory(url, error);
}

}  // namespace nds
