// schrest's driver, end to end: the rights check before any change, and the
// stages in their order, each only while the run's status is 0 and the later
// class stages only when the first class pass gave them work.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e::restore {
namespace {

using ::testing::HasSubstr;

// An extended attribute and two extended classes, Locker before its super
// class Storage, and the base class Person with the new attribute as optional.
constexpr char kFullDat[] =
    "[Attributes]\n"
    "CN,4,3,1,64,0,\n"
    "Locker Code,2,3,1,32,0,\n"
    "[Classes]\n"
    "Locker,2,0,\n"
    "Storage\n"
    "Organization\n"
    "CN\n"
    "CN\n"
    "Locker Code\n"
    "Storage,2,0,\n"
    "Top\n"
    "Organization\n"
    "CN\n"
    "CN\n"
    "\n"
    "Person,4,0,\n"
    "Top\n"
    "Organization\n"
    "CN\n"
    "CN,Surname\n"
    "Description,Locker Code\n"
    "[EOF]\n";

constexpr char kRefusalTail[] =
    "To add schema extensions, we must log into the NDS tree as a user with\n"
    "at least 'Write' 'All Properties' rights to the [root] object.\n";

constexpr char kAdmin[] = "CN=Admin.O=Kestrova";

// Every call after the context was made, up to the end of the process.
std::vector<std::string> CallsAfterContext(const std::string& trace) {
  std::vector<std::string> calls;
  bool started = false;
  for (const std::string& line : Lines(trace)) {
    if (line.starts_with("NWDSFreeContext ")) break;
    if (started) calls.push_back(line.substr(0, line.find(' ')));
    if (line.starts_with("NWDSCreateContext ")) started = true;
  }
  return calls;
}

class RestoreDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeTree(ws_, kBaseTreeText);
    ws_.Write("SCHEMA.DAT", DatText(kFullDat));
  }

  std::string Show() { return ws_.Ndstree({"show", kTree, "--archive"}); }
  // The tree's schema as ndstree shows it, without the settings and the fault plan.
  std::string Schema() {
    const std::string shown = Show();
    return shown.substr(std::min(shown.find("[Attributes]"), shown.size()));
  }

  void ExpectRun(const std::string& stageLines, int exitStatus = 0) {
    const RunResult run = RunRestoreClean(ws_, &trace_, exitStatus);
    EXPECT_EQ(ws_.Normalize(run.console), ExpectedConsole(stageLines));
    EXPECT_EQ(ws_.Normalize(ws_.Read("SCHREST.LOG")), ExpectedRunLog(stageLines));
  }

  Workspace ws_;
  std::string trace_;
};

TEST_F(RestoreDriverTest, EveryStageRunsInOrderWhenEachHasWork) {
  ExpectRun(
      "Restoring NDS Schema attributes...\n"
      " Skipped  Base     attribute: <CN>\n"
      " Restored Extended attribute: <Locker Code>\n"
      "Restoring NDS Schema classes (pass 1)...\n"
      " Deferred Extended class: <Locker> (prerequisite class(es) missing)\n"
      " Restored Extended class: <Storage>\n"
      " Skipped  Base     class: <Person>\n"
      "Restoring NDS Schema classes (pass 2)...\n"
      " Restored Extended class: <Locker>\n"
      "Restoring non-base optional attributes to base NDS Schema classes...\n"
      " Restored optional attribute: <Locker Code> to Base class: <Person>\n");
}

// Without deferred classes and without base classes, neither later stage is
// called, so neither heading appears.
TEST_F(RestoreDriverTest, LaterStagesRunOnlyWhenTheFirstClassPassGaveThemWork) {
  ws_.Write("SCHEMA.DAT", DatText("[Attributes]\n"
                                  "[Classes]\n"
                                  "Storage,2,0,\n"
                                  "Top\n"
                                  "Organization\n"
                                  "CN\n"
                                  "CN\n"
                                  "\n"
                                  "[EOF]\n"));
  ExpectRun(
      "Restoring NDS Schema attributes...\n"
      "Restoring NDS Schema classes (pass 1)...\n"
      " Restored Extended class: <Storage>\n");
}

// A failure in the later class passes stops the run before the optional
// attributes; both lists are still freed (the sanitizer build reports a leak
// otherwise, and RunRestoreClean expects no report).
TEST_F(RestoreDriverTest, FailureInLaterClassPassSkipsOptionalAttributesAndFreesTheLists) {
  ws_.Ndstree({"fault", kTree, "NWDSDefineClass", "2", "-601"});
  ExpectRun(
      "Restoring NDS Schema attributes...\n"
      " Skipped  Base     attribute: <CN>\n"
      " Restored Extended attribute: <Locker Code>\n"
      "Restoring NDS Schema classes (pass 1)...\n"
      " Deferred Extended class: <Locker> (prerequisite class(es) missing)\n"
      " Restored Extended class: <Storage>\n"
      " Skipped  Base     class: <Person>\n"
      "Restoring NDS Schema classes (pass 2)...\n"
      " Error on Extended class: <Locker>\n"
      "NWDSDefineClass() = <-601>\n"
      "1 NDS Schema classes could not be restored!\n",
      kExitFailed);
  EXPECT_EQ(CallLines(trace_, {"NWDSModifyClassDef"}), std::vector<std::string>{});
}

// A caller that may not change the schema: who it is, why it may not, and no
// stage, no call after the rights check, no change to the tree.
struct RefusalCase {
  std::vector<std::string> setup;  // ndstree arguments after the store
  const char* caller;
};

void PrintTo(const RefusalCase& c, std::ostream* out) {
  for (const std::string& arg : c.setup) *out << arg << " ";
}

class RefusedCallerTest : public RestoreDriverTest,
                          public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedCallerTest, ThreeLinesAndNothingElseRuns) {
  std::vector<std::string> args{GetParam().setup[0], kTree};
  args.insert(args.end(), GetParam().setup.begin() + 1, GetParam().setup.end());
  ws_.Ndstree(args);
  const std::string before = Show();
  ExpectRun(
      std::string("<") + GetParam().caller + "> does not have sufficient rights.\n" + kRefusalTail,
      kExitFailed);
  EXPECT_EQ(CallsAfterContext(trace_),
            (std::vector<std::string>{"NWDSWhoAmI", "NWDSGetEffectiveRights"}));
  EXPECT_EQ(Show(), before);
}

INSTANTIATE_TEST_SUITE_P(Callers, RefusedCallerTest,
                         ::testing::Values(RefusalCase{{"grant", kAdmin, "0"}, kAdmin},
                                           // Every right but Write is not enough.
                                           RefusalCase{{"grant", kAdmin, "4294967291"}, kAdmin},
                                           // Not logged in: the client names the caller [Public].
                                           RefusalCase{{"set", "login", "public"}, "[Public]"}));

TEST_F(RestoreDriverTest, WriteRightAloneIsEnough) {
  ws_.Ndstree({"grant", kTree, kAdmin, "4"});
  ws_.Write("SCHEMA.DAT", DatText("[Attributes]\n"
                                  "Locker Code,2,3,1,32,0,\n"
                                  "[Classes]\n"
                                  "[EOF]\n"));
  ExpectRun(
      "Restoring NDS Schema attributes...\n"
      " Restored Extended attribute: <Locker Code>\n"
      "Restoring NDS Schema classes (pass 1)...\n");
}

struct RightsCallFault {
  const char* call;
  std::vector<std::string> callsMade;  // after the context was made
};

void PrintTo(const RightsCallFault& c, std::ostream* out) { *out << c.call; }

class RightsCallFaultTest : public RestoreDriverTest,
                            public ::testing::WithParamInterface<RightsCallFault> {};

TEST_P(RightsCallFaultTest, FailureIsReportedUnderItsCallAndNoStageRuns) {
  ws_.Ndstree({"fault", kTree, GetParam().call, "1", "-601"});
  const std::string before = Schema();
  ExpectRun(std::string(GetParam().call) + "() = <-601>\n", kExitFailed);
  EXPECT_EQ(CallsAfterContext(trace_), GetParam().callsMade);
  EXPECT_THAT(Show(), HasSubstr(std::string("fault: ") + GetParam().call + " 1 -601 (fired 1)\n"));
  EXPECT_EQ(Schema(), before);
}

INSTANTIATE_TEST_SUITE_P(Calls, RightsCallFaultTest,
                         ::testing::Values(RightsCallFault{"NWDSWhoAmI", {"NWDSWhoAmI"}},
                                           RightsCallFault{
                                               "NWDSGetEffectiveRights",
                                               {"NWDSWhoAmI", "NWDSGetEffectiveRights"}}));

}  // namespace
}  // namespace e2e::restore
