// Runs that are cut short or crowded, end to end: a scharch killed at any
// point keeps the earlier archive whole and its run log holds the lines that
// reached it before the kill; a closed console pipe stops neither program; two scharch runs in
// one folder at once each finish whole, and their lines never mix in a line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace e2e {
namespace {

constexpr char kTree[] = "tree.db";
const std::string kEarlierArchive =
    DatText("[Attributes]\nEarlier Code,2,3,1,32,0,\n[Classes]\n[EOF]\n");

// The number of client calls in a file that holds a run log and a trace.
std::size_t CallCount(const std::string& logWithTrace) {
  const std::vector<std::string> lines = Lines(logWithTrace);
  return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const auto& line) {
    return line.starts_with("NW") && line.find(" -> ") != std::string::npos;
  }));
}

// ---------------------------------------------------------------------------
// scharch killed at its K-th client call.

TEST(KilledArchiveTest, EarlierArchiveStaysWholeAndTheRunLogHoldsWhatReachedItBeforeTheKill) {
  Workspace ws;
  ws.CreateTree(kTree, {"base.sch", "sample-extensions.sch"});
  // A clean run with its trace in its run log: which lines reach the log
  // before which call (scharch writes its lines in blocks).
  RunOptions together;
  together.env = {"NDS_TRACE=" + ws.Path("SCHARCH.LOG")};
  ExpectCleanExit(ws.Run("scharch", kTree, together));
  const std::string logWithTrace = ws.Read("SCHARCH.LOG");
  const std::size_t calls = CallCount(logWithTrace);
  ASSERT_GT(calls, 100u);

  std::vector<std::size_t> points{1, 2, 7, calls - 1, calls};
  for (std::size_t k = calls / 8; k < calls; k += calls / 8) points.push_back(k);
  for (const std::size_t k : points) {
    SCOPED_TRACE("NDS_KILL_AT=" + std::to_string(k));
    ws.Remove("SCHARCH.LOG");
    ws.Write("SCHEMA.DAT", kEarlierArchive);

    const RunResult killed =
        ws.Run("scharch", kTree, RunOptions{{"NDS_KILL_AT=" + std::to_string(k)}});

    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_EQ(ws.Read("SCHEMA.DAT"), kEarlierArchive);
    EXPECT_EQ(ws.Normalize(ws.Read("SCHARCH.LOG")),
              ws.Normalize(RunLogBeforeCall(logWithTrace, k)));
    // The killed run's own new archive is all it leaves beside SCHEMA.DAT.
    const std::vector<std::string> left = ws.NamesStartingWith("SCHEMA.DAT.");
    EXPECT_EQ(left.size(), 1u);
    for (const std::string& name : left) ws.Remove(name);
    ws.TakeTrace();
  }
}

// ---------------------------------------------------------------------------
// A console whose reader has gone, as in "program | head": the run goes on to
// its end, and its run log and its files are those of a run on a console.

struct ClosedConsoleCase {
  const char* program;
  const char* log;
};

void PrintTo(const ClosedConsoleCase& c, std::ostream* os) { *os << c.program; }

class ClosedConsoleTest : public testing::TestWithParam<ClosedConsoleCase> {
 protected:
  void SetUp() override {
    ws_.CreateTree("source.db", {"base.sch", "sample-extensions.sch"});
    ExpectCleanExit(ws_.Run("scharch", "source.db"));
    ws_.CreateTree("pristine.db");
    ws_.Remove("SCHARCH.LOG");
    ws_.Remove("trace.txt");
  }

  // Runs the program on a fresh copy of the pristine tree; returns what it left.
  struct Left {
    RunResult result;
    std::string log;
    std::string archive;
    std::string tree;
  };
  Left RunOnce(bool consoleClosed) {
    for (const char* suffix : {"", "-wal", "-shm"}) ws_.Remove(std::string(kTree) + suffix);
    std::filesystem::copy_file(ws_.Path("pristine.db"), ws_.Path(kTree));
    ws_.Remove(GetParam().log);
    if (std::string(GetParam().program) == "scharch") ws_.Write("SCHEMA.DAT", kEarlierArchive);
    RunOptions options;
    options.consoleClosed = consoleClosed;
    Left left;
    left.result = ws_.Run(GetParam().program, kTree, options);
    left.log = ws_.Normalize(ws_.Read(GetParam().log));
    left.archive = ws_.Read("SCHEMA.DAT");
    left.tree = ws_.Ndstree({"show", kTree});
    EXPECT_THAT(UnreleasedInTrace(ws_.TakeTrace()), testing::IsEmpty());
    return left;
  }

  Workspace ws_;
};

TEST_P(ClosedConsoleTest, RunGoesOnToItsEndAndTheRunLogGetsEveryLine) {
  const Left onConsole = RunOnce(false);
  ExpectCleanExit(onConsole.result);
  ASSERT_GT(Lines(onConsole.log).size(), 100u);

  const Left closed = RunOnce(true);

  ExpectCleanExit(closed.result);
  EXPECT_EQ(closed.log, onConsole.log);
  EXPECT_EQ(closed.archive, onConsole.archive);
  EXPECT_EQ(closed.tree, onConsole.tree);
}

INSTANTIATE_TEST_SUITE_P(Programs, ClosedConsoleTest,
                         testing::Values(ClosedConsoleCase{"scharch", "SCHARCH.LOG"},
                                         ClosedConsoleCase{"schrest", "SCHREST.LOG"}),
                         [](const testing::TestParamInfo<ClosedConsoleCase>& info) {
                           return std::string(info.param.program);
                         });

// ---------------------------------------------------------------------------
// Two scharch runs in one folder at once, each against its own tree.

// A tree of `count` attributes named "<stem> NNNN" with full identifiers, so
// that its archive is large and its lines tell the trees apart.
std::string TreeText(const std::string& stem, int count) {
  std::string text = "[Attributes]\n";
  for (int i = 0; i < count; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%04d", i);
    text += stem + " " + number + ",0,3,1,64,32," + std::string(64, 'e') + "\n";
  }
  return text + "[Classes]\n[EOF]\n";
}

// The lines of text that hold marker, in order.
std::vector<std::string> LinesWith(const std::string& text, const std::string& marker) {
  std::vector<std::string> picked;
  for (const std::string& line : Lines(text)) {
    if (line.find(marker) != std::string::npos) picked.push_back(line);
  }
  return picked;
}

TEST(ConcurrentArchiveTest, TwoRunsInOneFolderEachLeaveAWholeArchiveAndWholeLines) {
  Workspace ws;
  ws.CreateTreeFromText("alpha.db", TreeText("Alpha", 3000));
  ws.CreateTreeFromText("beta.db", TreeText("Beta", 3000));
  // Each run alone: its console, run log and archive.
  const RunResult alphaAlone = ws.Run("scharch", "alpha.db");
  const std::string alphaArchive = ws.Read("SCHEMA.DAT");
  const RunResult betaAlone = ws.Run("scharch", "beta.db");
  const std::string betaArchive = ws.Read("SCHEMA.DAT");
  const std::string bothLogs = ws.Normalize(ws.Read("SCHARCH.LOG"));
  ASSERT_NE(alphaArchive, betaArchive);
  ws.Remove("SCHARCH.LOG");
  ws.Write("SCHEMA.DAT", kEarlierArchive);

  auto alpha = std::async(std::launch::async, [&] { return ws.Run("scharch", "alpha.db"); });
  auto beta = std::async(std::launch::async, [&] { return ws.Run("scharch", "beta.db"); });
  const RunResult alphaRun = alpha.get();
  const RunResult betaRun = beta.get();

  ExpectCleanExit(alphaRun);
  ExpectCleanExit(betaRun);
  EXPECT_EQ(ws.Normalize(alphaRun.console), ws.Normalize(alphaAlone.console));
  EXPECT_EQ(ws.Normalize(betaRun.console), ws.Normalize(betaAlone.console));
  const std::string archive = ws.Read("SCHEMA.DAT");
  EXPECT_TRUE(archive == alphaArchive || archive == betaArchive)
      << "SCHEMA.DAT is neither run's archive whole; " << archive.size() << " bytes";
  EXPECT_EQ(ws.NamesStartingWith("SCHEMA.DAT."), std::vector<std::string>{});
  // Both runs' lines are in the shared run log, whole, each run's in its order.
  const std::string shared = ws.Normalize(ws.Read("SCHARCH.LOG"));
  std::vector<std::string> sharedLines = Lines(shared);
  std::vector<std::string> aloneLines = Lines(bothLogs);
  std::sort(sharedLines.begin(), sharedLines.end());
  std::sort(aloneLines.begin(), aloneLines.end());
  EXPECT_TRUE(sharedLines == aloneLines) << "the shared run log holds lines that neither run wrote";
  EXPECT_EQ(LinesWith(shared, "<Alpha "), LinesWith(bothLogs, "<Alpha "));
  EXPECT_EQ(LinesWith(shared, "<Beta "), LinesWith(bothLogs, "<Beta "));
}

}  // namespace
}  // namespace e2e
