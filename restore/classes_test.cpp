// Class restore's entry points at their edges, where no directory call may be
// made: a context that was never created would make any call fail.
#include "restore/classes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr NdsContext kNeverCreated = 0;

NameNode* Names(std::initializer_list<const char*> names) {
  NameNode* head = nullptr;
  NameNode** tail = &head;
  for (const char* name : names) {
    *tail = new NameNode{};
    std::strncpy((*tail)->name, name, kNdsMaxNameLength);
    tail = &(*tail)->next;
  }
  return head;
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
  EXPECT_EQ(ClassesExist(kNeverCreated, nullptr, &allExist), 0);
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

}  // namespace
