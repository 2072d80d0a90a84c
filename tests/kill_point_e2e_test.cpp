// Runs killed at a known client call (NDS_KILL_AT): the run log holds the
// lines written before the kill, compared with literal text, and the killed
// call changes nothing in the tree.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e {
namespace {

using restore::kBaseTreeText;
using restore::kTree;
using restore::Lines;
using restore::MakeTree;

constexpr char kProbeTree[] = "probe.db";
// One base and one extended attribute: schrest defines only the second.
constexpr char kArchive[] =
    "[Attributes]\nCN,4,3,1,64,0,\nLocker Code,35,3,1,32,3,2a0304\n[Classes]\n[EOF]\n";

class KillPointTest : public testing::Test {
 protected:
  void SetUp() override {
    MakeTree(ws_, kBaseTreeText);
    ws_.Write("SCHEMA.DAT", DatText(kArchive));
  }

  // The number (from 1) of the first call of `call` in a run of program made
  // on a copy of the tree (its fault plan too), which ends with exitStatus; 0
  // when the run makes no such call.
  std::size_t FirstCallOf(const std::string& program, std::string_view call, int exitStatus = 0) {
    std::filesystem::copy_file(ws_.Path(kTree), ws_.Path(kProbeTree));
    ExpectExit(ws_.Run(program, kProbeTree), exitStatus);
    probeLines_ = ws_.Ndstree({"show", kProbeTree, "--lines"});
    for (const char* name : {"SCHARCH.LOG", "SCHREST.LOG", kProbeTree}) ws_.Remove(name);
    const std::vector<std::string> calls = Lines(ws_.TakeTrace());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].starts_with(std::string(call) + " ")) return i + 1;
    }
    return 0;
  }

  // Runs program against kTree, killed at its client call number k.
  RunResult RunKilledAt(const std::string& program, std::size_t k) {
    return ws_.Run(program, kTree, RunOptions{{"NDS_KILL_AT=" + std::to_string(k)}});
  }

  Workspace ws_;
  std::string probeLines_;  // the probe tree's definitions after its clean run
};

struct KilledLogCase {
  const char* label;
  const char* program;
  std::vector<std::string> fault;  // ndstree fault arguments after the store; empty: none
  const char* call;                // killed at its first call of this
  int exitStatus;                  // of the same run not killed
  const char* log;                 // the file name of its run log
  const char* expected;
};

void PrintTo(const KilledLogCase& c, std::ostream* os) { *os << c.label; }

// schrest writes each line as it goes; scharch, which changes nothing, writes
// its lines in blocks that go out with each failure line and before its
// archive takes SCHEMA.DAT's place: killed before either, its log has none of
// the run's lines.
const KilledLogCase kKilledLogCases[] = {
    {"ArchiveBeforeAnyFailure", "scharch", {}, "NWDSReadClassDef", 0, "SCHARCH.LOG", ""},
    {"ArchiveAfterAFailure",
     "scharch",
     {"NWDSReadClassDef", "1", "-601"},
     "NWDSFreeContext",
     kExitFailed,
     "SCHARCH.LOG",
     "- Run at TIME ------------------------------------------\n"
     "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n"
     "NDS server is <SRV-EAST>\n"
     "Tree is <EAST-TREE>\n"
     "Backing up NDS Schema attributes...\n"
     " Base     attribute: <CN>\n"
     " Base     attribute: <Description>\n"
     " Base     attribute: <Surname>\n"
     " Base     attribute: <Telephone>\n"
     "Backing up NDS Schema classes...\n"
     "NWDSReadClassDef() = <-601>\n"
     "NWDSCloseIteration() = <-322>\n"},
    {"Restore",
     "schrest",
     {},
     "NWDSDefineAttr",
     0,
     "SCHREST.LOG",
     "- Run at TIME ------------------------------------------\n"
     "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n"
     "NDS server is <SRV-EAST>\n"
     "Tree is <EAST-TREE>\n"
     "Restoring NDS Schema attributes...\n"
     " Skipped  Base     attribute: <CN>\n"},
};

class KilledRunLogTest : public KillPointTest, public testing::WithParamInterface<KilledLogCase> {};

TEST_P(KilledRunLogTest, HoldsEveryLineWrittenBeforeTheKill) {
  const KilledLogCase& c = GetParam();
  if (!c.fault.empty()) {
    std::vector<std::string> args{"fault", kTree};
    args.insert(args.end(), c.fault.begin(), c.fault.end());
    ws_.Ndstree(args);
  }
  const std::size_t k = FirstCallOf(c.program, c.call, c.exitStatus);
  ASSERT_GT(k, 0u) << c.program << " makes no " << c.call;

  const RunResult killed = RunKilledAt(c.program, k);

  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(ws_.Normalize(ws_.Read(c.log)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, KilledRunLogTest, testing::ValuesIn(kKilledLogCases),
                         [](const testing::TestParamInfo<KilledLogCase>& info) {
                           return std::string(info.param.label);
                         });

TEST_F(KillPointTest, DefinitionKilledAtItsCallIsNotInTheTree) {
  const std::string before = ws_.Ndstree({"show", kTree, "--lines"});
  const std::size_t k = FirstCallOf("schrest", "NWDSDefineAttr");
  ASSERT_GT(k, 0u);
  ASSERT_NE(probeLines_.find("attribute Locker Code |"), std::string::npos) << probeLines_;

  const RunResult killed = RunKilledAt("schrest", k);

  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(ws_.Ndstree({"show", kTree, "--lines"}), before);
}

}  // namespace
}  // namespace e2e
