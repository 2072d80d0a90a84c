// Which implementation of the directory seam a tree's name asks for.
#include "client/directory.h"

#include "client/ldap/connection.h"
#include "client/ldap/ldap_directory.h"
#include "client/store.h"

namespace nds {

std::unique_ptr<Directory> OpenDirectory(const std::string& tree, std::string* error) {
  if (ldap::IsLdapUrl(tree)) return ldap::OpenLdapDirectory(tree, error);
  return TreeStore::Open(tree, error);
}

}  // namespace nds
