/*
 * Checks that value-initialized records start zeroed with empty lists, and that a name list
 * returns its names unchanged and in order, even after a move.
 */
#include "common/archive_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares raw bytes, padding included, so it suits plain blocks only; a ClassRecord holds
// strings, so its name and info are passed separately.
template <typename T>
bool AllBytesZero(const T& block) {
  static const T zero{};
  return std::memcmp(&block, &zero, sizeof(T)) == 0;
}

// Each const char* from the iterator is copied up to its terminator, so the result outlives the
// list.
std::vector<std::string> Names(const NameList& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

TEST(RecordsTest, NewRecordsAreEmpty) {
  const AttrRecord attr{};
  const ClassRecord cls{};
  EXPECT_TRUE(AllBytesZero(attr));
  EXPECT_TRUE(AllBytesZero(cls.name));
  EXPECT_TRUE(AllBytesZero(cls.info));
  for (const NameList* list : {&cls.superClasses, &cls.containmentClasses, &cls.namingAttrs,
                               &cls.mandatoryAttrs, &cls.optionalAttrs}) {
    EXPECT_TRUE(list->empty());
    EXPECT_EQ(list->begin(), list->end());
  }
}

// Names come back whole and in order, blanks and the longest names included,
// each terminated where it ends.
TEST(NameListTest, KeepsNamesInOrder) {
  const std::vector<std::string> names = {"Top", " Locker Code ", std::string(32, 'N'), "A"};
  NameList list;
  for (const std::string& name : names) list.Add(name);
  EXPECT_EQ(list.size(), names.size());
  EXPECT_FALSE(list.empty());
  EXPECT_EQ(Names(list), names);
  std::size_t lengths = 0;
  for (const char* name : list) lengths += std::strlen(name);
  // The blanks at both ends count: " Locker Code " is 1 + 6 + 1 + 4 + 1 = 13.
  EXPECT_EQ(lengths, 3u + 13u + 32u + 1u);
}

// A moved list takes its names along; the emptied one starts over.
TEST(NameListTest, MovedListTakesItsNames) {
  NameList from;
  from.Add("Site");
  from.Add("Building");
  NameList to = std::move(from);
  EXPECT_EQ(Names(to), (std::vector<std::string>{"Site", "Building"}));
  // Moving copies count_, leaving it at 2 here; assigning a fresh list resets it along with the
  // text.
  from = NameList();
  from.Add("Room");
  EXPECT_EQ(Names(from), std::vector<std::string>{"Room"});
}

}  // namespace
