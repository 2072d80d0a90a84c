#include "common/archive_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_file_for_tests.h"

namespace {

// A class record as "name: list|list|...", each list's names joined by ",".
std::string Shown(const ClassRecord& record) {
  std::string text = std::string(record.name) + ":";
  for (const NameList* list :
       {&record.superClasses, &record.containmentClasses, &record.namingAttrs,
        &record.mandatoryAttrs, &record.optionalAttrs}) {
    std::string names;
    for (const char* name : *list) names += (names.empty() ? "" : ",") + std::string(name);
    text += " " + names + "|";
  }
  return text;
}

constexpr char kArchive[] =
    "[Attributes]\r\n"
    "Locker Code,0,9,0,0,0,\r\n"
    "[Classes]\r\n"
    "Locker,0,0,\r\nTop\r\nOrganization\r\nCN\r\n\r\nLocker Code\r\n"
    "Locker Room,0,0,\r\nLocker\r\n\r\nCN\r\n\r\n\r\n"
    "[EOF]\r\n"
    "[Served definitions]\r\n"
    "objectClasses,Locker,( 1.2.3 NAME 'locker' )\r\n"
    "objectClasses,Locker Room,( 1.2.4 NAME 'lockerRoom' )\r\n"
    "objectClasses,Locker Room,( 1.2.4 NAME 'lockerRoom' )\r\n";

// A block read again from its place is the block read first, and the walk
// goes on where it stood: the served lines keep their own numbers.
TEST(ArchiveWalkTest, ReadsAClassAgainFromItsPlaceAndGoesOnWhereItStood) {
  TextFile file(kArchive);
  ArchiveWalk walk(file.get(), 437);
  ASSERT_EQ(walk.Header(), ReadResult::kRead);
  AttrRecord attr{};
  ASSERT_EQ(walk.NextAttr(&attr), ReadResult::kRead);
  ASSERT_EQ(walk.NextAttr(&attr), ReadResult::kMarker);
  std::vector<ClassPlace> places;
  std::vector<std::string> firstRead;
  for (;;) {
    ClassRecord record{};
    ClassPlace place;
    const ReadResult read = walk.NextClass(&record, &place);
    if (read == ReadResult::kMarker) break;
    ASSERT_EQ(read, ReadResult::kRead) << walk.reader().FailureLine();
    places.push_back(place);
    firstRead.push_back(Shown(record));
  }
  ASSERT_EQ(places.size(), 2u);
  ASSERT_TRUE(walk.ServedSectionFollows());

  std::vector<std::string> taken;
  const NdsStatus status = walk.Served([&](const archive_format::ServedDefinition& served) {
    // Each served line reads its class's block again, the later class first.
    for (std::size_t i = places.size(); i-- > 0;) {
      ClassRecord again{};
      EXPECT_EQ(walk.ClassAt(places[i], &again), ReadResult::kRead);
      EXPECT_EQ(Shown(again), firstRead[i]);
    }
    taken.push_back(served.name + " at line " + std::to_string(walk.reader().lineNumber()));
    return NdsStatus{0};
  });
  EXPECT_EQ(taken, (std::vector<std::string>{"Locker at line 18", "Locker Room at line 19",
                                             "Locker Room at line 20"}));
  // The third served line, taken, is then a second one for its class,
  // refused by its own number.
  EXPECT_EQ(status, kArchiveUnread);
  EXPECT_EQ(walk.reader().FailureLine(),
            " Unable to read data file; line <20>: a second served line for the class "
            "<Locker Room>; the first is line <19>");
}

// A block that reads wrong at its place is refused with the number of its
// own line, and the walk still stands where it stood.
TEST(ArchiveWalkTest, ABlockThatReadsWrongAgainIsRefusedByItsOwnLine) {
  TextFile file("[Attributes]\n[Classes]\nLocker,0,0,\nTop\n\n\n\n\n[EOF]\n");
  ArchiveWalk walk(file.get(), 437);
  ASSERT_EQ(walk.Header(), ReadResult::kRead);
  AttrRecord attr{};
  ASSERT_EQ(walk.NextAttr(&attr), ReadResult::kMarker);
  ClassRecord record{};
  ClassPlace place;
  ASSERT_EQ(walk.NextClass(&record, &place), ReadResult::kRead);
  // The place of the super class line, as if the block began there.
  ClassPlace wrong{.offset = place.offset + 12, .lineBefore = place.lineBefore + 1};
  ClassRecord again{};
  EXPECT_EQ(walk.ClassAt(wrong, &again), ReadResult::kMalformed);
  EXPECT_EQ(walk.reader().FailureLine(),
            " Unable to read data file; line <4>: class line has too few fields");
  EXPECT_EQ(walk.NextClass(&record), ReadResult::kMarker);
  EXPECT_EQ(walk.reader().lineNumber(), 9);
}

}  // namespace
