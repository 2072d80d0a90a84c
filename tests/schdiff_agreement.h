// schdiff's plan against schrest's lines, event by event: the readings of
// both outputs into one vocabulary of events, and the comparison of a plan,
// the restore it predicts and the plan asked again after it. Shared by the
// agreement suites over tree stores and over private slapd servers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "tests/harness.h"

namespace e2e::agreement {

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

inline std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

// A class block of the archive format: name line, then its five lists.
inline std::string ClassLines(const std::string& head, const std::vector<std::string>& supers,
                              const std::vector<std::string>& containers, const std::string& naming,
                              const std::vector<std::string>& mandatory,
                              const std::vector<std::string>& optional) {
  return head + "\n" + Join(supers) + "\n" + Join(containers) + "\n" + naming + "\n" +
         Join(mandatory) + "\n" + Join(optional) + "\n";
}

using Events = std::multiset<std::string>;

// The client call in a failure's text, "(CALL() = <S>)" at its end.
inline std::string CallOf(const std::string& text) {
  static const std::regex call(R"(\(((NW|Nds)\w+\(\) = <-?\d+>)\)$)");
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

inline Predicted ReadPlan(const std::string& out) {
  static const std::regex createAttr(R"(^create   attribute <(.*)>$)");
  static const std::regex skipAttr(R"(^skip     attribute <(.*)> \((base|already in the tree)\)$)");
  static const std::regex failAttr(R"(^fail     attribute <(.*?)>: (.*)$)");
  static const std::regex createClass(R"(^create   class <(.*)> \(pass (\d+)(; waits for .*)?\)$)");
  static const std::regex skipClass(
      R"(^skip     class <(.*)> \((base|already in the tree|pass \d+; another line of the file makes it)\)$)");
  static const std::regex failClass(R"(^fail     class <(.*?)>( \(pass (\d+)\))?: (.*)$)");
  static const std::regex neverClass(R"(^never    class <(.*?)>: .*$)");
  static const std::regex add(R"(^add      optional attribute <(.*)> to base class <(.*)>$)");
  static const std::regex failAdd(
      R"(^fail     optional attribute <(.*?)> to base class <(.*?)>: (.*)$)");
  static const std::regex failRead(R"(^fail     optional attributes of base class <(.*?)>: (.*)$)");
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
      neverNames.insert(ascii::Lowered(m[1].str()));
      p.neverCount = neverNames.size();
    } else if (std::regex_match(line, m, add)) {
      p.events.insert("added " + m[1].str() + " to " + m[2].str());
    } else if (std::regex_match(line, m, failAdd)) {
      p.fails = true;
      const std::string call = CallOf(m[3]);
      p.events.insert("call " + call);
      if (call.starts_with("NWDSModifyClassDef")) p.events.insert("error modifying " + m[2].str());
      // Refused by the check before the first change: nothing is restored.
      if (call.starts_with("NdsCheckOptional")) {
        p.events.insert("unable " + m[1].str() + " to " + m[2].str());
      }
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

inline Reported ReadRestore(const std::string& console) {
  static const std::regex pass(R"(^Restoring NDS Schema classes \(pass (\d+)\)\.\.\.$)");
  static const std::regex call(R"(^(NW|Nds)\w+\(\) = <-?\d+>$)");
  static const std::regex count(R"(^(\d+) NDS Schema classes could not be restored!$)");
  static const std::regex added(R"(^ Restored optional attribute: <(.*)> to Base class: <(.*)>$)");
  static const std::regex unable(
      R"(^ Unable to restore optional attribute: <(.*)> to Base class: <(.*)>; nothing was restored$)");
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
    } else if (std::regex_match(line, m, unable)) {
      r.events.insert("unable " + m[1].str() + " to " + m[2].str());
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

inline std::string Listed(const Events& events) {
  std::string text;
  for (const std::string& event : events) text += event + "\n";
  return text;
}

inline std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The three runs of one archive: schdiff, schrest, schdiff again.
struct Runs {
  RunResult plan;
  RunResult restore;
  RunResult after;
};

// The events of a failure: the failed call and the step it ended, a class's
// without its pass (a restore that changes nothing names no pass).
inline Events FailureEvents(const Events& events) {
  Events failure;
  for (const std::string& event : events) {
    if (event.starts_with("call ") || event.starts_with("unable ")) failure.insert(event);
    if (event.starts_with("error ")) failure.insert(event.substr(0, event.rfind(" pass ")));
  }
  return failure;
}

// Every event the plan predicts is one the restore reports, and none more;
// after the restore, the plan makes nothing it made again and, when it did
// not fail, finds only what was left: the classes never made and what differs.
// A plan that fails is a restore that stops before its first change: it
// reports the failure alone, and the plan after it is the plan before it.
inline void ExpectAgreement(const std::string& archive, const Runs& runs) {
  ASSERT_EQ(runs.plan.errors, "") << archive;
  const Predicted predicted = ReadPlan(runs.plan.console);
  // The plan tells the restore's exit status too.
  ExpectExit(runs.restore, predicted.fails            ? kExitFailed
                           : predicted.neverCount > 0 ? kExitClassesUncreated
                                                      : 0);
  const Reported reported = ReadRestore(runs.restore.console);
  if (predicted.fails) {
    ASSERT_EQ(Listed(FailureEvents(predicted.events)), Listed(FailureEvents(reported.events)))
        << "archive:\n"
        << archive << "plan:\n"
        << runs.plan.console << "restore:\n"
        << runs.restore.console;
    for (const std::string& event : reported.events) {
      EXPECT_TRUE(event.starts_with("call ") || event.starts_with("error ") ||
                  event.starts_with("unable "))
          << event << " in:\n"
          << runs.restore.console;
    }
    EXPECT_EQ(runs.plan.exitStatus, 2) << runs.plan.console;
    EXPECT_EQ(runs.after.console, runs.plan.console);
    EXPECT_EQ(runs.after.exitStatus, runs.plan.exitStatus);
    return;
  }
  ASSERT_EQ(Listed(predicted.events), Listed(reported.events)) << "archive:\n"
                                                               << archive << "plan:\n"
                                                               << runs.plan.console << "restore:\n"
                                                               << runs.restore.console;
  if (!predicted.fails) {
    EXPECT_EQ(reported.notRestored, predicted.neverCount)
        << runs.plan.console << runs.restore.console;
  }
  // A script that trusts the exit status restores when, and only when, there is work.
  const bool changes =
      std::any_of(predicted.events.begin(), predicted.events.end(), [](const std::string& event) {
        return event.starts_with("restored ") || event.starts_with("added ");
      });
  const bool troubled =
      predicted.fails || predicted.neverCount > 0 || !predicted.differences.empty();
  EXPECT_EQ(runs.plan.exitStatus, troubled ? 2 : changes ? 1 : 0) << runs.plan.console;

  ASSERT_EQ(runs.after.errors, "") << archive;
  const Predicted left = ReadPlan(runs.after.console);
  // What the restore made, the tree now has: no plan makes it again.
  for (const std::string& event : predicted.events) {
    if (!event.starts_with("restored ") && !event.starts_with("added ")) continue;
    const std::string made = event.substr(0, event.rfind(" pass "));
    for (const std::string& next : left.events) {
      EXPECT_NE(next.substr(0, next.rfind(" pass ")), made) << runs.after.console;
    }
  }
  if (predicted.fails) return;
  EXPECT_EQ(runs.after.console.find("create   "), std::string::npos) << runs.after.console;
  EXPECT_EQ(runs.after.console.find("add      "), std::string::npos) << runs.after.console;
  // A class never made whose name another line made is now in the tree.
  std::vector<std::string> stillNever;
  for (const std::string& line : predicted.never) {
    if (line.find(": the tree has class <") == std::string::npos) {
      stillNever.push_back(line);
    }
  }
  EXPECT_EQ(Listed(left.never), Listed(stillNever)) << runs.plan.console << runs.after.console;
  EXPECT_EQ(Listed(left.differences), Listed(predicted.differences))
      << runs.plan.console << runs.after.console;
  EXPECT_EQ(runs.after.exitStatus,
            predicted.neverCount > 0 || !predicted.differences.empty() ? 2 : 0)
      << runs.after.console;
}

// The number of archives of each shard: SCHDIFF_AGREEMENT_SEEDS when set
// (scripts/schdiff-agreement.sh), else normal.
inline int SeedsPerShard(int normal) {
  const char* wanted = std::getenv("SCHDIFF_AGREEMENT_SEEDS");
  return wanted != nullptr && std::atoi(wanted) > 0 ? std::atoi(wanted) : normal;
}

}  // namespace e2e::agreement
