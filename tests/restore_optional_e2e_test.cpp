// schrest's last stage, end to end: optional attributes that the file lists
// for base classes and the tree's definitions lack.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e {
namespace {

using restore::BracketArg;
using restore::CallLines;
using restore::ExpectedConsole;
using restore::ExpectedRunLog;
using restore::kTree;
using restore::Lines;
using restore::LookedUpClasses;
using restore::MakeTree;
using restore::RunRestoreClean;

// "\x8E" is a capital A with diaeresis in code pages 437 and 850, "\x84" the small one.
constexpr char kOptionalTreeText[] =
    "[Attributes]\n"
    "CN,4,3,1,64,0,\n"
    "Description,4,3,1,1024,0,\n"
    "Telephone,4,3,1,32,0,\n"
    "Locker Code,2,3,1,32,0,\n"
    "P,2,3,1,32,0,\n"
    "Q,2,3,1,32,0,\n"
    "R,2,3,1,32,0,\n"
    "\x8Erger,2,3,1,32,0,\n"
    "[Classes]\n"
    "Top,4,0,\n"
    "\n\n\n\n\n"
    "Organization,4,0,\nTop\nTop\nCN\nCN\nDescription,Locker Code,\x8Erger\n"
    "Person,4,0,\nTop\nOrganization\nCN\nCN\nDescription\n"
    "[EOF]\n";

constexpr char kHeadings[] =
    "Restoring NDS Schema attributes...\n"
    "Restoring NDS Schema classes (pass 1)...\n";
constexpr char kOptionalHeading[] =
    "Restoring non-base optional attributes to base NDS Schema classes...\n";

// The names of the optional-attribute line of a class in `ndstree show`.
std::string ShownOptional(const std::string& show, const std::string& className) {
  const std::vector<std::string> lines = Lines(show);
  for (std::size_t i = 0; i + 5 < lines.size(); ++i) {
    if (lines[i].starts_with(className + ",")) return lines[i + 5];
  }
  return "<no class " + className + ">";
}

std::vector<std::string> PutAttrNames(const std::string& trace) {
  std::vector<std::string> names;
  for (const std::string& line : CallLines(trace, {"NWDSPutAttrName"})) {
    names.push_back(BracketArg(line, "name"));
  }
  return names;
}

struct OptionalCase {
  const char* label;
  const char* codePage;                  // the workstation's code page
  const char* classes;                   // the archive's classes section
  const char* stage;                     // the lines after the optional-attribute heading
  std::vector<std::string> readClasses;  // classes whose definition is read, in order
  std::vector<std::string> addedNames;   // attributes asked to be added, in order
  int exitStatus = 0;
  // A stage that fails, found by the restore's dry run: these lines of the
  // failure alone, and nothing read or changed by the run itself.
  bool refused = false;
};
// Test names and failure messages show the case by its label.
void PrintTo(const OptionalCase& c, std::ostream* os) { *os << c.label; }

class RestoreOptionalE2e : public ::testing::TestWithParam<OptionalCase> {};

TEST_P(RestoreOptionalE2e, AddsWhatTheTreeLacksOneRequestEach) {
  const OptionalCase& c = GetParam();
  Workspace ws;
  MakeTree(ws, kOptionalTreeText);
  ws.Ndstree({"set", kTree, "codepage", c.codePage});
  ws.Write("SCHEMA.DAT", DatText(std::string("[Attributes]\n[Classes]\n") + c.classes + "[EOF]\n"));
  const std::string before = ws.Ndstree({"show", kTree, "--archive"});
  std::string trace;
  RunResult run = RunRestoreClean(ws, &trace, c.exitStatus);
  std::string stage = kHeadings;
  for (const std::string& line : Lines(c.classes)) {
    if (line.find(",4,") != std::string::npos) {
      stage += " Skipped  Base     class: <" + line.substr(0, line.find(',')) + ">\n";
    }
  }
  stage += std::string(kOptionalHeading) + c.stage;
  if (c.refused) stage = std::string(c.stage) + restore::kNothingRestored;
  EXPECT_EQ(ws.Normalize(run.console), ExpectedConsole(stage));
  EXPECT_EQ(ws.Normalize(ws.Read("SCHREST.LOG")), ExpectedRunLog(stage));
  EXPECT_EQ(LookedUpClasses(trace), c.readClasses);
  EXPECT_EQ(PutAttrNames(trace), c.addedNames);
  if (c.refused) {
    EXPECT_EQ(ws.Ndstree({"show", kTree, "--archive"}), before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreOptionalE2e,
    ::testing::Values(
        OptionalCase{"AddedInReverseFileOrder",
                     "437",
                     "Person,4,0,\nTop\nOrganization\nCN\nCN\nP,Description,Q,R\n",
                     " Restored optional attribute: <R> to Base class: <Person>\n"
                     " Restored optional attribute: <Q> to Base class: <Person>\n"
                     " Restored optional attribute: <P> to Base class: <Person>\n",
                     {"Person"},
                     {"R", "Q", "P"}},
        OptionalCase{"LaterBaseClassFirst",
                     "437",
                     "Organization,4,0,\nTop\nTop\nCN\nCN\nTelephone\n"
                     "Person,4,0,\nTop\nOrganization\nCN\nCN\nTelephone\n",
                     " Restored optional attribute: <Telephone> to Base class: <Person>\n"
                     " Restored optional attribute: <Telephone> to Base class: <Organization>\n",
                     {"Person", "Organization"},
                     {"Telephone", "Telephone"}},
        OptionalCase{"CaseOfAToZFolds",
                     "437",
                     "Organization,4,0,\nTop\nTop\nCN\nCN\nLocker code,DESCRIPTION\n",
                     "",
                     {"Organization"},
                     {}},
        // Every letter of the code page folds, as the tree folds it: the file's
        // small a with diaeresis is the tree's capital one.
        OptionalCase{"CaseOfEveryLetterFolds",
                     "850",
                     "Organization,4,0,\nTop\nTop\nCN\nCN\n\x84rger\n",
                     "",
                     {"Organization"},
                     {}},
        // An empty optional line costs nothing, not even a read of a class
        // that the tree lacks.
        OptionalCase{
            "EmptyOptionalLinePassedOver", "437", "Unknown Base,4,0,\n\n\n\n\n\n", "", {}, {}},
        OptionalCase{"BaseClassTheTreeLacks",
                     "437",
                     "Unknown Base,4,0,\n\n\n\n\nTelephone\n"
                     "Person,4,0,\nTop\nOrganization\nCN\nCN\nTelephone\n",
                     "NWDSReadClassDef() = <-604>\n"
                     "NWDSCloseIteration() = <-322>\n",
                     {},
                     {},
                     kExitFailed,
                     true},
        OptionalCase{"AttributeTheTreeLacks",
                     "437",
                     "Organization,4,0,\nTop\nTop\nCN\nCN\nGhost,Telephone\n",
                     " Error on Modifying class: <Organization>\n"
                     "NWDSModifyClassDef() = <-613>\n",
                     {},
                     {},
                     kExitFailed,
                     true}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RestoreOptionalE2e, AddedAttributesGoToTheEndOfTheTreesOptionalList) {
  Workspace ws;
  MakeTree(ws, kOptionalTreeText);
  ws.Write("SCHEMA.DAT",
           DatText("[Attributes]\n[Classes]\nPerson,4,0,\nTop\nOrganization\nCN\nCN\nP,Q,R\n"
                   "[EOF]\n"));
  std::string trace;
  RunRestoreClean(ws, &trace);
  EXPECT_EQ(ShownOptional(ws.Ndstree({"show", kTree, "--archive"}), "Person"), "Description,R,Q,P");
}

// The tree folds every letter of its code page (437: 0x90 is E with acute,
// 0x82 e with acute), from A to Z at both ends: `\x90tage Code` and `zone` on
// User in the tree are the file's `\x82tage Code` and `Zone`. Both steps take
// them as present, on every run, and nothing is asked of the tree.
TEST(RestoreOptionalE2e, NamesMatchByTheTreesLetterCaseOnEveryRun) {
  Workspace ws;
  MakeTree(ws,
           "[Attributes]\nCN,4,3,1,64,0,\n\x90tage Code,2,3,1,32,0,\nzone,2,3,1,32,0,\n"
           "[Classes]\nTop,4,0,\n\n\n\n\n\n"
           "User,4,0,\nTop\nTop\nCN\nCN\n\x90tage Code,zone\n[EOF]\n");
  ws.Write("SCHEMA.DAT",
           DatText("[Attributes]\n\x82tage Code,2,3,1,32,0,\nZone,2,3,1,32,0,\n"
                   "[Classes]\nUser,4,0,\nTop\nTop\nCN\nCN\n\x82tage Code,Zone\n[EOF]\n"));
  const std::string stage = std::string(
                                "Restoring NDS Schema attributes...\n"
                                " Skipped  Extended attribute: <\x82tage Code> (already exists)\n"
                                " Skipped  Extended attribute: <Zone> (already exists)\n"
                                "Restoring NDS Schema classes (pass 1)...\n"
                                " Skipped  Base     class: <User>\n") +
                            kOptionalHeading;
  const std::string tree = ws.Ndstree({"show", kTree, "--archive"});
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    std::string trace;
    const RunResult run = RunRestoreClean(ws, &trace);
    EXPECT_EQ(ws.Normalize(run.console), ExpectedConsole(stage));
    EXPECT_EQ(PutAttrNames(trace), (std::vector<std::string>{"\x82tage Code", "Zone"}));
    EXPECT_EQ(CallLines(trace, {"NWDSModifyClassDef"}), std::vector<std::string>{});
    EXPECT_EQ(ws.Ndstree({"show", kTree, "--archive"}), tree);
  }
}

// The archive of the failure table and the calls it costs, in order:
// AllocBuf 1 (names), InitBuf 1, PutClassName 1, AllocBuf 2 (result), ReadClassDef 1,
// GetClassDefCount 1, GetClassDef 1, GetClassItemCount 1-5, GetClassItem 1-7
// (Top, Top, CN, CN, then the optional Description, Locker Code and the fifth group's last);
// then P: AllocBuf 3, InitBuf 2, PutAttrName 1, ModifyClassDef 1;
// then Telephone: AllocBuf 4, InitBuf 3, PutAttrName 2, ModifyClassDef 2.
constexpr char kFaultArchive[] =
    "[Attributes]\n[Classes]\n"
    "Organization,4,0,\nTop\nTop\nCN\nCN\nDescription,Locker Code,Telephone,P\n"
    "[EOF]\n";

constexpr char kPAdded[] = " Restored optional attribute: <P> to Base class: <Organization>\n";

struct FaultCase {
  const char* call;
  const char* occurrence;
  const char* status;
  std::string stage;     // the lines after the optional-attribute heading
  const char* optional;  // Organization's optional attributes in the tree afterwards
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.call << " #" << c.occurrence; }

std::string Failed(const char* call, const char* status) {
  return std::string(call) + "() = <" + status + ">\n";
}

class RestoreOptionalFaultE2e : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RestoreOptionalFaultE2e, ReportsTheFailedCallStopsAndReleasesEverything) {
  const FaultCase& fault = GetParam();
  Workspace ws;
  MakeTree(ws, kOptionalTreeText);
  ws.Ndstree({"fault", kTree, fault.call, fault.occurrence, fault.status});
  ws.Write("SCHEMA.DAT", DatText(kFaultArchive));
  std::string trace;
  RunResult run = RunRestoreClean(ws, &trace, kExitFailed);  // every row stops the run
  const std::string stage = std::string(kHeadings) + " Skipped  Base     class: <Organization>\n" +
                            kOptionalHeading + fault.stage;
  EXPECT_EQ(ws.Normalize(run.console), ExpectedConsole(stage));
  EXPECT_EQ(ws.Normalize(ws.Read("SCHREST.LOG")), ExpectedRunLog(stage));
  const std::vector<std::string> calls = CallLines(trace, {fault.call});
  const int occurrence = std::stoi(fault.occurrence);
  ASSERT_EQ(calls.size(), static_cast<std::size_t>(occurrence));
  EXPECT_TRUE(calls.back().ends_with(std::string(" -> ") + fault.status + " FAULT"))
      << calls.back();
  EXPECT_EQ(ShownOptional(ws.Ndstree({"show", kTree, "--archive"}), "Organization"),
            fault.optional);
}

constexpr char kUnchanged[] = "Description,Locker Code,\x8Erger";
constexpr char kWithP[] = "Description,Locker Code,\x8Erger,P";

INSTANTIATE_TEST_SUITE_P(
    Rows, RestoreOptionalFaultE2e,
    ::testing::Values(
        FaultCase{"NWDSAllocBuf", "1", "-649", Failed("NWDSAllocBuf", "-649"), kUnchanged},
        FaultCase{"NWDSAllocBuf", "2", "-649", Failed("NWDSAllocBuf", "-649"), kUnchanged},
        FaultCase{"NWDSAllocBuf", "3", "-649", Failed("NWDSAllocBuf", "-649"), kUnchanged},
        FaultCase{"NWDSAllocBuf", "4", "-649", kPAdded + Failed("NWDSAllocBuf", "-649"), kWithP},
        FaultCase{"NWDSInitBuf", "1", "-650", Failed("NWDSInitBuf", "-650"), kUnchanged},
        FaultCase{"NWDSInitBuf", "2", "-650", Failed("NWDSInitBuf", "-650"), kUnchanged},
        FaultCase{"NWDSPutClassName", "1", "-347", Failed("NWDSPutClassName", "-347"), kUnchanged},
        FaultCase{"NWDSReadClassDef", "1", "-661",
                  Failed("NWDSReadClassDef", "-661") + Failed("NWDSCloseIteration", "-322"),
                  kUnchanged},
        FaultCase{"NWDSGetClassDefCount", "1", "-652", Failed("NWDSGetClassDefCount", "-652"),
                  kUnchanged},
        FaultCase{"NWDSGetClassDef", "1", "-653", Failed("NWDSGetClassDef", "-653"), kUnchanged},
        FaultCase{"NWDSGetClassItemCount", "1", "-652", Failed("NWDSGetClassItemCount", "-652"),
                  kUnchanged},
        FaultCase{"NWDSGetClassItemCount", "5", "-652", Failed("NWDSGetClassItemCount", "-652"),
                  kUnchanged},
        FaultCase{"NWDSGetClassItem", "1", "-653", Failed("NWDSGetClassItem", "-653"), kUnchanged},
        FaultCase{"NWDSGetClassItem", "7", "-653", Failed("NWDSGetClassItem", "-653"), kUnchanged},
        FaultCase{"NWDSPutAttrName", "1", "-658", Failed("NWDSPutAttrName", "-658"), kUnchanged},
        FaultCase{"NWDSPutAttrName", "2", "-649", kPAdded + Failed("NWDSPutAttrName", "-649"),
                  kWithP},
        FaultCase{
            "NWDSModifyClassDef", "1", "-672",
            " Error on Modifying class: <Organization>\n" + Failed("NWDSModifyClassDef", "-672"),
            kUnchanged},
        FaultCase{"NWDSModifyClassDef", "2", "-661",
                  kPAdded + std::string(" Error on Modifying class: <Organization>\n") +
                      Failed("NWDSModifyClassDef", "-661"),
                  kWithP}),
    [](const auto& info) { return std::string(info.param.call) + "_" + info.param.occurrence; });

}  // namespace
}  // namespace e2e
