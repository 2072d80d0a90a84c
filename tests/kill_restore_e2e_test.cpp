// schrest killed at every point: a restore cut short by SIGKILL at its K-th
// client call leaves a sound tree store and a run log that holds every line up
// to the kill, a plain run afterwards completes it to what one clean run
// makes, and a further run changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e {
namespace {

using restore::ExpectedConsole;
using restore::kBaseTreeText;
using restore::kTree;
using restore::Lines;
using restore::MakeTree;

constexpr char kPristine[] = "pristine.db";
constexpr std::uint32_t kSeed = 20260422;
constexpr int kExtendedAttrs = 32;
constexpr int kExtendedClasses = 32;
constexpr std::size_t kKillPoints = 220;
constexpr std::size_t kEvenPoints = 180;  // the rest are drawn at random
constexpr int kShards = 6;
constexpr int kMostFailingPoints = 3;  // a shard stops after this many

// A generated archive and the names of its definitions in file order.
struct Archive {
  std::string text;
  std::vector<std::pair<std::string, bool>> attrs;    // name, base
  std::vector<std::pair<std::string, bool>> classes;  // name, base
};

// Draws from a fixed-seed engine; raw draws keep the archive the same everywhere.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(engine_() % n); }
  std::string Hex(std::uint32_t bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint32_t i = 0; i < bytes; ++i) {
      const std::uint32_t byte = Below(256);
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    return hex;
  }
  // Up to `most` distinct names from pool, in drawn order.
  std::vector<std::string> Some(const std::vector<std::string>& pool, std::uint32_t most) {
    std::vector<std::string> picked;
    const std::uint32_t count = Below(most + 1);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::string& name = pool[Below(static_cast<std::uint32_t>(pool.size()))];
      if (std::find(picked.begin(), picked.end(), name) == picked.end()) picked.push_back(name);
    }
    return picked;
  }
  template <typename T>
  void Shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i) {
      std::swap(items[i - 1], items[Below(static_cast<std::uint32_t>(i))]);
    }
  }

 private:
  std::mt19937 engine_;
};

std::string Join(const std::vector<std::string>& names) {
  std::string line;
  for (const std::string& name : names) line += (line.empty() ? "" : ",") + name;
  return line;
}

std::string Numbered(const char* stem, int i) {
  return stem + std::string(i < 10 ? "0" : "") + std::to_string(i);
}

// The base tree's definitions as an archive lists them, with extended
// attributes added to the optional lists of its base classes; every extended
// class depends only on base classes and on extended classes made before it,
// and the file holds the classes shuffled, so many wait for later ones.
Archive GenerateArchive() {
  Draw draw(kSeed);
  Archive archive;
  std::vector<std::string> extAttrs;
  std::string attrLines;
  for (const char* base : {"CN", "Description", "Surname", "Telephone"}) {
    attrLines += std::string(base) + ",4,3,1,64,0,\n";
    archive.attrs.emplace_back(base, true);
  }
  for (int i = 0; i < kExtendedAttrs; ++i) {
    const std::string name = Numbered("Kill Attr ", i);
    const std::uint32_t lower = draw.Below(4);
    const std::uint32_t idLength = draw.Below(6);
    attrLines += name + "," + std::to_string(draw.Below(4)) + "," + std::to_string(draw.Below(28)) +
                 "," + std::to_string(lower) + "," + std::to_string(lower + draw.Below(200)) + "," +
                 std::to_string(idLength) + "," + draw.Hex(idLength) + "\n";
    extAttrs.push_back(name);
    archive.attrs.emplace_back(name, false);
  }

  std::vector<std::string> blocks;  // class blocks, each with its name first
  std::vector<std::string> made{"Top", "Organization", "Person"};
  for (int i = 0; i < kExtendedClasses; ++i) {
    const std::string name = Numbered("Kill Class ", i);
    std::vector<std::string> supers;
    if (i > 0 && draw.Below(3) != 0) {
      // Mostly the class made just before, so chains grow long.
      supers.push_back(draw.Below(2) == 0 ? made.back()
                                          : made[3 + draw.Below(static_cast<std::uint32_t>(i))]);
    } else {
      supers.push_back(made[draw.Below(3)]);
    }
    const std::uint32_t idLength = draw.Below(8);
    std::vector<std::string> mandatory{"CN"};
    for (const std::string& attr : draw.Some(extAttrs, 1)) mandatory.push_back(attr);
    blocks.push_back(name + "," + std::to_string(draw.Below(4)) + "," + std::to_string(idLength) +
                     "," + draw.Hex(idLength) + "\n" + Join(supers) + "\n" +
                     Join(draw.Some(made, 2)) + "\nCN\n" + Join(mandatory) + "\n" +
                     Join(draw.Some(extAttrs, 3)) + "\n");
    made.push_back(name);
  }
  // The base classes as the tree holds them, each with more optional attributes.
  const std::vector<std::pair<std::string, std::string>> bases{
      {"Top", "\n\n\n\n"},
      {"Organization", "Top\nTop\nCN\nCN\n"},
      {"Person", "Top\nOrganization\nCN\nCN,Surname\n"}};
  for (const auto& [name, items] : bases) {
    std::vector<std::string> optional;
    if (name != "Top") optional.push_back("Description");
    for (const std::string& attr : draw.Some(extAttrs, 5)) optional.push_back(attr);
    blocks.push_back(name + ",4,0,\n" + items + Join(optional) + "\n");
  }
  draw.Shuffle(blocks);

  archive.text = "[Attributes]\n" + attrLines + "[Classes]\n";
  for (const std::string& block : blocks) {
    archive.text += block;
    const std::string name = block.substr(0, block.find(','));
    archive.classes.emplace_back(name, !name.starts_with("Kill Class "));
  }
  archive.text += "[EOF]\n";
  return archive;
}

// The stage lines of a run over a tree that already holds the whole archive.
std::string AllSkippedStage(const Archive& archive) {
  std::string stage = "Restoring NDS Schema attributes...\n";
  for (const auto& [name, base] : archive.attrs) {
    stage += base ? " Skipped  Base     attribute: <" + name + ">\n"
                  : " Skipped  Extended attribute: <" + name + "> (already exists)\n";
  }
  stage += "Restoring NDS Schema classes (pass 1)...\n";
  for (const auto& [name, base] : archive.classes) {
    stage += base ? " Skipped  Base     class: <" + name + ">\n"
                  : " Skipped  Extended class: <" + name + "> (already exists)\n";
  }
  return stage + "Restoring non-base optional attributes to base NDS Schema classes...\n";
}

// The schema part of `ndstree show` as a sorted list of definitions: each
// attribute line, and each class block with its optional attributes sorted when
// it is a base class (the tree appends them in the order the restores ran).
std::vector<std::string> SchemaDefinitions(const std::string& show) {
  const std::vector<std::string> lines = Lines(show);
  std::vector<std::string> definitions;
  auto at = std::find(lines.begin(), lines.end(), "[Attributes]");
  if (at == lines.end()) return {"no [Attributes] line in:\n" + show};
  for (++at; at != lines.end() && *at != "[Classes]"; ++at) definitions.push_back(*at);
  if (at == lines.end()) return {"no [Classes] line in:\n" + show};
  for (++at; at != lines.end() && *at != "[EOF]";) {
    const std::string head = *at++;
    std::string block = head;
    std::vector<std::string> items;
    for (int group = 0; group < 5 && at != lines.end(); ++group) items.push_back(*at++);
    if (items.size() != 5) return {"class block cut short: " + head};
    const std::size_t comma = head.find(',');
    const bool base = (std::stoul(head.substr(comma + 1)) & 4) != 0;
    if (base) {
      std::vector<std::string> optional;
      std::string name;
      for (char c : items[4] + ",") {
        if (c != ',') {
          name += c;
        } else if (!name.empty()) {
          optional.push_back(name);
          name.clear();
        }
      }
      std::sort(optional.begin(), optional.end());
      items[4] = '{';
      items[4] += Join(optional);
      items[4] += '}';
    }
    for (const std::string& item : items) block += "\n  " + item;
    definitions.push_back(block);
  }
  std::sort(definitions.begin(), definitions.end());
  return definitions;
}

// What `actual` lacks of `expected` and holds beyond it; "" when they agree.
std::string SchemaDifference(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> want = SchemaDefinitions(expected);
  const std::vector<std::string> got = SchemaDefinitions(actual);
  std::vector<std::string> missing;
  std::vector<std::string> extra;
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(),
                      std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  std::string text;
  for (const std::string& definition : missing) text += "missing: " + definition + "\n";
  for (const std::string& definition : extra) text += "extra: " + definition + "\n";
  return text;
}

// The settings part of `ndstree show`, before the schema.
std::string Settings(const std::string& show) { return show.substr(0, show.find("[Attributes]")); }

// The first n lines of text, each with its line end.
std::string FirstLines(const std::string& text, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < n && end != std::string::npos; ++i) {
    end = text.find('\n', end);
    if (end != std::string::npos) ++end;
  }
  return end == std::string::npos ? text : text.substr(0, end);
}

// Kill points 1..calls: evenly spread, the first and last call included, then
// random ones from a fixed seed up to kKillPoints in all.
std::vector<std::size_t> KillPoints(std::size_t calls) {
  std::set<std::size_t> points{1, calls};
  const std::size_t step = std::max<std::size_t>(1, calls / kEvenPoints);
  for (std::size_t k = 1; k <= calls; k += step) points.insert(k);
  std::mt19937 engine(kSeed);
  while (points.size() < kKillPoints) points.insert(1 + engine() % calls);
  return {points.begin(), points.end()};
}

// Failures recorded so far in the running test.
int FailureCount() {
  return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

class KillRestoreE2e : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    MakeTree(ws_, kBaseTreeText);
    std::filesystem::copy_file(ws_.Path(kTree), ws_.Path(kPristine));
    ws_.Write("SCHEMA.DAT", DatText(archive_.text));
  }

  // Puts the base-only tree back as kTree, with no journal of an earlier run.
  void FreshTree() {
    for (const char* suffix : {"", "-wal", "-shm"}) ws_.Remove(std::string(kTree) + suffix);
    std::filesystem::copy_file(ws_.Path(kPristine), ws_.Path(kTree));
  }

  // A plain run that must end cleanly and release everything; returns its console.
  std::string RunToCompletion() {
    const RunResult run = ws_.Run("schrest", kTree);
    ExpectCleanExit(run);
    EXPECT_EQ(UnreleasedInTrace(ws_.TakeTrace()), std::vector<std::string>{});
    return ws_.Normalize(run.console);
  }

  Workspace ws_;
  const Archive archive_ = GenerateArchive();
};

TEST_P(KillRestoreE2e, KilledRestoreIsCompletedByTheNextRun) {
  // The clean run: its calls, in order, are what every killed run repeats up to K.
  const RunResult clean = ws_.Run("schrest", kTree);
  ExpectCleanExit(clean);
  const std::string cleanConsole = ws_.Normalize(clean.console);
  const std::string cleanTrace = ws_.TakeTrace();
  EXPECT_EQ(UnreleasedInTrace(cleanTrace), std::vector<std::string>{});
  const std::string cleanShow = ws_.Ndstree({"show", kTree, "--archive"});
  const std::vector<std::string> calls = Lines(cleanTrace);
  ASSERT_FALSE(calls.empty());
  const std::size_t callCount = calls.size() - 1;  // all but the exit line
  ASSERT_EQ(calls.back(), "exit buffers=0 iterations=0 contexts=0 tables=0");
  ASSERT_GT(callCount, kKillPoints);
  // The fixture makes every stage work: deferral over several passes, optional
  // attributes added to base classes, nothing left over or refused.
  EXPECT_NE(cleanConsole.find(" Deferred Extended class: <"), std::string::npos);
  EXPECT_NE(cleanConsole.find("Restoring NDS Schema classes (pass 3)..."), std::string::npos);
  EXPECT_NE(cleanConsole.find(" Restored optional attribute: <"), std::string::npos);
  EXPECT_EQ(cleanConsole.find("Error"), std::string::npos) << cleanConsole;
  EXPECT_EQ(cleanConsole.find("could not be restored"), std::string::npos) << cleanConsole;
  // The clean run again, with its trace in its run log: which lines come before which call.
  FreshTree();
  ws_.Remove("SCHREST.LOG");
  ExpectCleanExit(ws_.Run("schrest", kTree, RunOptions{{"NDS_TRACE=" + ws_.Path("SCHREST.LOG")}}));
  const std::string logWithTrace = ws_.Read("SCHREST.LOG");

  const std::string allSkipped = ExpectedConsole(AllSkippedStage(archive_));
  const std::vector<std::size_t> points = KillPoints(callCount);
  int failedPoints = 0;
  for (std::size_t i = static_cast<std::size_t>(GetParam()); i < points.size(); i += kShards) {
    const std::size_t k = points[i];
    SCOPED_TRACE("NDS_KILL_AT=" + std::to_string(k) + ", at: " + calls[k - 1]);
    const int failuresBefore = FailureCount();
    FreshTree();
    ws_.Remove("SCHREST.LOG");

    const RunResult killed =
        ws_.Run("schrest", kTree, RunOptions{{"NDS_KILL_AT=" + std::to_string(k)}});
    EXPECT_EQ(killed.signal, SIGKILL);
    // Killed at call k: the calls before it, exactly as the clean run made them,
    // and every run-log line that the clean run wrote before that call.
    EXPECT_EQ(ws_.TakeTrace(), FirstLines(cleanTrace, k - 1));
    EXPECT_EQ(ws_.Normalize(ws_.Read("SCHREST.LOG")),
              ws_.Normalize(RunLogBeforeCall(logWithTrace, k)));
    const RunResult shown = ws_.NdstreeResult({"show", kTree, "--archive"});
    EXPECT_EQ(shown.exitStatus, 0) << shown.errors;

    // Exit status 0 does not carry the run's status: the lines must show no failure.
    const std::string second = RunToCompletion();
    EXPECT_EQ(second.find(" Error on "), std::string::npos) << second;
    EXPECT_EQ(second.find("() = <"), std::string::npos) << second;
    EXPECT_EQ(second.find("could not be restored"), std::string::npos) << second;
    const std::string completed = ws_.Ndstree({"show", kTree, "--archive"});
    EXPECT_EQ(Settings(completed), Settings(cleanShow));
    EXPECT_EQ(SchemaDifference(cleanShow, completed), "");

    EXPECT_EQ(RunToCompletion(), allSkipped);
    EXPECT_EQ(ws_.Ndstree({"show", kTree, "--archive"}), completed);

    if (FailureCount() > failuresBefore && ++failedPoints == kMostFailingPoints) {
      FAIL() << "stopping after " << kMostFailingPoints << " failing kill points";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, KillRestoreE2e, ::testing::Range(0, kShards),
                         [](const auto& info) { return "Shard" + std::to_string(info.param); });

}  // namespace
}  // namespace e2e
