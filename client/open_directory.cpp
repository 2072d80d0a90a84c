#include "client/open_directory.h"

#include <cerrno>

#include "client/ldap_opener.h"
#include "client/store.h"
#include "host/files.h"

namespace nds {

std::unique_ptr<Directory> OpenDirectory(const std::string& tree, std::string* error) {
  if (IsLdapTree(tree)) return OpenLdapTree(tree, error);
  // Every change is written to the store: one the client may not write is
  // refused before SQLite opens it (which would leave files beside it).
  const int access = host::WriteAccess(tree);
  if (access == EACCES || access == EROFS) {
    *error = tree + ": read-only; the client writes every change to the tree store";
    return nullptr;
  }
  return TreeStore::Open(tree, error);
}

}  // namespace nds
