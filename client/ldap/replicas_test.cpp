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

TEST(BlankSeparated, UrlsBetweenBlanks) {
  EXPECT_EQ(BlankSeparated("  ldap://a:1 \tldap://b:2\n"),
            (std::vector<std::string>{"ldap://a:1", "ldap://b:2"}));
  EXPECT_EQ(BlankSeparated(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace nds::ldap
