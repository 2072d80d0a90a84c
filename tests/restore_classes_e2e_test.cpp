// schrest's class restore, end to end: the first pass, the deferred passes,
// what reaches the tree, and every failure of the stage.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e {
namespace {

using restore::BaseTreeWith;
using restore::CallLines;
using restore::ExpectedConsole;
using restore::ExpectedRunLog;
using restore::kBaseTreeText;
using restore::kTree;
using restore::LookedUpClasses;
using restore::MakeTree;
using restore::MaxBuffersHeld;
using restore::RunRestoreClean;

// This heading alone is the whole expected output of the attribute stage when the archive's
// [Attributes] section is empty. The constants here are character arrays, so a test wraps the
// first operand in std::string before adding; two arrays cannot be joined with +.
constexpr char kAttributesNone[] = "Restoring NDS Schema attributes...\n";
// The pass 1 heading is written even when the archive defines no class that needs restoring, so an
// expectation for a run that reaches the class stage carries it.
constexpr char kPass1[] = "Restoring NDS Schema classes (pass 1)...\n";

// The overview's restore: one class whose super class comes later in the file.
constexpr char kLockerArchive[] =
    "[Attributes]\n"
    "CN,4,3,1,64,0,\n"
    "Locker Code,2,3,1,32,3,2a0304\n"
    "[Classes]\n"
    "Equipment Locker,2,0,\n"
    "Asset\n"
    "Organization\n"
    "CN\n"
    "CN\n"
    "Locker Code\n"
    "Asset,2,0,\n"
    "Top\n"
    "Organization\n"
    "CN\n"
    "CN\n"
    "Description\n"
    "[EOF]\n";

// Follows one deferral from archive to tree. Pass 1 reads Equipment Locker while Asset is still
// undefined and puts it aside, then defines Asset. Pass 2 finds Asset in the tree and defines the
// waiting class. Console, log, look-up order, buffer use and the stored definition are each
// checked, because matching output alone would not prove the calls behind it.
TEST(RestoreClassesE2e, SuperClassLaterInTheFileIsDeferredThenRestoredInPassTwo) {
  Workspace ws;
  MakeTree(ws, kBaseTreeText);
  ws.Write("SCHEMA.DAT", DatText(kLockerArchive));
  std::string trace;
  RunResult run = RunRestoreClean(ws, &trace);

  // One deferred class gives one later pass. Pass 2 leaves nothing waiting, so neither a pass 3
  // heading nor a count line follows, and without a base class in the archive the
  // optional-attribute heading is absent too.
  const std::string stage =
      "Restoring NDS Schema attributes...\n"
      " Skipped  Base     attribute: <CN>\n"
      " Restored Extended attribute: <Locker Code>\n"
      "Restoring NDS Schema classes (pass 1)...\n"
      " Deferred Extended class: <Equipment Locker> (prerequisite class(es) missing)\n"
      " Restored Extended class: <Asset>\n"
      "Restoring NDS Schema classes (pass 2)...\n"
      " Restored Extended class: <Equipment Locker>\n";
  // The same stage lines must reach both the screen and the log. Each has its own helper to build
  // the full expected text, so a line written to just one of them fails here.
  EXPECT_EQ(ws.Normalize(run.console), ExpectedConsole(stage));
  EXPECT_EQ(ws.Normalize(ws.Read("SCHREST.LOG")), ExpectedRunLog(stage));
  // The class itself, then its super and containment classes (the second test
  // runs although the first found Asset missing); later passes test only the
  // prerequisites.
  EXPECT_EQ(LookedUpClasses(trace),
            (std::vector<std::string>{"Equipment Locker", "Asset", "Organization", "Asset", "Top",
                                      "Organization", "Asset", "Organization"}));
  // The first pass holds its look-up's two buffers over the prerequisite look-ups.
  EXPECT_EQ(MaxBuffersHeld(trace), 4);
  // The tree is read back in archive form, so the class can be compared with the text it was
  // restored from. The search string is one unbroken block, which makes a lost item, a list out of
  // order or a dropped line fail the test.
  const std::string show = ws.Ndstree({"show", kTree, "--archive"});
  EXPECT_NE(show.find("Equipment Locker,2,0,\nAsset\nOrganization\nCN\nCN\nLocker Code\n"),
            std::string::npos)
      << show;
}

struct PassCase {
  const char* label;
  const char* classes;                // the archive's classes section, between the markers
  const char* stage;                  // the lines of both class stages
  std::vector<std::string> lookedUp;  // class names looked up, in call order
  int exitStatus = 0;                 // 3 when classes were left uncreated
};
// Test names and failure messages show the case by its label.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.label; }

class RestoreClassesPassesE2e : public ::testing::TestWithParam<PassCase> {};

TEST_P(RestoreClassesPassesE2e, WritesEveryPassAsTheDeferredListDictates) {
  Workspace ws;
  MakeTree(ws, kBaseTreeText);
  ws.Write("SCHEMA.DAT",
           DatText(std::string("[Attributes]\n[Classes]\n") + GetParam().classes + "[EOF]\n"));
  std::string trace;
  RunResult run = RunRestoreClean(ws, &trace, GetParam().exitStatus);
  const std::string stage = std::string(kAttributesNone) + GetParam().stage;
  EXPECT_EQ(ws.Normalize(run.console), ExpectedConsole(stage));
  EXPECT_EQ(ws.Normalize(ws.Read("SCHREST.LOG")), ExpectedRunLog(stage));
  EXPECT_EQ(LookedUpClasses(trace), GetParam().lookedUp);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreClassesPassesE2e,
    ::testing::Values(
        PassCase{"ChainZYX",
                 "Z,2,0,\nY\n\nCN\n\n\n"
                 "Y,2,0,\nX\n\nCN\n\n\n"
                 "X,2,0,\nTop\n\nCN\n\n\n",
                 "Restoring NDS Schema classes (pass 1)...\n"
                 " Deferred Extended class: <Z> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <Y> (prerequisite class(es) missing)\n"
                 " Restored Extended class: <X>\n"
                 "Restoring NDS Schema classes (pass 2)...\n"
                 " Deferred Extended class: <Z> (prerequisite class(es) missing)\n"
                 " Restored Extended class: <Y>\n"
                 "Restoring NDS Schema classes (pass 3)...\n"
                 " Restored Extended class: <Z>\n",
                 {"Z", "Y", "Y", "X", "X", "Top", "Y", "X", "Y"}},
        // A class the file defines twice, both deferred: the run makes it once,
        // passes over the second (its name in another letter case), and goes
        // on to the class that needs it; the count line counts Ghost alone.
        PassCase{"ClassDefinedTwiceBothDeferred",
                 "Bin,2,0,\nRack\n\nCN\n\n\n"
                 "BIN,2,0,\nRack\n\nCN\n\n\n"
                 "Shelf,2,0,\nBin\n\nCN\n\n\n"
                 "Rack,2,0,\nTop\n\nCN\n\n\n"
                 "Ghost,2,0,\nNowhere\n\nCN\n\n\n",
                 "Restoring NDS Schema classes (pass 1)...\n"
                 " Deferred Extended class: <Bin> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <BIN> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <Shelf> (prerequisite class(es) missing)\n"
                 " Restored Extended class: <Rack>\n"
                 " Deferred Extended class: <Ghost> (prerequisite class(es) missing)\n"
                 "Restoring NDS Schema classes (pass 2)...\n"
                 " Restored Extended class: <Bin>\n"
                 " Skipped  Extended class: <BIN> (already exists)\n"
                 " Restored Extended class: <Shelf>\n"
                 " Deferred Extended class: <Ghost> (prerequisite class(es) missing)\n"
                 "Restoring NDS Schema classes (pass 3)...\n"
                 " Deferred Extended class: <Ghost> (prerequisite class(es) missing)\n"
                 "Restoring NDS Schema classes (pass 4)...\n"
                 " Deferred Extended class: <Ghost> (prerequisite class(es) missing)\n"
                 "Restoring NDS Schema classes (pass 5)...\n"
                 " Deferred Extended class: <Ghost> (prerequisite class(es) missing)\n"
                 "1 NDS Schema classes could not be restored!\n",
                 {"Bin", "Rack", "BIN", "Rack", "Shelf", "Bin", "Rack", "Top", "Ghost", "Nowhere",
                  "Rack", "Bin", "Nowhere", "Nowhere", "Nowhere", "Nowhere"},
                 kExitClassesUncreated},
        // A deferred class that a later block of the same pass defines: the
        // later pass does not define it again.
        PassCase{"DeferredClassMadeLaterInPassOne",
                 "Crate,2,0,\nPallet\n\nCN\n\n\n"
                 "Pallet,2,0,\nTop\n\nCN\n\n\n"
                 "crate,2,0,\nTop\n\nCN\n\n\n",
                 "Restoring NDS Schema classes (pass 1)...\n"
                 " Deferred Extended class: <Crate> (prerequisite class(es) missing)\n"
                 " Restored Extended class: <Pallet>\n"
                 " Restored Extended class: <crate>\n"
                 "Restoring NDS Schema classes (pass 2)...\n"
                 " Skipped  Extended class: <Crate> (already exists)\n",
                 {"Crate", "Pallet", "Pallet", "Top", "crate", "Top"}},
        // Every later pass runs although none defines anything; the
        // optional-attribute stage still runs after the count line.
        PassCase{"NeverRestorable",
                 "Left,2,0,\nRight\n\nCN\n\n\n"
                 "Right,2,0,\nLeft\n\nCN\n\n\n"
                 "Stray,2,0,\nTop\nNowhere\nCN\n\n\n"
                 "Organization,4,0,\nTop\nTop\nCN\nCN\nDescription,Telephone\n",
                 "Restoring NDS Schema classes (pass 1)...\n"
                 " Deferred Extended class: <Left> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <Right> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <Stray> (prerequisite class(es) missing)\n"
                 " Skipped  Base     class: <Organization>\n"
                 "Restoring NDS Schema classes (pass 2)...\n"
                 " Deferred Extended class: <Left> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <Right> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <Stray> (prerequisite class(es) missing)\n"
                 "Restoring NDS Schema classes (pass 3)...\n"
                 " Deferred Extended class: <Left> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <Right> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <Stray> (prerequisite class(es) missing)\n"
                 "Restoring NDS Schema classes (pass 4)...\n"
                 " Deferred Extended class: <Left> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <Right> (prerequisite class(es) missing)\n"
                 " Deferred Extended class: <Stray> (prerequisite class(es) missing)\n"
                 "3 NDS Schema classes could not be restored!\n"
                 "Restoring non-base optional attributes to base NDS Schema classes...\n"
                 " Restored optional attribute: <Telephone> to Base class: <Organization>\n",
                 {"Left",    "Right", "Right", "Left",    "Stray",   "Top",         "Nowhere",
                  "Right",   "Left",  "Top",   "Nowhere", "Right",   "Left",        "Top",
                  "Nowhere", "Right", "Left",  "Top",     "Nowhere", "Organization"},
                 kExitClassesUncreated},
        // A class defined earlier in the same pass counts as existing.
        PassCase{"PrerequisiteEarlierInFile",
                 "Asset,2,0,\nTop\nOrganization\nCN\nCN\n\n"
                 "Locker,2,0,\nAsset\nAsset\nCN\n\n\n",
                 "Restoring NDS Schema classes (pass 1)...\n"
                 " Restored Extended class: <Asset>\n"
                 " Restored Extended class: <Locker>\n",
                 {"Asset", "Top", "Organization", "Locker", "Asset", "Asset"}},
        // Base classes give their line whatever their lists hold and whether
        // or not the tree has them, and cost no call; with empty optional
        // lists the last stage has nothing to read.
        PassCase{"BaseClassesOnly",
                 "Person,4,0,\nNowhere\n\n\n\n\n"
                 "Unknown Base,4,0,\n\n\n\n\n\n",
                 "Restoring NDS Schema classes (pass 1)...\n"
                 " Skipped  Base     class: <Person>\n"
                 " Skipped  Base     class: <Unknown Base>\n"
                 "Restoring non-base optional attributes to base NDS Schema classes...\n",
                 {}}),
    [](const auto& info) { return std::string(info.param.label); });

// The existence check comes before the prerequisite check. With the order reversed, the missing
// super class Nowhere would defer this class, and it would end in the count of classes not
// restored instead of being skipped.
TEST(RestoreClassesE2e, ClassTheTreeHasIsSkippedWithoutPrerequisiteLookUp) {
  Workspace ws;
  MakeTree(ws, BaseTreeWith("Asset,2,0,\nTop\nOrganization\nCN\nCN\n\n"));
  // The file's definition differs from the tree's and names a missing super
  // class: only the name is compared.
  ws.Write("SCHEMA.DAT",
           DatText("[Attributes]\n[Classes]\nasset,2,0,\nNowhere\n\nCN\n\nDescription\n[EOF]\n"));
  // The archive spells the name "asset" and the tree "Asset", so the case also shows that letter
  // case does not make a different class. The output keeps the archive's spelling.
  std::string trace;
  RunResult run = RunRestoreClean(ws, &trace);
  const std::string stage = std::string(kAttributesNone) + kPass1 +
                            " Skipped  Extended class: <asset> (already exists)\n";
  EXPECT_EQ(ws.Normalize(run.console), ExpectedConsole(stage));
  // A single look-up shows that Nowhere was never tested.
  EXPECT_EQ(LookedUpClasses(trace), std::vector<std::string>{"asset"});
  // The differing definition must not be sent: without a define call the tree's own version of the
  // class stays in force.
  EXPECT_EQ(CallLines(trace, {"NWDSDefineClass"}), std::vector<std::string>{});
}

// A class definition buffer has no labels for its lists; a group's meaning comes from its position
// alone. Each of the five lists must therefore open a group, even when empty, or later items would
// land in the wrong list. Here the super, containment and mandatory lists are empty.
TEST(RestoreClassesE2e, ItemsReachTheTreeInFileOrderWithAnEmptyGroupPerEmptyList) {
  Workspace ws;
  MakeTree(ws, kBaseTreeText);
  // No super or containment class: defined at once, with no prerequisite look-up.
  ws.Write("SCHEMA.DAT", DatText("[Attributes]\n[Classes]\n"
                                 "Locker Bank,2,2,0a0b\n\n\nSurname,CN\n\nTelephone,Description\n"
                                 "[EOF]\n"));
  std::string trace;
  RunResult run = RunRestoreClean(ws, &trace);
  const std::string stage =
      std::string(kAttributesNone) + kPass1 + " Restored Extended class: <Locker Bank>\n";
  EXPECT_EQ(ws.Normalize(run.console), ExpectedConsole(stage));
  EXPECT_EQ(LookedUpClasses(trace), std::vector<std::string>{"Locker Bank"});
  // Buffer #1 belongs to the look-up of Locker Bank itself and #3 to the definition. Five groups
  // are opened and four items put: groups one and two stay empty, Surname and CN go into the
  // third, the fourth stays empty, and Telephone and Description go into the fifth. The names are
  // not sorted, so Surname stays before CN.
  EXPECT_EQ(CallLines(trace,
                      {"NWDSInitBuf", "NWDSBeginClassItem", "NWDSPutClassItem", "NWDSDefineClass"}),
            (std::vector<std::string>{
                "NWDSInitBuf ctx=1 verb=15 buf=#1 -> 0",
                "NWDSInitBuf ctx=1 verb=14 buf=#3 -> 0",
                "NWDSBeginClassItem ctx=1 buf=#3 -> 0",
                "NWDSBeginClassItem ctx=1 buf=#3 -> 0",
                "NWDSBeginClassItem ctx=1 buf=#3 -> 0",
                "NWDSPutClassItem ctx=1 buf=#3 name=<Surname> -> 0",
                "NWDSPutClassItem ctx=1 buf=#3 name=<CN> -> 0",
                "NWDSBeginClassItem ctx=1 buf=#3 -> 0",
                "NWDSBeginClassItem ctx=1 buf=#3 -> 0",
                "NWDSPutClassItem ctx=1 buf=#3 name=<Telephone> -> 0",
                "NWDSPutClassItem ctx=1 buf=#3 name=<Description> -> 0",
                "NWDSDefineClass ctx=1 name=<Locker Bank> buf=#3 -> 0",
            }));
  // The call list shows what was sent, and this shows what was kept: item order and the header's
  // values must survive the way into the tree and back out.
  const std::string show = ws.Ndstree({"show", kTree, "--archive"});
  EXPECT_NE(show.find("Locker Bank,2,2,0a0b\n\n\nSurname,CN\n\nTelephone,Description\n"),
            std::string::npos)
      << show;
}

// One way for the data file to end too early. The cases share one expected output, so a case needs
// just its label and the text that ends the file.
struct CutCase {
  const char* label;
  const char* tail;  // what follows the one whole class block
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.label; }

class RestoreClassesCutFileE2e : public ::testing::TestWithParam<CutCase> {};

TEST_P(RestoreClassesCutFileE2e, NamesTheReadFailureAndChangesNothing) {
  Workspace ws;
  MakeTree(ws, kBaseTreeText);
  const std::string before = ws.Ndstree({"show", kTree, "--archive"});
  ws.Write("SCHEMA.DAT", DatText(std::string("[Attributes]\n[Classes]\n"
                                             "Asset,2,0,\nTop\nOrganization\nCN\nCN\n\n"
                                             "Pending,2,0,\nNowhere\n\nCN\n\n\n"
                                             "Person,4,0,\nTop\n\n\n\nTelephone\n") +
                                 GetParam().tail));
  std::string trace;
  RunResult run = RunRestoreClean(ws, &trace, kExitFailed);
  // The dry run meets the cut before any change: Asset, which it would make, is not made.
  const std::string stage =
      std::string(" Unable to read data file; errno = <0>\n") + restore::kNothingRestored;
  EXPECT_EQ(ws.Normalize(run.console), ExpectedConsole(stage));
  EXPECT_EQ(ws.Normalize(ws.Read("SCHREST.LOG")), ExpectedRunLog(stage));
  EXPECT_EQ(ws.Ndstree({"show", kTree, "--archive"}), before);
}

// The first file ends cleanly between blocks but without its marker, and that still counts as a
// failure. The other two stop after the header and two of the five lists, once with both filled
// and once with the second empty. Cut Short gets no line of its own in either, so a partial block
// is not reported as a class.
INSTANTIATE_TEST_SUITE_P(Cases, RestoreClassesCutFileE2e,
                         ::testing::Values(CutCase{"NoEofMarker", ""},
                                           CutCase{"InsideABlock", "Cut Short,2,0,\nAsset\nOrg\n"},
                                           CutCase{"AfterItemLines", "Cut Short,2,0,\nAsset\n\n"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The archive of the failure table. The calls it costs, in order:
// pass 1, Equipment Locker: AllocBuf 1-2, InitBuf 1, PutClassName 1, ReadClassDef 1 (-604);
//   super Asset: AllocBuf 3-4, InitBuf 2, PutClassName 2, ReadClassDef 2 (-604);
//   containment Organization: AllocBuf 5-6, InitBuf 3, PutClassName 3, ReadClassDef 3; deferred.
// pass 1, Asset: AllocBuf 7-8, InitBuf 4, PutClassName 4, ReadClassDef 4 (-604);
//   Top: AllocBuf 9-10, ReadClassDef 5; Organization: AllocBuf 11-12, ReadClassDef 6;
//   definition: AllocBuf 13, InitBuf 7, BeginClassItem 1-5, PutClassItem 1-5, DefineClass 1.
// pass 2, Equipment Locker: AllocBuf 14-17, ReadClassDef 7-8; definition: AllocBuf 18,
//   InitBuf 10, BeginClassItem 6-10 (10 opens the empty optional group), DefineClass 2.
constexpr char kFaultArchive[] =
    "[Attributes]\n"
    "[Classes]\n"
    "Equipment Locker,2,0,\nAsset\nOrganization\nCN\nCN\n\n"
    "Asset,2,0,\nTop\nOrganization\nCN\nCN\nDescription\n"
    "[EOF]\n";

// This and the next three are the pieces from which the failure table builds its expected text, in
// the order the run prints them: the deferral, Asset's restore, the pass 2 heading and the count
// line.
constexpr char kLockerDeferred[] =
    " Deferred Extended class: <Equipment Locker> (prerequisite class(es) missing)\n";
constexpr char kAssetRestored[] = " Restored Extended class: <Asset>\n";
constexpr char kPass2[] = "Restoring NDS Schema classes (pass 2)...\n";
// Expected after a failure in pass 2, where Equipment Locker is still waiting, but not after one
// in pass 1, because the later passes never start then.
constexpr char kOneLeft[] = "1 NDS Schema classes could not be restored!\n";

// One planned failure and the output it must leave. The first three fields are text because they
// go unchanged to the ndstree command line; the test converts the occurrence to a number where it
// needs to index the trace.
struct FaultCase {
  const char* call;
  // Counts from 1, over the calls of that one name, as in the list above the archive. A change to
  // the archive or to the order of calls moves these numbers.
  const char* occurrence;
  const char* status;
  // Does not include the pass 1 heading, which the test adds. It is a std::string because most
  // cases join several pieces.
  std::string stage;  // the class stages' lines after the pass 1 heading
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.call << " #" << c.occurrence; }

// Builds the line the run prints for a failed call: Failed("NWDSInitBuf", "-650") gives
// "NWDSInitBuf() = <-650>" and a line break.
std::string Failed(const char* call, const char* status) {
  return std::string(call) + "() = <" + status + ">\n";
}

class RestoreClassesFaultE2e : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RestoreClassesFaultE2e, ReportsTheFailedCallStopsAndReleasesEverything) {
  const FaultCase& fault = GetParam();
  Workspace ws;
  MakeTree(ws, kBaseTreeText);
  ws.Ndstree({"fault", kTree, fault.call, fault.occurrence, fault.status});
  ws.Write("SCHEMA.DAT", DatText(kFaultArchive));
  std::string trace;
  RunResult run = RunRestoreClean(ws, &trace, kExitFailed);  // every row stops the run
  const std::string stage = std::string(kAttributesNone) + kPass1 + fault.stage;
  EXPECT_EQ(ws.Normalize(run.console), ExpectedConsole(stage));
  EXPECT_EQ(ws.Normalize(ws.Read("SCHREST.LOG")), ExpectedRunLog(stage));
  const std::vector<std::string> calls = CallLines(trace, {fault.call});
  const int occurrence = std::stoi(fault.occurrence);
  ASSERT_GE(calls.size(), static_cast<std::size_t>(occurrence));
  EXPECT_TRUE(calls[occurrence - 1].ends_with(std::string(" -> ") + fault.status + " FAULT"))
      << calls[occurrence - 1];
  // The planned failure is the last call of its kind: nothing goes on after it.
  EXPECT_EQ(calls.size(), static_cast<std::size_t>(occurrence));
}

// A std::string copy, so that cases can add further pieces to it with +.
const std::string kLockerWaiting = std::string(kLockerDeferred);
// Everything printed before pass 2 does its work. It is built from the string above, so it must
// stay below it: objects in one source file are initialized in the order they are defined.
const std::string kPass1Done = kLockerWaiting + kAssetRestored + kPass2;

// The rows place failures in the class's own look-up, a prerequisite's look-up and the definition,
// in both passes. Allocation 1 fails with nothing held, 2 with one buffer to release, 3 with the
// outer look-up's two. Allocation 13 comes after Equipment Locker was deferred, so that line
// precedes the failure. NWDSBeginClassItem 10 is the fifth group of the second class. Only a
// failed NWDSDefineClass also names the class, on a line before the call's own. Test names join
// call and occurrence, so that pair must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Rows, RestoreClassesFaultE2e,
    ::testing::Values(
        FaultCase{"NWDSAllocBuf", "1", "-649", Failed("NWDSAllocBuf", "-649")},
        FaultCase{"NWDSAllocBuf", "2", "-649", Failed("NWDSAllocBuf", "-649")},
        FaultCase{"NWDSAllocBuf", "3", "-649", Failed("NWDSAllocBuf", "-649")},
        FaultCase{"NWDSAllocBuf", "13", "-649", kLockerWaiting + Failed("NWDSAllocBuf", "-649")},
        FaultCase{"NWDSAllocBuf", "18", "-649",
                  kPass1Done + Failed("NWDSAllocBuf", "-649") + kOneLeft},
        FaultCase{"NWDSInitBuf", "1", "-650", Failed("NWDSInitBuf", "-650")},
        FaultCase{"NWDSInitBuf", "3", "-650", Failed("NWDSInitBuf", "-650")},
        FaultCase{"NWDSInitBuf", "7", "-650", kLockerWaiting + Failed("NWDSInitBuf", "-650")},
        FaultCase{"NWDSPutClassName", "1", "-347", Failed("NWDSPutClassName", "-347")},
        FaultCase{"NWDSPutClassName", "2", "-658", Failed("NWDSPutClassName", "-658")},
        FaultCase{"NWDSReadClassDef", "1", "-661", Failed("NWDSReadClassDef", "-661")},
        FaultCase{"NWDSReadClassDef", "3", "-661", Failed("NWDSReadClassDef", "-661")},
        FaultCase{"NWDSReadClassDef", "7", "-661",
                  kPass1Done + Failed("NWDSReadClassDef", "-661") + kOneLeft},
        FaultCase{"NWDSBeginClassItem", "1", "-649",
                  kLockerWaiting + Failed("NWDSBeginClassItem", "-649")},
        FaultCase{"NWDSBeginClassItem", "10", "-649",
                  kPass1Done + Failed("NWDSBeginClassItem", "-649") + kOneLeft},
        FaultCase{"NWDSPutClassItem", "5", "-649",
                  kLockerWaiting + Failed("NWDSPutClassItem", "-649")},
        FaultCase{"NWDSDefineClass", "1", "-672",
                  kLockerWaiting + " Error on Extended class: <Asset>\n" +
                      Failed("NWDSDefineClass", "-672")},
        FaultCase{"NWDSDefineClass", "2", "-612",
                  kPass1Done + " Error on Extended class: <Equipment Locker>\n" +
                      Failed("NWDSDefineClass", "-612") + kOneLeft}),
    [](const auto& info) { return std::string(info.param.call) + "_" + info.param.occurrence; });

}  // namespace
}  // namespace e2e
