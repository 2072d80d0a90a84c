/*
 * Feeds hand-made root DSE entries to ServerKindOf and compares the kind it tells, without any
 * server. The cases cover each vendor attribute alone, both together, neither, and values that
 * only resemble the expected ones.
 */
#include "client/ldap/server_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nds::ldap {
namespace {

struct KindCase {
  const char* what;
  // Has the shape of LdapEntry's attrs, so a case can be assigned to an entry as it stands.
  std::vector<std::pair<std::string, std::vector<std::string>>> rootDse;
  ServerKind kind;
};

// The name must match whole and the version only at its start: "Directory 389-Directory/2.3" holds
// the expected words further in and so stays OpenLDAP. The VENDORNAME case relies on LdapEntry
// finding attributes in any letter case.
TEST(ServerKindOf, TheRootDseNamesTheKind) {
  const std::vector<KindCase> cases = {
      {"389 names itself and its version",
       {{"vendorName", {"389 Project"}}, {"vendorVersion", {"389-Directory/2.3.1 B2025.016.1616"}}},
       ServerKind::kDs389},
      {"its version alone", {{"vendorVersion", {"389-Directory/1.4.4.17"}}}, ServerKind::kDs389},
      {"its name alone, attribute in other letters",
       {{"VENDORNAME", {"389 Project"}}},
       ServerKind::kDs389},
      {"slapd publishes neither",
       {{"namingContexts", {"dc=kestrova,dc=test"}}},
       ServerKind::kOpenLdap},
      {"another vendor",
       {{"vendorName", {"Another Vendor"}}, {"vendorVersion", {"Directory/9.0"}}},
       ServerKind::kOpenLdap},
      {"a version that only holds 389 further in",
       {{"vendorVersion", {"Directory 389-Directory/2.3"}}},
       ServerKind::kOpenLdap},
  };
  for (const KindCase& c : cases) {
    LdapEntry entry;
    entry.attrs = c.rootDse;
    EXPECT_EQ(ServerKindOf(entry), c.kind) << c.what;
  }
}

TEST(ServerKindOf, AsksForTheAttributesThatTellIt) {
  EXPECT_EQ(ServerKindAttributes(), (std::vector<std::string>{"vendorName", "vendorVersion"}));
  EXPECT_STREQ(ServerKindName(ServerKind::kDs389), "389 Directory Server");
  EXPECT_STREQ(ServerKindName(ServerKind::kOpenLdap), "OpenLDAP");
}

}  // namespace
}  // namespace nds::ldap
