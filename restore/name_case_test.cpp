#include "restore/name_case.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct CaseRuleCase {
  std::uint16_t codePage;
  std::string left;
  std::string right;
  bool same;
};

std::ostream& operator<<(std::ostream& out, const CaseRuleCase& c) {
  return out << c.codePage << " " << testing::PrintToString(c.left) << " "
             << testing::PrintToString(c.right);
}

class NameCaseRuleTest : public testing::TestWithParam<CaseRuleCase> {};

TEST_P(NameCaseRuleTest, FoldsEveryLetterOfTheCodePage) {
  const NameCaseRule rule(GetParam().codePage);
  EXPECT_EQ(rule.Same(GetParam().left, GetParam().right), GetParam().same);
  EXPECT_EQ(rule.Same(GetParam().right, GetParam().left), GetParam().same);
  EXPECT_EQ(rule.Folded(GetParam().left) == rule.Folded(GetParam().right), GetParam().same);
}

// In code pages 437 and 850, 0x90 and 0x82 are E and e with acute, 0x8E and
// 0x84 A and a with diaeresis, 0x85 a with grave.
INSTANTIATE_TEST_SUITE_P(
    Cases, NameCaseRuleTest,
    testing::Values(
        // The ends of the alphabet, and the characters just past them.
        CaseRuleCase{437, "zone", "Zone", true}, CaseRuleCase{437, "ZONE", "zone", true},
        CaseRuleCase{437, "Apple", "aPPLE", true}, CaseRuleCase{437, "[", "{", false},
        CaseRuleCase{437, "@", "`", false}, CaseRuleCase{437, "zone", "zona", false},
        // Letters outside A to Z fold too.
        CaseRuleCase{437, "\x90tage Code", "\x82tage Code", true},
        CaseRuleCase{850, "\x8Erger", "\x84rger", true}, CaseRuleCase{437, "a", "\x85", false},
        CaseRuleCase{437, "Locker Code", "Locker Code ", false},
        // A code page the host does not know folds A to Z alone.
        CaseRuleCase{9999, "Zone", "zone", true}, CaseRuleCase{9999, "Apple", "aPPLE", true},
        CaseRuleCase{9999, "[", "{", false}, CaseRuleCase{9999, "@", "`", false},
        CaseRuleCase{9999, "\x90tage", "\x82tage", false}));

}  // namespace
