/*
 * Takes the place of the LDAP client in a build without one: LDAP URLs are still recognised, but
 * opening one fails with a message.
 */
#include <cctype>
#include <string_view>

#include "client/ldap_opener.h"

namespace nds {

bool IsLdapTree(const std::string& tree) {
  for (const std::string_view scheme : {"ldap://", "ldaps://", "ldapi://"}) {
    if (tree.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i) {
      // Only tree is lowered, so the schemes listed above must be in lower case.
      same = std::tolower(static_cast<unsigned char>(tree[i])) == scheme[i];
    }
    if (same) return true;
  }
  return false;
}

std::unique_ptr<Directory> OpenLdapTree(const std::string& url, std::string* error) {
  *error = url + ": this build has no LDAP client; NDS_TREE must name a tree store";
  return nullptr;
}

}  // namespace nds
