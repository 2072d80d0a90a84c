#include "restore/records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

NameNode* MakeList(int count) {
  NameNode* head = nullptr;
  for (int i = 0; i < count; ++i) {
    NameNode* node = new NameNode{};
    std::snprintf(node->name, sizeof node->name, "N%d", i);
    node->next = head;
    head = node;
  }
  return head;
}

template <typename T>
bool AllBytesZero(const T* record) {
  static const T zero{};
  return std::memcmp(record, &zero, sizeof(T)) == 0;
}

TEST(RecordsTest, NewRecordsAreZeroed) {
  AttrRecord* attr = NewAttrRecord();
  ClassRecord* cls = NewClassRecord();
  EXPECT_TRUE(AllBytesZero(attr));
  EXPECT_TRUE(AllBytesZero(cls));
  EXPECT_EQ(cls->superClasses, nullptr);
  EXPECT_EQ(cls->optionalAttrs, nullptr);
  FreeAttrRecord(attr);
  FreeClassRecord(cls);
}

// Records and nodes whose memory was used and freed before come back zeroed,
// so a reused slot never carries an earlier name or list into a new record.
TEST(RecordsTest, RecordsMadeAfterOthersWereFreedAreZeroed) {
  for (int round = 0; round < 3; ++round) {
    ClassRecord* cls = NewClassRecord();
    EXPECT_TRUE(AllBytesZero(cls)) << "round " << round;
    std::memset(cls->name, 'X', kNdsMaxNameLength);
    cls->info.flags = 0xFFFFFFFFu;
    cls->superClasses = MakeList(4);
    cls->optionalAttrs = MakeList(7);
    FreeClassRecord(cls);
    NameNode* node = new NameNode{};
    EXPECT_TRUE(AllBytesZero(node)) << "round " << round;
    FreeNameList(node);
  }
}

// Every node of all five lists goes with the record; the leak checker of the
// sanitizer build fails this test if one stays behind.
TEST(RecordsTest, FreeClassRecordReleasesEveryList) {
  ClassRecord* cls = NewClassRecord();
  cls->superClasses = MakeList(1);
  cls->containmentClasses = MakeList(2);
  cls->namingAttrs = MakeList(3);
  cls->mandatoryAttrs = MakeList(4);
  cls->optionalAttrs = MakeList(5);
  FreeClassRecord(cls);
  FreeNameList(MakeList(3));
}

TEST(RecordsTest, FreeOfNullDoesNothing) {
  FreeAttrRecord(nullptr);
  FreeClassRecord(nullptr);
  FreeNameList(nullptr);
  SUCCEED();
}

}  // namespace
