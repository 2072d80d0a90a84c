#include "client/ldap/replicas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nds::ldap {
namespace {

constexpr char kEarly1[] = "20261225100000.000001Z#000000#001#000000";
constexpr char kLate1[] = "20261225100005.000001Z#000000#001#000000";
constexpr char kEarly2[] = "20261225100000.000001Z#000000#002#000000";
constexpr char kLate2[] = "20261225100009.000001Z#000000#002#000000";

// A replica holds the provider's changes when, for each server ID the
// provider records, it has a value at least as late.
TEST(CaughtUp, EachServerIdAtLeastAsLate) {
  const struct {
    std::vector<std::string> provider;
    std::vector<std::string> replica;
    bool caughtUp;
  } cases[] = {
      {{kLate1}, {kLate1}, true},
      {{kEarly1}, {kLate1}, true},
      {{kLate1}, {kEarly1}, false},
      {{kLate1}, {}, false},
      {{kLate1}, {kLate2}, false},  // another server's changes do not count
      {{kLate1, kEarly2}, {kLate1, kLate2}, true},
      {{kLate1, kLate2}, {kLate1, kEarly2}, false},
      {{}, {kLate1}, false},  // a provider without contextCSN cannot tell
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaughtUp(c.provider, c.replica), c.caughtUp)
        << testing::PrintToString(c.provider) << " / " << testing::PrintToString(c.replica);
  }
}

// One server by host and port, the host in any letter case, the port the
// scheme's when the URL gives none; a socket path as it stands.
TEST(SameServer, HostAndPortAsTheSchemeGivesThem) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"ldap://127.0.0.1:3890", "ldap://127.0.0.1:3890/", true},
      {"ldap://LDAP.Example.Test", "ldap://ldap.example.test:389", true},
      {"ldaps://ldap.example.test", "ldap://ldap.example.test:636", true},
      {"ldap://ldap.example.test", "ldaps://ldap.example.test", false},
      {"ldap://127.0.0.1:3890", "ldap://127.0.0.1:3891", false},
      {"ldap://localhost:3890", "ldap://127.0.0.1:3890", false},  // names, not addresses
      {"ldapi://%2Frun%2Fslapd%2Fldapi", "ldapi://%2Frun%2Fslapd%2Fldapi", true},
      {"ldapi://%2Frun%2FSlapd%2Fldapi", "ldapi://%2Frun%2Fslapd%2Fldapi", false},
      {"not a url", "not a url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameServer(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

// The provider= word of each value, quoted or not; never another word's tail.
TEST(SyncreplProviders, TheProviderWordOfEachValue) {
  EXPECT_EQ(SyncreplProviders({
                "{0}rid=001 provider=ldap://a.test:389 bindmethod=simple credentials=secret",
                "rid=002 provider=\"ldaps://b.test\" searchbase=\"cn=config\"",
                "{2}provider=ldap://c.test",
                "rid=004 binddn=\"cn=x,o=provider=ldap://not.this\" provider=ldap://d.test",
                "rid=005 searchbase=\"cn=config\"",
            }),
            (std::vector<std::string>{"ldap://a.test:389", "ldaps://b.test", "ldap://c.test",
                                      "ldap://d.test"}));
  EXPECT_EQ(SyncreplProviders({}), std::vector<std::string>{});
}

TEST(BlankSeparated, UrlsBetweenBlanks) {
  EXPECT_EQ(BlankSeparated("  ldap://a:1 \tldap://b:2\n"),
            (std::vector<std::string>{"ldap://a:1", "ldap://b:2"}));
  EXPECT_EQ(BlankSeparated(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace nds::ldap
