// schdiff against schrest: for seeded random archives (prerequisite chains,
// diamonds, cycles, missing prerequisites, base classes gaining optional
// attributes, names differing only in letter case, definitions the tree holds
// with other fields, failing definitions, a class of many long names), every create, skip, pass,
// never, optional addition and failure that schdiff predicts is what schrest's lines then report,
// and schdiff after the restore finds only what was left; a plan that fails is a restore that
// changes nothing. SCHDIFF_AGREEMENT_SEEDS raises the number of archives of each shard
// (scripts/schdiff-agreement.sh). Files that neither takes, and a line at the readers' limit.
// The client's reasons, each plan whole: the restore meets each where the plan says.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"
#include "tests/schdiff_agreement.h"

namespace e2e {
namespace {

using agreement::Dice;
using agreement::Join;

constexpr int kShards = 8;
constexpr int kSeedsPerShard = 40;  // 320 archives in the normal suite
// Seventy names of 32 characters make 2240 characters in one class's optional list, before
// separators are counted.
constexpr int kWideAttributes = 70;

struct Scenario {
  std::string tree;
  std::string archive;
};

// The tree: the small base tree, sometimes with extensions of its own.
Scenario Generate(unsigned seed) {
  // Every choice below draws from this one engine in turn, so adding, dropping or moving a draw
  // changes what the later choices give for the same seed.
  Dice dice(seed);
  Scenario s;
  std::string treeAttrs = "CN,4,3,1,64,0,\nDescription,4,3,1,1024,0,\nSurname,4,3,1,64,0,\n";
  std::string treeClasses =
      "Top,4,0,\n\n\n\n\n\n"
      "Organization,4,0,\nTop\nTop\nCN\nCN\nDescription\n"
      "Person,4,0,\nTop\nOrganization\nCN\nCN,Surname\nDescription\n";
  const bool treeBadge = dice.Chance(50);
  const bool treeKnown = dice.Chance(40);
  const bool treeZone = dice.Chance(30);
  if (treeBadge) treeAttrs += "Badge,2,3,1,16,0,\n";
  // The archive spells these two names Zone and \x8Erger, so only the first byte differs from the
  // tree's spelling.
  if (treeZone) {
    treeAttrs += "zone,2,3,1,8,0,\n\x84rger,2,3,1,8,0,\n";
    // Top is the first block, so its old text is cut off by length and a block with an optional
    // list put in its place. The literal measured here must stay equal to the Top block above.
    treeClasses = "Top,4,0,\n\n\n\n\nzone,\x84rger\n" +
                  treeClasses.substr(std::string("Top,4,0,\n\n\n\n\n\n").size());
  }
  if (treeKnown) treeClasses += "Known,2,0,\nTop\nOrganization\nCN\nCN\n\n";
  s.tree = "[Attributes]\n" + treeAttrs + "[Classes]\n" + treeClasses + "[EOF]\n";

  std::vector<std::string> attrs;  // extended attributes of the file, for the lists
  std::string fileAttrs;
  if (dice.Chance(50)) fileAttrs += "CN,4,3,1,64,0,\n";
  // Flags of 4 mark a base attribute, yet no generated tree defines this one.
  if (dice.Chance(8)) fileAttrs += "Ghost Base,4,3,1,64,0,\n";
  const int attrCount = 1 + dice.Below(5);
  // At least one attribute is made, because Pick on an empty list would take a remainder by zero.
  for (int k = 0; k < attrCount; ++k) {
    std::string name = "Attr" + std::to_string(k);
    if (dice.Chance(15)) name = dice.Chance(50) ? "Badge" : "badge";
    if (dice.Chance(5)) name = dice.Chance(50) ? "Zone" : "\x8Erger";
    // A Badge already in the tree differs from the file's in any case: its upper bound is 16 there
    // and 8 to 10 here.
    const int syntax = dice.Chance(4) ? 40 : dice.Below(28);
    fileAttrs +=
        name + ",2," + std::to_string(syntax) + ",1," + std::to_string(8 + dice.Below(3)) + ",0,\n";
    attrs.push_back(name);
  }
  const std::vector<std::string> knownAttrs = {"CN", "Description", "Surname"};
  const auto someAttr = [&]() -> std::string {
    if (dice.Chance(4)) return "Typo" + std::to_string(dice.Below(3));
    return dice.Chance(60) ? dice.Pick(attrs) : dice.Pick(knownAttrs);
  };

  const int classCount = 2 + dice.Below(9);
  std::vector<std::string> names;
  for (int k = 0; k < classCount; ++k) {
    // The k > 0 test also keeps Below from being called with zero. At k = 3 a draw of 1 gives c1,
    // which repeats an earlier C1 in the other letter case.
    names.push_back(k > 0 && dice.Chance(8) ? "c" + std::to_string(dice.Below(k))
                                            : "C" + std::to_string(k));
  }
  // Picking from all names lets a class need an earlier one, a later one or itself, which gives
  // chains, diamonds and cycles. Ghost0 and Ghost1 are defined nowhere; Known may be in the tree,
  // in the file, in both or in neither.
  const auto prerequisite = [&]() -> std::string {
    const int roll = dice.Below(100);
    if (roll < 30) return "Top";
    if (roll < 40) return dice.Chance(50) ? "Organization" : "Person";
    if (roll < 85) return dice.Pick(names);
    if (roll < 90) return "Ghost" + std::to_string(dice.Below(2));
    return "Known";
  };
  std::vector<std::string> blocks;
  for (const std::string& name : names) {
    std::vector<std::string> supers = {prerequisite()};
    if (dice.Chance(15)) supers.push_back(prerequisite());
    std::vector<std::string> containers;
    for (int c = dice.Below(3); c > 0; --c) containers.push_back(prerequisite());
    std::vector<std::string> optional;
    for (int o = dice.Below(3); o > 0; --o) optional.push_back(someAttr());
    const std::string naming = dice.Chance(80) ? "CN" : someAttr();
    blocks.push_back(name + ",2,0,\n" + Join(supers) + "\n" + Join(containers) + "\n" + naming +
                     "\n" + naming + "\n" + Join(optional) + "\n");
  }
  // Below(size + 1) can return size itself, so the block may land at any position, the end
  // included.
  if (dice.Chance(15)) {
    blocks.insert(blocks.begin() + dice.Below(static_cast<int>(blocks.size()) + 1),
                  std::string(dice.Chance(50) ? "Known" : "known") + ",2,0,\nTop\n" +
                      (dice.Chance(50) ? "Organization" : "Person") + "\nCN\nCN\n\n");
  }
  // Some picks need no addition: the tree's Person already has Description as optional and Surname
  // as mandatory. Typo9 is defined on neither side.
  if (dice.Chance(60)) {
    std::vector<std::string> optional;
    for (int o = dice.Below(4); o > 0; --o) {
      const int roll = dice.Below(100);
      optional.push_back(roll < 60   ? dice.Pick(attrs)
                         : roll < 75 ? "description"
                         : roll < 85 ? "Surname"
                         : roll < 95 ? (dice.Chance(50) ? "Zone" : "\x8Erger")
                                     : "Typo9");
    }
    blocks.insert(blocks.begin() + dice.Below(static_cast<int>(blocks.size()) + 1),
                  "Person,4,0,\nTop\nOrganization\nCN\nCN,Surname\n" + Join(optional) + "\n");
  }
  if (dice.Chance(25)) {
    blocks.insert(
        blocks.begin() + dice.Below(static_cast<int>(blocks.size()) + 1),
        std::string("Top,4,0,\n\n\n\n\n") + (dice.Chance(50) ? dice.Pick(attrs) : "") + "\n");
  }
  if (dice.Chance(4)) blocks.push_back("Printer,4,0,\nTop\n\nCN\nCN\nDescription\n");
  if (dice.Chance(4)) {
    // A class of many long names: one request must carry it whole.
    std::vector<std::string> wide;
    // These names go into the file's attributes but not into attrs, so no other class draws them.
    for (int w = 0; w < kWideAttributes; ++w) {
      char name[40];
      std::snprintf(name, sizeof name, "Wide Class Attribute Number %04d", w);  // 32 characters
      wide.push_back(name);
      fileAttrs += wide.back() + ",2,3,1,8,0,\n";
    }
    blocks.insert(blocks.begin() + dice.Below(static_cast<int>(blocks.size()) + 1),
                  agreement::ClassLines("Wide,2,0,", {"Top"}, {}, "CN", {"CN"}, wide));
  }
  std::string classes;
  for (const std::string& block : blocks) classes += block;
  s.archive = "[Attributes]\n" + fileAttrs + "[Classes]\n" + classes + "[EOF]\n";
  return s;
}

class SchdiffAgreementE2e : public ::testing::TestWithParam<int> {};

TEST_P(SchdiffAgreementE2e, PlanIsWhatTheRestoreDoes) {
  const int perShard = agreement::SeedsPerShard(kSeedsPerShard);
  Workspace ws;
  for (int n = 0; n < perShard; ++n) {
    // The factor keeps the shards' seeds apart: shard 2 starts at 2000006 and shard 3 at 3000009.
    const unsigned seed = static_cast<unsigned>(GetParam() * 1000003 + n);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Scenario scenario = Generate(seed);
    const std::string tree = "t" + std::to_string(n) + ".db";
    ws.CreateTreeFromText(tree, scenario.tree);
    ws.Write("SCHEMA.DAT", DatText(scenario.archive));
    agreement::Runs runs;
    // The order matters: the first plan must see the tree before schrest changes it, and the
    // second must see the result.
    runs.plan = ws.RunWithArgs("schdiff", {}, tree);
    runs.restore = ws.Run("schrest", tree);
    runs.after = ws.RunWithArgs("schdiff", {}, tree);
    agreement::ExpectAgreement(scenario.archive, runs);
    ws.TakeTrace();
    ws.Remove(tree);
    // A failed ASSERT leaves only ExpectAgreement, so the loop has to stop itself here. Failed
    // EXPECTs let the next seed run.
    if (testing::Test::HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, SchdiffAgreementE2e, ::testing::Range(0, kShards));

// An archive whose last class lists Locker Code and Telephone on an optional
// line of exactly `length` characters (empty fields between the commas pad
// it); cut, the file ends inside that line.
std::string ArchiveWithOptionalLine(std::size_t length, bool cut) {
  std::string optional = "Locker Code,Telephone";
  optional.resize(length, ',');
  return DatText("[Attributes]\nLocker Code,2,3,1,32,0,\n[Classes]\n") +
         DatText("Locker,2,0,\nTop\nOrganization\nCN\nCN\n") + optional +
         (cut ? "" : DatText("\n[EOF]\n"));
}

// Refusals of the file that the restore meets before its first change, and a
// line at the readers' limit: schdiff refuses the file as schrest names it,
// and schrest changes nothing; a file schdiff takes, schrest restores as planned.
TEST(SchdiffAgreementFileE2e, FileRefusedByOneIsRefusedByTheOtherAndChangesNothing) {
  constexpr std::size_t kLimit = 1024 * 1024;
  const struct {
    const char* what;
    std::string archive;
    std::string failure;  // schrest's failure line; empty: the file is good
  } cases[] = {
      {"a line at the limit", ArchiveWithOptionalLine(kLimit, false), ""},
      {"a line past the limit", ArchiveWithOptionalLine(kLimit + 1, false),
       "Unable to read data file; line <9>: line longer than 1048576 characters"},
      {"a malformed last line", ArchiveWithOptionalLine(40, true),
       "Unable to read data file; line <9>: line cut short: no line end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    restore::MakeTree(ws, restore::kBaseTreeText);
    ws.Write("SCHEMA.DAT", c.archive);
    const std::string before = ws.Ndstree({"show", restore::kTree, "--archive"});
    agreement::Runs runs;
    runs.plan = ws.RunWithArgs("schdiff", {}, restore::kTree);
    runs.restore = ws.Run("schrest", restore::kTree);
    runs.after = ws.RunWithArgs("schdiff", {}, restore::kTree);
    ws.TakeTrace();
    if (c.failure.empty()) {
      EXPECT_EQ(runs.plan.exitStatus, 1) << runs.plan.console << runs.plan.errors;
      agreement::ExpectAgreement(c.archive.substr(0, 200), runs);
      EXPECT_NE(ws.Ndstree({"show", restore::kTree, "--archive"}), before);
      continue;
    }
    EXPECT_EQ(runs.plan.errors, "schdiff: SCHEMA.DAT: " + c.failure + "\n");
    EXPECT_EQ(runs.plan.exitStatus, 3);
    ExpectExit(runs.restore, kExitFailed);
    const std::string stage = " " + c.failure + "\n" + restore::kNothingRestored;
    EXPECT_EQ(ws.Normalize(runs.restore.console), restore::ExpectedConsole(stage));
    EXPECT_EQ(ws.Normalize(ws.Read("SCHREST.LOG")), restore::ExpectedRunLog(stage));
    EXPECT_EQ(ws.Ndstree({"show", restore::kTree, "--archive"}), before);
    EXPECT_EQ(runs.after.errors, runs.plan.errors);
  }
}

// The reasons a plan gives are the client's, asked through its check-only
// calls, and the restore then meets each where the plan says: a name the
// tree's code page cannot hold, an attribute nothing defines, a prerequisite class
// nothing makes, an optional attribute the class lists already. A failing
// plan is a restore that changes nothing.
TEST(SchdiffAgreementReasonsE2e, EachReasonIsTheClientsAndTheRestoreMeetsIt) {
  const struct {
    const char* what;
    int codePage;
    std::string archive;
    std::string plan;  // schdiff's console, whole
  } cases[] = {
      {"a name the tree's code page cannot hold", 932,
       "[Attributes]\nRoom,2,3,1,8,0,\nBad\xFFName,2,3,1,8,0,\n"
       "[Classes]\nShed,2,0,\nTop\n\nCN\nCN\nBad\xFFName\n[EOF]\n",
       "Attributes:\n"
       "create   attribute <Room>\n"
       "fail     attribute <Bad\xFFName>: <Bad\xFFName> holds a character that the tree's code "
       "page cannot hold (NWDSPutAttrName() = <-658>)\n"
       "Classes:\n"
       "later    class <Shed> (not reached: the restore stops before it)\n"
       "         problem: <Bad\xFFName> holds a character that the tree's code page cannot hold\n"
       "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
       "the restore would fail\n"},
      {"an attribute nothing defines", 437,
       "[Attributes]\nShelf,2,3,1,8,0,\n[Classes]\n"
       "Locker,2,0,\nTop\n\nShelf\nShelf\nLoker Code\n"
       "Rack,2,0,\nTop\n\nShelf\nShelf\nLoker Code,Sheff,Shelf\n[EOF]\n",
       "Attributes:\n"
       "create   attribute <Shelf>\n"
       "Classes:\n"
       "fail     class <Locker> (pass 1): attribute <Loker Code> is not in the tree "
       "(NWDSDefineClass() = <-613>)\n"
       "later    class <Rack> (not reached: the restore stops before it)\n"
       "         problem: attribute <Loker Code> is not in the tree\n"
       "         problem: attribute <Sheff> is not in the tree\n"
       "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
       "the restore would fail\n"},
      {"a prerequisite class nothing makes", 437,
       "[Attributes]\n[Classes]\n"
       "Drawer,2,0,\nTop\nCabinet\nCN\nCN\n\n"
       "Cabinet,2,0,\nFurniture\nOrganization,Yard\nCN\nCN\n\n"
       "Desk,2,0,\nTop\nOrganization\nCN\nCN\n\n[EOF]\n",
       "Attributes:\n"
       "Classes:\n"
       "never    class <Drawer>: it waits for <Cabinet>, never created\n"
       "never    class <Cabinet>: super class <Furniture> is not in the tree; containment class "
       "<Yard> is not in the tree\n"
       "create   class <Desk> (pass 1)\n"
       "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 2 never created, 0 "
       "differ\n"},
      {"an optional attribute the class lists already", 437,
       "[Attributes]\nRoom,2,3,1,8,0,\n[Classes]\n"
       "Person,4,0,\nTop\nOrganization\nCN\nCN,Surname\nDESCRIPTION,Room,room\n[EOF]\n",
       "Attributes:\n"
       "create   attribute <Room>\n"
       "Classes:\n"
       "skip     class <Person> (base)\n"
       "fail     optional attribute <Room> to base class <Person>: the class lists it already as "
       "<Room> (NWDSModifyClassDef() = <-614>)\n"
       "add      optional attribute <room> to base class <Person>\n"
       "Summary: 1 to create, 1 optional attributes to add, 1 skipped, 0 never created, 0 differ; "
       "the restore would fail\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws;
    restore::MakeTree(ws, restore::kBaseTreeText);
    ws.Ndstree({"set", restore::kTree, "codepage", std::to_string(c.codePage)});
    ws.Write("SCHEMA.DAT", DatText(c.archive));
    const std::string before = ws.Ndstree({"show", restore::kTree, "--archive"});
    agreement::Runs runs;
    runs.plan = ws.RunWithArgs("schdiff", {}, restore::kTree);
    EXPECT_EQ(runs.plan.console, c.plan);
    EXPECT_EQ(runs.plan.exitStatus, 2);
    runs.restore = ws.Run("schrest", restore::kTree);
    runs.after = ws.RunWithArgs("schdiff", {}, restore::kTree);
    ws.TakeTrace();
    agreement::ExpectAgreement(c.archive, runs);
    if (c.plan.ends_with("the restore would fail\n")) {
      EXPECT_NE(runs.restore.console.find(restore::kNothingRestored), std::string::npos)
          << runs.restore.console;
      EXPECT_EQ(ws.Ndstree({"show", restore::kTree, "--archive"}), before);
    }
  }
}

}  // namespace
}  // namespace e2e
