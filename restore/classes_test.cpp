// Class restore's entry points at their edges, where no directory call may be
// made: a context that was never created would make any call fail.
#include "restore/classes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr NdsContext kNeverCreated = 0;

NameList Names(std::initializer_list<const char*> names) {
  NameList list;
  for (const char* name : names) list.Add(name);
  return list;
}

TEST(ClassesTest, EmptyDeferredListWritesNothingAndSucceeds) {
  ASSERT_EQ(gDeferredClasses, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_EQ(RestoreDeferredClasses(kNeverCreated), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ClassesTest, EmptyPrerequisiteListMeansNoneMissingWithoutALookUp) {
  std::int16_t allExist = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(ClassesExist(kNeverCreated, NameList(), &allExist), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(allExist, 1);
}

TEST(ClassesTest, FreeClassListReleasesEveryEntryAndEmptiesTheHead) {
  ClassListEntry* head = nullptr;
  for (const char* name : {"Asset", "Locker"}) {
    ClassRecord* record = NewClassRecord();
    std::strncpy(record->name, name, kNdsMaxNameLength);
    record->superClasses = Names({"Top", "Asset"});
    record->optionalAttrs = Names({"Description"});
    head = new ClassListEntry{.restored = 0, .record = record, .next = head};
  }
  FreeClassList(&head);  // the sanitizer build reports anything left behind
  EXPECT_EQ(head, nullptr);
  FreeClassList(&head);  // an empty list stays empty
  EXPECT_EQ(head, nullptr);
}

// More deferred classes than a 16-bit count holds: the passes and the count
// line must still come (a wrapped count would skip both and report success).
// The context was never created, so the first look-up fails and ends the passes.
TEST(ClassesTest, DeferredListLongerThanA16BitCountStillRunsItsPasses) {
  constexpr int kDeferred = 32768;
  for (int i = 0; i < kDeferred; ++i) {
    ClassRecord* record = NewClassRecord();
    std::snprintf(record->name, sizeof record->name, "Class %d", i);
    record->superClasses = Names({"Top"});
    gDeferredClasses =
        new ClassListEntry{.restored = 0, .record = record, .next = gDeferredClasses};
  }
  testing::internal::CaptureStdout();
  const NdsStatus status = RestoreDeferredClasses(kNeverCreated);
  const std::string console = testing::internal::GetCapturedStdout();
  FreeClassList(&gDeferredClasses);

  EXPECT_EQ(status, kBadContext);
  EXPECT_EQ(console,
            "Restoring NDS Schema classes (pass 2)...\n"
            "NWDSInitBuf() = <-655>\n"
            "32768 NDS Schema classes could not be restored!\n");
}

}  // namespace
