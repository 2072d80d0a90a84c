/*
 * Checks the three flag functions against tables of literal numbers, so a flag constant that
 * changes its value fails here. Name lists are compared as one line of text, which Joined makes,
 * and this covers their order too.
 */
#include "schdiff/flag_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schdiff/plan.h"

namespace schdiff {
namespace {

// No names give an empty text, which is how the tables write an empty list.
std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

TEST(FlagNames, EachOwnerHasItsOwnBits) {
  const struct {
    FlagOwner owner;
    std::uint32_t flags;
    const char* names;
  } cases[] = {
      {FlagOwner::kAttribute, 0, ""},
      {FlagOwner::kAttribute, 1, "single-valued"},
      {FlagOwner::kAttribute, 7, "single-valued sized base"},
      {FlagOwner::kAttribute, 8, "0x8"},  // a class's bit, none of an attribute's
      {FlagOwner::kAttribute, 35, "single-valued sized 0x20"},
      {FlagOwner::kClass, 1, "0x1"},  // an attribute's bit, none of a class's
      {FlagOwner::kClass, 14, "effective base auxiliary"},
      {FlagOwner::kClass, 0xfffffff0, "0xfffffff0"},
      {FlagOwner::kClass, 0xffffffff, "effective base auxiliary 0xfffffff1"},
  };
  for (const auto& c : cases) {
    // Every row fails on the same source line; the trace tells which flag word it was.
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(Joined(FlagNames(c.owner, c.flags)), c.names);
  }
}

TEST(FlagNames, ReadsTheWordsADifferenceHolds) {
  EXPECT_EQ(ParseFlagWord("35"), 35u);
  EXPECT_EQ(ParseFlagWord("-1"), 0xffffffffu);  // the archive's signed form
  EXPECT_EQ(ParseFlagWord("-2147483648"), 0x80000000u);
  // In turn: no text, no digits, text after the digits, a leading blank, hex, one past the largest
  // signed value, and the form that a difference in bounds has.
  for (const char* text : {"", "-", "3x", " 3", "0x10", "2147483648", "1..2"}) {
    EXPECT_EQ(ParseFlagWord(text), std::nullopt) << text;
  }
}

// In the last row -1 sets every bit; without the tree's 4 it is 0xfffffffb, of which 1 and 2 have
// names and 0xfffffff8 remains.
TEST(FlagNames, AChangeNamesWhatOnlyOneSideHas) {
  const struct {
    Difference difference;
    FlagOwner owner;
    const char* onlyInFile;
    const char* onlyInTree;
  } cases[] = {
      {{"flags", "14", "6"}, FlagOwner::kClass, "auxiliary", ""},
      {{"flags", "6", "14"}, FlagOwner::kClass, "", "auxiliary"},
      {{"flags", "1", "2"}, FlagOwner::kAttribute, "single-valued", "sized"},
      {{"flags", "34", "2"}, FlagOwner::kAttribute, "0x20", ""},
      {{"flags", "-1", "4"}, FlagOwner::kAttribute, "single-valued sized 0xfffffff8", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.difference.file + " / " + c.difference.tree);
    const std::optional<FlagChange> change = FlagChangeOf(c.difference, c.owner);
    // An assertion that ends the test, since the next lines read through change.
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(Joined(change->onlyInFile), c.onlyInFile);
    EXPECT_EQ(Joined(change->onlyInTree), c.onlyInTree);
  }
  // Other fields, a served text's flag words and text that is no number are left as they are.
  EXPECT_FALSE(FlagChangeOf({"syntax", "3", "9"}, FlagOwner::kAttribute));
  // The same texts pass in the table above; only the fourth member, utf8, makes the result empty
  // here.
  EXPECT_FALSE(FlagChangeOf({"flags", "1", "2", true}, FlagOwner::kAttribute));
  EXPECT_FALSE(FlagChangeOf({"flags", "yes", "no"}, FlagOwner::kAttribute));
}

}  // namespace
}  // namespace schdiff
