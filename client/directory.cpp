// Which implementation of the directory seam a tree's name asks for.
#include "client/directory.h"

#include <string_view>

#include "client/store.h"

namespace nds {

namespace {

bool IsLdapUrl(std::string_view tree) {
  for (const std::string_view scheme : {"ldap://", "ldaps://", "ldapi://"}) {
    if (tree.starts_with(scheme)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Directory> OpenDirectory(const std::string& tree, std::string* error) {
  if (IsLdapUrl(tree)) {
    *error = tree + ": this client has no LDAP directory support";
    return nullptr;
  }
  return TreeStore::Open(tree, error);
}

}  // namespace nds
