// Which implementation of the directory seam a tree's name asks for: the
// one place that knows both the tree store and the LDAP directory.
#pragma once

#include <memory>
#include <string>

#include "client/directory.h"

namespace nds {

// Opens the tree that tree names (NDS_TREE's value: a tree store's path or
// an LDAP URL, ldap://, ldaps:// or ldapi://). Returns the directory, or
// null with *error set to one line that names tree and says why it cannot
// be used (missing, not a tree, damaged, read-only, locked past the wait, a
// server that cannot be reached or bound to); a tree that is refused is
// left as it was.
std::unique_ptr<Directory> OpenDirectory(const std::string& tree, std::string* error);

}  // namespace nds
