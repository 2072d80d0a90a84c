/*
 * Tells the server's kind from its root DSE. Either vendor attribute is enough to name 389
 * Directory Server, and whatever matches neither counts as OpenLDAP, including an entry without
 * both.
 */
#include "client/ldap/server_kind.h"

namespace nds::ldap {
namespace {

bool StartsWith(const std::string& text, const std::string& start) {
  // A text shorter than start is simply unequal, as compare takes no more characters than there
  // are.
  return text.compare(0, start.size(), start) == 0;
}

}  // namespace

const std::vector<std::string>& ServerKindAttributes() {
  // Built once on the first call, so the reference stays good for later callers.
  static const std::vector<std::string> kAttributes = {"vendorName", "vendorVersion"};
  return kAttributes;
}

// 389 Directory Server names itself "389 Project" and its version
// "389-Directory/2.3.1 B2025.016.1616"; slapd publishes neither.
ServerKind ServerKindOf(const LdapEntry& rootDse) {
  for (const std::string& name : rootDse.Values("vendorName")) {
    if (name == "389 Project") return ServerKind::kDs389;
  }
  for (const std::string& version : rootDse.Values("vendorVersion")) {
    if (StartsWith(version, "389-Directory/")) return ServerKind::kDs389;
  }
  return ServerKind::kOpenLdap;
}

const char* ServerKindName(ServerKind kind) {
  switch (kind) {
    case ServerKind::kDs389:
      return "389 Directory Server";
    case ServerKind::kOpenLdap:
      break;
  }
  return "OpenLDAP";
}

}  // namespace nds::ldap
