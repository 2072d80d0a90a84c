// schrest's attribute stage, end to end: what it writes, what it asks the
// client, and what it leaves in the tree, for each kind of attribute line and
// for every failure of its calls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e::restore {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The base tree of these tests with one extension: Locker Code, bounds 1 to 32.
constexpr char kTreeText[] =
    "[Attributes]\n"
    "CN,4,3,1,64,0,\n"
    "Description,4,3,1,1024,0,\n"
    "Locker Code,2,3,1,32,3,2a0304\n"
    "[Classes]\n"
    "Top,4,0,\n"
    "\n\n\n\n\n"
    "[EOF]\n";

// SCHEMA.DAT with one extended attribute the tree lacks, and no classes.
constexpr char kOneMissingAttr[] =
    "[Attributes]\n"
    "Locker Size,2,8,0,-1,3,2a0305\n"
    "[Classes]\n"
    "[EOF]\n";

constexpr char kAttrHeading[] = "Restoring NDS Schema attributes...\n";
constexpr char kClassHeading[] = "Restoring NDS Schema classes (pass 1)...\n";

// The client calls of the stages: those after the rights check and before the
// context is freed.
std::string StageCalls(const std::string& trace) {
  std::string calls;
  bool inStages = false;
  for (const std::string& line : Lines(trace)) {
    if (line.starts_with("NWDSFreeContext ")) break;
    if (inStages) calls += line + "\n";
    if (line.starts_with("NWDSGetEffectiveRights ")) inStages = true;
  }
  return calls;
}

class RestoreAttributesTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeTree(ws_, kTreeText); }

  std::string Show() { return ws_.Ndstree({"show", kTree, "--archive"}); }

  // Runs schrest over the given SCHEMA.DAT and checks the console against the
  // run log: the same stage lines in both, and the exit status.
  RunResult Restore(const std::string& dat, const std::string& expectedStageLines,
                    int exitStatus = 0) {
    ws_.Write("SCHEMA.DAT", DatText(dat));
    RunResult run = RunRestoreClean(ws_, &trace_, exitStatus);
    EXPECT_EQ(ws_.Normalize(run.console), ExpectedConsole(expectedStageLines));
    EXPECT_EQ(ws_.Normalize(ws_.Read("SCHREST.LOG")), ExpectedRunLog(expectedStageLines));
    return run;
  }

  Workspace ws_;
  std::string trace_;
};

TEST_F(RestoreAttributesTest, EachKindOfLineGetsItsLineAndOnlyExtendedOnesAreLookedUp) {
  const std::string before = Show();
  Restore(
      "[Attributes]\n"
      "CN,4,3,1,64,0,\n"
      "Surname,4,3,1,64,0,\n"
      "Locker Code,2,3,1,64,0,\n"
      "Locker Size,2,8,0,-1,3,2a0305\n"
      "[Classes]\n"
      "[EOF]\n",
      std::string(kAttrHeading) +
          " Skipped  Base     attribute: <CN>\n"
          " Skipped  Base     attribute: <Surname>\n"
          " Skipped  Extended attribute: <Locker Code> (already exists)\n"
          " Restored Extended attribute: <Locker Size>\n" +
          kClassHeading);
  EXPECT_EQ(StageCalls(trace_),
            "NWDSAllocBuf size=20971752 buf=#1 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#2 -> 0\n"
            "NWDSInitBuf ctx=1 verb=12 buf=#1 -> 0\n"
            "NWDSPutAttrName ctx=1 buf=#1 name=<Locker Code> -> 0\n"
            "NWDSReadAttrDef ctx=1 info=0 all=0 names=#1 iter=-1>-1 result=#2 -> 0\n"
            "NWDSReleaseBuf buf=#1 -> 0\n"
            "NWDSReleaseBuf buf=#2 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#3 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#4 -> 0\n"
            "NWDSInitBuf ctx=1 verb=12 buf=#3 -> 0\n"
            "NWDSPutAttrName ctx=1 buf=#3 name=<Locker Size> -> 0\n"
            "NWDSReadAttrDef ctx=1 info=0 all=0 names=#3 iter=-1>-1 result=#4 -> -603\n"
            "NWDSDefineAttr ctx=1 name=<Locker Size> -> 0\n"
            "NWDSReleaseBuf buf=#3 -> 0\n"
            "NWDSReleaseBuf buf=#4 -> 0\n");
  // The new definition goes last, with the file's fields; Locker Code keeps
  // the tree's bounds, and the base attribute the tree lacks stays absent.
  std::string expected = before;
  const std::string lockerCode = "Locker Code,2,3,1,32,3,2a0304\n";
  ASSERT_THAT(expected, HasSubstr(lockerCode));
  expected.insert(expected.find(lockerCode) + lockerCode.size(), "Locker Size,2,8,0,-1,3,2a0305\n");
  EXPECT_EQ(Show(), expected);
}

TEST_F(RestoreAttributesTest, EmptySectionWritesOnlyTheHeadingAndMakesNoCall) {
  Restore("[Attributes]\n[Classes]\n[EOF]\n", std::string(kAttrHeading) + kClassHeading);
  EXPECT_EQ(StageCalls(trace_), "");
}

TEST_F(RestoreAttributesTest, ExtendedAttributeWithOtherBoundsIsSkippedAndTreeUnchanged) {
  const std::string before = Show();
  Restore("[Attributes]\nlocker code,2,9,0,4096,0,\n[classes]\n[EOF]\n",
          std::string(kAttrHeading) +
              " Skipped  Extended attribute: <locker code> (already exists)\n" + kClassHeading);
  EXPECT_EQ(CallLines(StageCalls(trace_), {"NWDSDefineAttr"}), std::vector<std::string>{});
  EXPECT_EQ(Show(), before);
}

TEST_F(RestoreAttributesTest, RefusedDefinitionEndsTheRunBeforeAnyClassStage) {
  const std::string before = Show();
  Restore(
      "[Attributes]\n"
      "Bad Syntax,2,99,0,0,0,\n"
      "Locker Size,2,8,0,-1,0,\n"
      "[Classes]\n"
      "Locker,2,0,\n"
      "Top\n"
      "\n\n\n\n"
      "[EOF]\n",
      std::string(" Error on Extended attribute: <Bad Syntax>\n"
                  "NWDSDefineAttr() = <-610>\n") +
          kNothingRestored,
      kExitFailed);
  // Found by the dry run: the run itself asks the tree nothing.
  EXPECT_EQ(StageCalls(trace_), "");
  EXPECT_EQ(Show(), before);
}

// A refused definition after one the tree would take: the dry run stops at
// it, so the first is not defined either.
TEST_F(RestoreAttributesTest, RefusedDefinitionAfterAGoodOneChangesNothing) {
  const std::string before = Show();
  Restore("[Attributes]\nLocker Size,2,8,0,-1,0,\nBad Syntax,2,99,0,0,0,\n[Classes]\n[EOF]\n",
          std::string(" Error on Extended attribute: <Bad Syntax>\n"
                      "NWDSDefineAttr() = <-610>\n") +
              kNothingRestored,
          kExitFailed);
  EXPECT_EQ(StageCalls(trace_), "");
  EXPECT_EQ(Show(), before);
}

TEST_F(RestoreAttributesTest, FileCutInsideTheSectionChangesNothing) {
  const std::string before = Show();
  Restore("[Attributes]\nLocker Size,2,8,0,-1,0,\n",
          std::string(" Unable to read data file; errno = <0>\n") + kNothingRestored,
          kExitFailed);
  EXPECT_EQ(Show(), before);
}

// The header line is dropped whole, whatever its length: no part of a long
// one is taken for an attribute line, though its tail reads like one.
TEST_F(RestoreAttributesTest, LongFirstLineIsDroppedWhole) {
  const std::string header =
      "[attributes]," + std::string(2 * 1024 * 1024, '-') + "Header Tail,2,3,1,32,0,";
  Restore(
      header + "\nLocker Size,2,8,0,-1,3,2a0305\n[Classes]\n[EOF]\n",
      std::string(kAttrHeading) + " Restored Extended attribute: <Locker Size>\n" + kClassHeading);
  EXPECT_THAT(Show(), Not(HasSubstr("Header Tail")));
}

struct MalformedCase {
  const char* line;
  const char* failureLine;
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << "line \"" << c.line << "\""; }

class MalformedAttrLineTest : public RestoreAttributesTest,
                              public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedAttrLineTest, NamesTheLineAndNothingReachesTheTree) {
  const std::string before = Show();
  Restore(std::string("[Attributes]\n") + GetParam().line +
              "\nLocker Size,2,8,0,-1,0,\n[Classes]\n[EOF]\n",
          GetParam().failureLine + ("\n" + std::string(kNothingRestored)), kExitFailed);
  EXPECT_EQ(StageCalls(trace_), "");
  EXPECT_EQ(Show(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedAttrLineTest,
    ::testing::Values(
        MalformedCase{"Locker Size,2,8",
                      " Unable to read data file; line <2>: attribute line has too few fields"},
        MalformedCase{"Locker Size Of The East Wing Store,2,8,0,-1,0,",
                      " Unable to read data file; line <2>: name longer than 32 characters"},
        MalformedCase{"Locker Size,2,8,0,-1,3,2a03",
                      " Unable to read data file; line <2>: schema identifier needs 6 hex digits"},
        MalformedCase{"",
                      " Unable to read data file; line <2>: empty line where a definition "
                      "was expected"}));

// Names are printed as they stand, never taken as a format.
TEST_F(RestoreAttributesTest, NamesHoldingFormatDirectivesPrintAsTheyStand) {
  Restore(
      "[Attributes]\n"
      "Base %s%n,4,3,1,64,0,\n"
      "Code %s %d,2,3,1,32,0,\n"
      "[Classes]\n"
      "[EOF]\n",
      std::string(kAttrHeading) +
          " Skipped  Base     attribute: <Base %s%n>\n"
          " Restored Extended attribute: <Code %s %d>\n" +
          kClassHeading);
  EXPECT_THAT(Show(), HasSubstr("Code %s %d,2,3,1,32,0,\n"));
}

// The attribute lines of a run's console that name extended attributes.
std::vector<std::string> ExtendedAttrLines(const std::string& console) {
  std::vector<std::string> picked;
  for (const std::string& line : Lines(console)) {
    if (line.find(" Extended attribute: ") != std::string::npos) picked.push_back(line);
  }
  return picked;
}

int CountLinesStartingWith(const std::string& text, const std::string& start) {
  int count = 0;
  for (const std::string& line : Lines(text)) count += line.starts_with(start) ? 1 : 0;
  return count;
}

// An archive of the sample tree restored into a base-only tree defines exactly
// the extended attributes, with the archived fields; a second run skips them.
TEST(RestoreSampleTreeAttributes, DefinesExactlyTheExtensionsThenSkipsThemAll) {
  Workspace ws;
  ws.CreateTree("sample.db", {"base.sch", "sample-extensions.sch"});
  ExpectCleanExit(ws.Run("scharch", "sample.db"));
  ws.CreateTree(kTree);
  const std::string archive = ws.Read("SCHEMA.DAT");
  // Every line before the classes marker but the header and the three extensions.
  const int baseAttrs =
      CountLinesStartingWith(archive.substr(0, archive.find("[Classes]")), "") - 4;
  ASSERT_GT(baseAttrs, 0);

  std::string trace;
  const RunResult first = RunRestoreClean(ws, &trace);
  EXPECT_EQ(ExtendedAttrLines(first.console),
            (std::vector<std::string>{" Restored Extended attribute: <Locker Code>",
                                      " Restored Extended attribute: <Asset Tag>",
                                      " Restored Extended attribute: <Site Code>"}));
  EXPECT_EQ(CountLinesStartingWith(first.console, " Skipped  Base     attribute: <"), baseAttrs);
  // Only the extended attributes were looked up.
  EXPECT_EQ(CallLines(trace, {"NWDSPutAttrName"}).size(), 3u);
  const std::string shown = ws.Ndstree({"show", kTree, "--archive"});
  for (const char* line : {"Locker Code,35,3,1,32,3,2a0304\n", "Asset Tag,33,4,1,24,4,2a030405\n",
                           "Site Code,1,5,1,8,0,\n"}) {
    EXPECT_THAT(shown, HasSubstr(line));
  }

  const RunResult second = RunRestoreClean(ws, &trace);
  EXPECT_EQ(
      ExtendedAttrLines(second.console),
      (std::vector<std::string>{" Skipped  Extended attribute: <Locker Code> (already exists)",
                                " Skipped  Extended attribute: <Asset Tag> (already exists)",
                                " Skipped  Extended attribute: <Site Code> (already exists)"}));
  EXPECT_EQ(CallLines(trace, {"NWDSDefineAttr"}), std::vector<std::string>{});
}

// One failure of a call of the stage, through the fault plan.
struct FaultCase {
  const char* call;
  const char* occurrence;
  const char* status;
  const char* stageLines;  // after the heading
  bool defined;            // whether Locker Size reaches the tree
  int faultsFired;         // trace lines that the fault plan made
  int exitStatus;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.call << " " << c.occurrence; }

class AttrFaultTest : public RestoreAttributesTest,
                      public ::testing::WithParamInterface<FaultCase> {};

TEST_P(AttrFaultTest, FailureIsReportedUnderItsCallAndEveryBufferIsReleased) {
  const FaultCase& c = GetParam();
  ws_.Ndstree({"fault", kTree, c.call, c.occurrence, c.status});
  Restore(kOneMissingAttr, std::string(kAttrHeading) + c.stageLines, c.exitStatus);
  // RunRestoreClean has checked that the trace leaves nothing live.
  int fired = 0;
  for (const std::string& line : Lines(trace_)) fired += line.ends_with(" FAULT") ? 1 : 0;
  EXPECT_EQ(fired, c.faultsFired);
  if (c.defined) {
    EXPECT_THAT(Show(), HasSubstr("Locker Size,2,8,0,-1,3,2a0305\n"));
  } else {
    EXPECT_THAT(Show(), Not(HasSubstr("Locker Size")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, AttrFaultTest,
    ::testing::Values(
        FaultCase{"NWDSAllocBuf", "1", "-601", "NWDSAllocBuf() = <-601>\n", false, 1, kExitFailed},
        FaultCase{"NWDSAllocBuf", "2", "-601", "NWDSAllocBuf() = <-601>\n", false, 1, kExitFailed},
        FaultCase{"NWDSInitBuf", "1", "-650", "NWDSInitBuf() = <-650>\n", false, 1, kExitFailed},
        FaultCase{"NWDSPutAttrName", "1", "-649", "NWDSPutAttrName() = <-649>\n", false, 1,
                  kExitFailed},
        FaultCase{"NWDSReadAttrDef", "1", "-661", "NWDSReadAttrDef() = <-661>\n", false, 1,
                  kExitFailed},
        FaultCase{"NWDSDefineAttr", "1", "-672",
                  " Error on Extended attribute: <Locker Size>\n"
                  "NWDSDefineAttr() = <-672>\n",
                  false, 1, kExitFailed},
        // A names-only read of one name leaves the handle at -1: no close is
        // made, so a planned close failure never fires and changes nothing.
        FaultCase{"NWDSCloseIteration", "1+", "-656",
                  " Restored Extended attribute: <Locker Size>\n"
                  "Restoring NDS Schema classes (pass 1)...\n",
                  true, 0, 0}));

}  // namespace
}  // namespace e2e::restore
