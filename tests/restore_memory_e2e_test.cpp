// schrest under an address-space limit: a line far longer than any definition
// needs, and item lists of many short names, end as the format's failures or
// restore as usual; neither may end the run by running out of memory.
#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e::restore {
namespace {

// Far more than the reader ever holds, far less than a whole long line or a
// list costing tens of times its text would take.
constexpr long kAddressSpace = 256L * 1024 * 1024;

// An item line of `count` one-letter names.
std::string ShortNames(std::size_t count) {
  std::string line;
  line.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) line += "a,";
  return line;
}

class RestoreMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any limit leaves";
#endif
    MakeTree(ws_, kBaseTreeText);
  }

  // Runs schrest under the limit and checks its whole console and run log;
  // each case ends at a failed step, by its line, not by an abort.
  void RestoreAndCheck(const std::string& stageLines) {
    const std::string before = ws_.Ndstree({"show", kTree, "--archive"});
    RunOptions options;
    options.addressSpaceLimit = kAddressSpace;
    const RunResult run = ws_.Run("schrest", kTree, options);
    ws_.TakeTrace();
    ExpectExit(run, kExitFailed);
    EXPECT_EQ(ws_.Normalize(run.console), ExpectedConsole(stageLines));
    EXPECT_EQ(ws_.Normalize(ws_.Read("SCHREST.LOG")), ExpectedRunLog(stageLines));
    EXPECT_EQ(ws_.Ndstree({"show", kTree, "--archive"}), before);
  }

  Workspace ws_;
};

// A 64 MiB item line: the reader stops at its bound and names the line.
TEST_F(RestoreMemoryTest, LongLineIsAMalformedLineNotAnAbort) {
  ws_.Write("SCHEMA.DAT", DatText("[Attributes]\n[Classes]\nLocker,2,0,\nTop\n" +
                                  ShortNames(32 * 1024 * 1024) + "\n\n\n\n[EOF]\n"));
  RestoreAndCheck(
      std::string(" Unable to read data file; line <5>: line longer than 1048576 characters\n") +
      kNothingRestored);
}

// Forty base classes, each with an optional-attribute line of half a million
// names just under the line bound: the records kept to the end of the run (of
// its dry run, here) hold 40 MiB of names, which fits only while a list costs
// about its text.
TEST_F(RestoreMemoryTest, KeptListsCostAboutTheirText) {
  constexpr int kClasses = 40;
  const std::string names = ShortNames(512 * 1024 - 1);
  std::string archive = "[Attributes]\n[Classes]\n";
  for (int i = 0; i < kClasses; ++i) archive += "Top,4,0,\n\n\n\n\n" + names + "\n";
  archive += "[EOF]\n";
  // The last name of the line goes first; the tree defines no attribute "a".
  const std::string stageLines = std::string(
                                     " Error on Modifying class: <Top>\n"
                                     "NWDSModifyClassDef() = <-613>\n") +
                                 kNothingRestored;
  ws_.Write("SCHEMA.DAT", DatText(archive));
  RestoreAndCheck(stageLines);
}

}  // namespace
}  // namespace e2e::restore
