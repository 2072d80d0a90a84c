// schdiff against schrest: for seeded random archives (prerequisite chains,
// diamonds, cycles, missing prerequisites, base classes gaining optional
// attributes, names differing only in letter case, definitions the tree holds
// with other fields, failing definitions), every create, skip, pass, never,
// optional addition and failure that schdiff predicts is what schrest's lines
// then report, and schdiff after the restore finds only what was left.
// SCHDIFF_AGREEMENT_SEEDS raises the number of archives of each shard
// (scripts/schdiff-agreement.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e {
namespace {

constexpr int kShards = 8;
constexpr int kSeedsPerShard = 40;  // 320 archives in the normal suite

// Deterministic choices on every platform: plain arithmetic on the engine's output.
class Dice {
 public:
  explicit Dice(unsigned seed) : engine_(seed) {}
  int Below(int n) { return static_cast<int>(engine_() % static_cast<unsigned>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
  }

 private:
  std::mt19937 engine_;
};

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

struct Scenario {
  std::string tree;
  std::string archive;
};

// The tree: the small base tree, sometimes with extensions of its own.
Scenario Generate(unsigned seed) {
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
  if (treeZone) {
    treeAttrs += "zone,2,3,1,8,0,\n\x84rger,2,3,1,8,0,\n";
    treeClasses = "Top,4,0,\n\n\n\n\nzone,\x84rger\n" +
                  treeClasses.substr(std::string("Top,4,0,\n\n\n\n\n\n").size());
  }
  if (treeKnown) treeClasses += "Known,2,0,\nTop\nOrganization\nCN\nCN\n\n";
  s.tree = "[Attributes]\n" + treeAttrs + "[Classes]\n" + treeClasses + "[EOF]\n";

  std::vector<std::string> attrs;  // extended attributes of the file, for the lists
  std::string fileAttrs;
  if (dice.Chance(50)) fileAttrs += "CN,4,3,1,64,0,\n";
  if (dice.Chance(8)) fileAttrs += "Ghost Base,4,3,1,64,0,\n";
  const int attrCount = 1 + dice.Below(5);
  for (int k = 0; k < attrCount; ++k) {
    std::string name = "Attr" + std::to_string(k);
    if (dice.Chance(15)) name = dice.Chance(50) ? "Badge" : "badge";
    if (dice.Chance(5)) name = dice.Chance(50) ? "Zone" : "\x8Erger";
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
    names.push_back(k > 0 && dice.Chance(8) ? "c" + std::to_string(dice.Below(k))
                                            : "C" + std::to_string(k));
  }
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
  if (dice.Chance(15)) {
    blocks.insert(blocks.begin() + dice.Below(static_cast<int>(blocks.size()) + 1),
                  std::string(dice.Chance(50) ? "Known" : "known") + ",2,0,\nTop\n" +
                      (dice.Chance(50) ? "Organization" : "Person") + "\nCN\nCN\n\n");
  }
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
  std::string classes;
  for (const std::string& block : blocks) classes += block;
  s.archive = "[Attributes]\n" + fileAttrs + "[Classes]\n" + classes + "[EOF]\n";
  return s;
}

using Events = std::multiset<std::string>;

// The client call in a failure's text, "(CALL() = <S>)" at its end.
std::string CallOf(const std::string& text) {
  static const std::regex call(R"(\((NW\w+\(\) = <-?\d+>)\)$)");
  std::smatch match;
  return std::regex_search(text, match, call) ? match[1].str() : "<no call in: " + text + ">";
}

struct Predicted {
  Events events;
  std::vector<std::string> never;  // lines
  std::vector<std::string>
      differences;  // detail lines: differences, base definitions lacking, problems
  bool fails = false;
  std::size_t neverCount = 0;
};

Predicted ReadPlan(const std::string& out) {
  static const std::regex createAttr(R"(^create   attribute <(.*)>$)");
  static const std::regex skipAttr(R"(^skip     attribute <(.*)> \((base|already in the tree)\)$)");
  static const std::regex failAttr(R"(^fail     attribute <(.*)>: (.*)$)");
  static const std::regex createClass(R"(^create   class <(.*)> \(pass (\d+)(; waits for .*)?\)$)");
  static const std::regex skipClass(
      R"(^skip     class <(.*)> \((base|already in the tree|pass \d+; another line of the file makes it)\)$)");
  static const std::regex failClass(R"(^fail     class <(.*)>( \(pass (\d+)\))?: (.*)$)");
  static const std::regex neverClass(R"(^never    class <(.*)>: .*$)");
  static const std::regex add(R"(^add      optional attribute <(.*)> to base class <(.*)>$)");
  static const std::regex failAdd(
      R"(^fail     optional attribute <(.*)> to base class <(.*)>: (.*)$)");
  static const std::regex failRead(R"(^fail     optional attributes of base class <(.*)>: (.*)$)");
  Predicted p;
  std::set<std::string> neverNames;
  for (const std::string& line : Lines(out)) {
    std::smatch m;
    if (std::regex_match(line, m, createAttr)) {
      p.events.insert("restored attribute " + m[1].str());
    } else if (std::regex_match(line, m, skipAttr)) {
      p.events.insert((m[2] == "base" ? "skipped base attribute " : "skipped attribute ") +
                      m[1].str());
    } else if (std::regex_match(line, m, failAttr)) {
      p.fails = true;
      const std::string call = CallOf(m[2]);
      p.events.insert("call " + call);
      if (call.starts_with("NWDSDefineAttr")) p.events.insert("error attribute " + m[1].str());
    } else if (std::regex_match(line, m, createClass)) {
      p.events.insert("restored class " + m[1].str() + " pass " + m[2].str());
    } else if (std::regex_match(line, m, skipClass)) {
      p.events.insert((m[2] == "base" ? "skipped base class " : "skipped class ") + m[1].str());
    } else if (std::regex_match(line, m, failClass)) {
      p.fails = true;
      const std::string call = CallOf(m[4]);
      p.events.insert("call " + call);
      if (call.starts_with("NWDSDefineClass")) {
        p.events.insert("error class " + m[1].str() + " pass " + m[3].str());
      }
    } else if (std::regex_match(line, m, neverClass)) {
      p.never.push_back(line);
      // The count line counts each name once, in any letter case (the names are ASCII here).
      std::string folded = m[1].str();
      for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      neverNames.insert(folded);
      p.neverCount = neverNames.size();
    } else if (std::regex_match(line, m, add)) {
      p.events.insert("added " + m[1].str() + " to " + m[2].str());
    } else if (std::regex_match(line, m, failAdd)) {
      p.fails = true;
      const std::string call = CallOf(m[3]);
      p.events.insert("call " + call);
      if (call.starts_with("NWDSModifyClassDef")) p.events.insert("error modifying " + m[2].str());
    } else if (std::regex_match(line, m, failRead)) {
      p.fails = true;
      p.events.insert("call " + CallOf(m[2]));
    } else if (line.starts_with("         ")) {
      p.differences.push_back(line);
    }
  }
  return p;
}

struct Reported {
  Events events;
  std::size_t notRestored = 0;  // from the count line
};

Reported ReadRestore(const std::string& console) {
  static const std::regex pass(R"(^Restoring NDS Schema classes \(pass (\d+)\)\.\.\.$)");
  static const std::regex call(R"(^NW\w+\(\) = <-?\d+>$)");
  static const std::regex count(R"(^(\d+) NDS Schema classes could not be restored!$)");
  static const std::regex added(R"(^ Restored optional attribute: <(.*)> to Base class: <(.*)>$)");
  Reported r;
  std::string currentPass = "0";
  for (const std::string& line : Lines(console)) {
    std::smatch m;
    const auto named = [&](const char* prefix) {
      return line.starts_with(prefix) ? line.substr(std::string(prefix).size() + 1,
                                                    line.find('>', std::string(prefix).size()) -
                                                        std::string(prefix).size() - 1)
                                      : std::string();
    };
    if (std::regex_match(line, m, pass)) {
      currentPass = m[1];
    } else if (line.starts_with("Restoring NDS Schema classes")) {
      currentPass = "1";
    } else if (line.starts_with("NWDSCloseIteration() = ")) {
      continue;  // the close that follows a failed read of a base class; its status is the client's
    } else if (std::regex_match(line, m, call)) {
      r.events.insert("call " + line);
    } else if (std::regex_match(line, m, count)) {
      r.notRestored = std::stoul(m[1]);
    } else if (std::regex_match(line, m, added)) {
      r.events.insert("added " + m[1].str() + " to " + m[2].str());
    } else if (line.starts_with(" Restored Extended attribute: ")) {
      r.events.insert("restored attribute " + named(" Restored Extended attribute: "));
    } else if (line.starts_with(" Skipped  Extended attribute: ")) {
      r.events.insert("skipped attribute " + named(" Skipped  Extended attribute: "));
    } else if (line.starts_with(" Skipped  Base     attribute: ")) {
      r.events.insert("skipped base attribute " + named(" Skipped  Base     attribute: "));
    } else if (line.starts_with(" Error on Extended attribute: ")) {
      r.events.insert("error attribute " + named(" Error on Extended attribute: "));
    } else if (line.starts_with(" Restored Extended class: ")) {
      r.events.insert("restored class " + named(" Restored Extended class: ") + " pass " +
                      currentPass);
    } else if (line.starts_with(" Skipped  Extended class: ")) {
      r.events.insert("skipped class " + named(" Skipped  Extended class: "));
    } else if (line.starts_with(" Skipped  Base     class: ")) {
      r.events.insert("skipped base class " + named(" Skipped  Base     class: "));
    } else if (line.starts_with(" Error on Extended class: ")) {
      r.events.insert("error class " + named(" Error on Extended class: ") + " pass " +
                      currentPass);
    } else if (line.starts_with(" Error on Modifying class: ")) {
      r.events.insert("error modifying " + named(" Error on Modifying class: "));
    }
  }
  return r;
}

std::string Listed(const Events& events) {
  std::string text;
  for (const std::string& event : events) text += event + "\n";
  return text;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

int SeedsPerShard() {
  const char* wanted = std::getenv("SCHDIFF_AGREEMENT_SEEDS");
  return wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : kSeedsPerShard;
}

class SchdiffAgreementE2e : public ::testing::TestWithParam<int> {};

TEST_P(SchdiffAgreementE2e, PlanIsWhatTheRestoreDoes) {
  const int perShard = SeedsPerShard();
  Workspace ws;
  for (int n = 0; n < perShard; ++n) {
    const unsigned seed = static_cast<unsigned>(GetParam() * 1000003 + n);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Scenario scenario = Generate(seed);
    const std::string tree = "t" + std::to_string(n) + ".db";
    ws.CreateTreeFromText(tree, scenario.tree);
    ws.Write("SCHEMA.DAT", DatText(scenario.archive));

    const RunResult plan = ws.RunWithArgs("schdiff", {}, tree);
    ASSERT_EQ(plan.errors, "") << scenario.archive;
    const Predicted predicted = ReadPlan(plan.console);
    const RunResult restore = ws.Run("schrest", tree);
    ExpectCleanExit(restore);
    const Reported reported = ReadRestore(restore.console);
    ASSERT_EQ(Listed(predicted.events), Listed(reported.events)) << "archive:\n"
                                                                 << scenario.archive << "plan:\n"
                                                                 << plan.console << "restore:\n"
                                                                 << restore.console;
    if (!predicted.fails) {
      EXPECT_EQ(reported.notRestored, predicted.neverCount) << plan.console << restore.console;
    }

    const RunResult after = ws.RunWithArgs("schdiff", {}, tree);
    const Predicted left = ReadPlan(after.console);
    // What the restore made, the tree now has: no plan makes it again.
    for (const std::string& event : predicted.events) {
      if (!event.starts_with("restored ") && !event.starts_with("added ")) continue;
      const std::string made = event.substr(0, event.rfind(" pass "));
      for (const std::string& next : left.events) {
        EXPECT_NE(next.substr(0, next.rfind(" pass ")), made) << after.console;
      }
    }
    if (!predicted.fails) {
      EXPECT_EQ(after.console.find("create   "), std::string::npos) << after.console;
      EXPECT_EQ(after.console.find("add      "), std::string::npos) << after.console;
      // A class never made whose name another line made is now in the tree.
      std::vector<std::string> stillNever;
      for (const std::string& line : predicted.never) {
        if (line.find("another line of the file makes a class of this name") == std::string::npos) {
          stillNever.push_back(line);
        }
      }
      EXPECT_EQ(Listed(left.never), Listed(stillNever)) << plan.console << after.console;
      EXPECT_EQ(Listed(left.differences), Listed(predicted.differences))
          << plan.console << after.console;
      EXPECT_EQ(after.exitStatus,
                predicted.neverCount > 0 || !predicted.differences.empty() ? 2 : 0)
          << after.console;
    }
    ws.TakeTrace();
    ws.Remove(tree);
    if (testing::Test::HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, SchdiffAgreementE2e, ::testing::Range(0, kShards));

}  // namespace
}  // namespace e2e
