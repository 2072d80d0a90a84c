// Class restore's entry points at their edges, where no directory call may be
// made: a context that was never created would make any call fail.
#include "restore/classes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr NdsContext kNeverCreated = 0;
constexpr std::uint16_t kCodePage = 437;

NameList Names(std::initializer_list<const char*> names) {
  NameList list;
  for (const char* name : names) list.Add(name);
  return list;
}

// The stages' lines, kept in order as the console would show them.
class KeptLines : public LineSink {
 public:
  void Line(std::string_view text) override { text_.append(text).append("\n"); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A run that reads nothing: these tests hand the stages their lists directly.
struct EmptyRun {
  KeptLines lines;
  RestoreRun run{RunContext{.context = kNeverCreated, .codePage = kCodePage, .lines = &lines}};
};

TEST(ClassesTest, EmptyDeferredListWritesNothingAndSucceeds) {
  EmptyRun empty;
  EXPECT_EQ(RestoreDeferredClasses(empty.run), 0);
  EXPECT_EQ(empty.lines.text(), "");
}

TEST(ClassesTest, EmptyPrerequisiteListMeansNoneMissingWithoutALookUp) {
  bool allExist = false;
  EmptyRun empty;
  EXPECT_EQ(ClassesExist(empty.run, NameList(), &allExist), 0);
  EXPECT_EQ(empty.lines.text(), "");
  EXPECT_TRUE(allExist);
}

// More deferred classes than a 16-bit count holds: the passes and the count
// line must still come (a wrapped count would skip both and report success).
// The context was never created, so the first look-up fails and ends the passes.
TEST(ClassesTest, DeferredListLongerThanA16BitCountStillRunsItsPasses) {
  constexpr int kDeferred = 32768;
  EmptyRun empty;
  RestoreRun& run = empty.run;
  for (int i = 0; i < kDeferred; ++i) {
    DeferredClass entry;
    std::snprintf(entry.record.name, sizeof entry.record.name, "Class %d", i);
    entry.record.superClasses = Names({"Top"});
    run.deferredClasses.push_back(std::move(entry));
  }
  const NdsStatus status = RestoreDeferredClasses(run);
  const std::string& console = empty.lines.text();

  EXPECT_EQ(status, kBadContext);
  EXPECT_EQ(console,
            "Restoring NDS Schema classes (pass 2)...\n"
            "NWDSInitBuf() = <-655>\n"
            "32768 NDS Schema classes could not be restored!\n");
}

// A class this run made already is passed over without a call, and the count
// line counts each class left unmade once, however often the file defines it.
TEST(ClassesTest, ClassMadeAlreadyIsNotMadeAgainAndUnmadeClassesCountOnce) {
  EmptyRun empty;
  RestoreRun& run = empty.run;
  run.madeClasses.insert(run.names.Folded("Shelf"));
  for (const char* name : {"SHELF", "Bin", "bin"}) {
    DeferredClass entry;
    std::strncpy(entry.record.name, name, kNdsMaxNameLength);
    entry.record.superClasses = Names({"Rack"});
    run.deferredClasses.push_back(std::move(entry));
  }
  const NdsStatus status = RestoreDeferredClasses(run);
  const std::string& console = empty.lines.text();

  EXPECT_EQ(status, kBadContext);
  EXPECT_EQ(console,
            "Restoring NDS Schema classes (pass 2)...\n"
            " Skipped  Extended class: <SHELF> (already exists)\n"
            "NWDSInitBuf() = <-655>\n"
            "1 NDS Schema classes could not be restored!\n");
}

}  // namespace
