// Fault sweep of both programs, end to end. A clean run's trace names every
// client call the program makes; each call is then made to fail at each of its
// occurrences (sampled for frequent calls), once only and from there on, on a
// fresh copy of the tree. Every run must end by itself and cleanly, report the
// failure as the programs do, close its files, release all that the fault did
// not itself keep, and leave a tree and an archive that hold exactly what its
// lines say was done. Every violation is listed, not only the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"
#include "tests/sweep_support.h"

namespace e2e {
namespace {

using sweep::CopyStore;
using sweep::CountCalls;
using sweep::JoinLines;
using sweep::LoadSchema;
using sweep::ParseTrace;
using sweep::PlantFault;
using sweep::SampledOccurrences;
using sweep::SplitLines;
using sweep::TraceCall;
using sweep::TreeDefinitions;
using sweep::UnexcusedLeftovers;

constexpr char kTemplate[] = "template.db";
constexpr char kRunTree[] = "run.db";
constexpr char kDataFile[] = "SCHEMA.DAT";
constexpr std::int32_t kPlainStatus = -601;  // a status neither program treats specially
constexpr std::int32_t kNoConnection = 34905;
constexpr std::int32_t kNoContextHandle = -328;

// The restore's tree: a small base schema, one extended attribute and one
// extended class that the archive also lists.
constexpr char kRestoreTreeText[] =
    "[Attributes]\n"
    "CN,4,3,1,64,0,\n"
    "Description,4,3,1,1024,0,\n"
    "Surname,4,3,1,64,0,\n"
    "Telephone,4,3,1,32,0,\n"
    "Badge Number,2,3,1,16,0,\n"
    "[Classes]\n"
    "Top,4,0,\n"
    "\n\n\n\n\n"
    "Organization,4,0,\n"
    "Top\nTop\nCN\nCN\nDescription\n"
    "Person,4,0,\n"
    "Top\nOrganization\nCN\nCN,Surname\nDescription\n"
    "Badge Holder,2,0,\n"
    "Person\nOrganization\nCN\nCN\nBadge Number\n"
    "[EOF]\n";

// The restore's archive: new and present extended attributes; extended
// classes restored in passes 1, 2 and 3, one present and one never
// restorable; base classes with optional attributes to add and none.
constexpr char kRestoreArchiveText[] =
    "[Attributes]\r\n"
    "CN,4,3,1,64,0,\r\n"
    "Locker Code,2,3,1,32,3,2a0304\r\n"
    "Badge Number,2,3,1,16,0,\r\n"
    "Asset Tag,2,4,1,24,4,2a030405\r\n"
    "[Classes]\r\n"
    "Top,4,0,\r\n\r\n\r\n\r\n\r\n\r\n"
    "Organization,4,0,\r\nTop\r\nTop\r\nCN\r\nCN\r\nDescription,Telephone\r\n"
    "Cabinet,2,0,\r\nEquipment Locker\r\nOrganization\r\nCN\r\nCN\r\n\r\n"
    "Equipment Locker,2,0,\r\nAsset\r\nOrganization\r\nCN\r\nCN\r\nLocker Code\r\n"
    "Badge Holder,2,0,\r\nPerson\r\nOrganization\r\nCN\r\nCN\r\nBadge Number\r\n"
    "Asset,2,4,2a030501\r\nTop\r\nOrganization\r\nCN\r\nCN\r\nAsset Tag,Description\r\n"
    "Stray,2,0,\r\nTop\r\nNowhere\r\nCN\r\nCN\r\n\r\n"
    "Person,4,0,\r\nTop\r\nOrganization\r\nCN\r\nCN,Surname\r\n"
    "Description,Asset Tag,Badge Number\r\n"
    "[EOF]\r\n";

// The archive in place before each scharch run, which a run that stops must keep.
constexpr char kEarlierArchive[] =
    "[Attributes]\r\nEarlier Code,2,3,1,32,0,\r\n[Classes]\r\n[EOF]\r\n";
// The line of a scharch run that stopped, before the closing lines.
constexpr char kArchiveKeptLine[] =
    "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed";

// What the clean restore of that archive writes between the frame's lines.
constexpr char kRestoreStageLines[] =
    "Restoring NDS Schema attributes...\n"
    " Skipped  Base     attribute: <CN>\n"
    " Restored Extended attribute: <Locker Code>\n"
    " Skipped  Extended attribute: <Badge Number> (already exists)\n"
    " Restored Extended attribute: <Asset Tag>\n"
    "Restoring NDS Schema classes (pass 1)...\n"
    " Skipped  Base     class: <Top>\n"
    " Skipped  Base     class: <Organization>\n"
    " Deferred Extended class: <Cabinet> (prerequisite class(es) missing)\n"
    " Deferred Extended class: <Equipment Locker> (prerequisite class(es) missing)\n"
    " Skipped  Extended class: <Badge Holder> (already exists)\n"
    " Restored Extended class: <Asset>\n"
    " Deferred Extended class: <Stray> (prerequisite class(es) missing)\n"
    " Skipped  Base     class: <Person>\n"
    "Restoring NDS Schema classes (pass 2)...\n"
    " Deferred Extended class: <Cabinet> (prerequisite class(es) missing)\n"
    " Restored Extended class: <Equipment Locker>\n"
    " Deferred Extended class: <Stray> (prerequisite class(es) missing)\n"
    "Restoring NDS Schema classes (pass 3)...\n"
    " Restored Extended class: <Cabinet>\n"
    " Deferred Extended class: <Stray> (prerequisite class(es) missing)\n"
    "Restoring NDS Schema classes (pass 4)...\n"
    " Deferred Extended class: <Stray> (prerequisite class(es) missing)\n"
    "1 NDS Schema classes could not be restored!\n"
    "Restoring non-base optional attributes to base NDS Schema classes...\n"
    " Restored optional attribute: <Badge Number> to Base class: <Person>\n"
    " Restored optional attribute: <Asset Tag> to Base class: <Person>\n"
    " Restored optional attribute: <Telephone> to Base class: <Organization>\n";

// One program as the sweep runs it.
struct Program {
  std::string name;      // "schrest"
  std::string title;     // the banner's title line
  std::string openLine;  // the data file's open line, normalized
  std::string log;       // the run log's file name
  int cleanExit;         // the exit status of the clean run
};

// The restore's archive holds a class whose prerequisites never come.
const Program kRestore{"schrest", "Kestrova NDS Schema Restore",
                       "Reading NDS Schema from <$DIR/SCHEMA.DAT>", "SCHREST.LOG",
                       kExitClassesUncreated};
const Program kArchive{"scharch", "Kestrova NDS Schema Archive",
                       "Storing NDS Schema in <$DIR/SCHEMA.DAT>", "SCHARCH.LOG", 0};

// The whole console of a run against a default tree, around its stage lines.
std::string ExpectedConsole(const Program& program, const std::string& stageLines) {
  return program.title + "\nCopyright (c) 2026 Kestrova. All rights reserved.\n\n" +
         "Logging output to <$DIR/" + program.log + ">\n\n" +
         "- Run at TIME ------------------------------------------\n" + program.openLine +
         "\nNDS server is <KESTROVA-FS1>\nTree is <KESTROVA_TREE>\n" + stageLines +
         "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/" + program.log + "> closed\n";
}

// The archive that scharch writes of a tree made from these trees/ files:
// their attributes, then their classes, in file order, lines ending in CR LF.
std::string ArchiveOfFiles(const std::vector<std::string>& files) {
  std::vector<std::string> attrs{"[Attributes]"};
  std::vector<std::string> classes{"[Classes]"};
  for (const std::string& file : files) {
    std::ifstream in(TreesFile(file));
    std::vector<std::string>* section = nullptr;
    for (std::string line; std::getline(in, line);) {
      if (line.ends_with('\r')) line.pop_back();
      if (line == "[Attributes]" || line == "[Classes]" || line == "[EOF]") {
        section = line == "[Attributes]" ? &attrs : line == "[Classes]" ? &classes : nullptr;
      } else if (section != nullptr) {
        section->push_back(line);
      }
    }
  }
  classes.push_back("[EOF]");
  std::string text;
  for (const std::string& line : attrs) text += line + "\r\n";
  for (const std::string& line : classes) text += line + "\r\n";
  return text;
}

// ---------------------------------------------------------------------------
// Faults and how the programs meet them

struct Fault {
  std::string call;
  std::uint32_t occurrence = 1;
  bool onward = false;
  std::int32_t status = kPlainStatus;
};

std::string Describe(const Fault& fault) {
  return fault.call + " #" + std::to_string(fault.occurrence) + (fault.onward ? "+" : "") + " (" +
         std::to_string(fault.status) + ")";
}

// Calls without a result cannot be made to fail.
bool ReturnsNothing(const std::string& call) {
  return call == "NWQueryLocale" || call == "NWFreeUnicodeTables";
}

// The planned results for a call: the one its caller checks for where there
// is one, else a plain failure.
std::vector<std::int32_t> StatusesFor(const std::string& call, bool onward) {
  if (call == "NWIsDSServer") return {0};
  if (call == "NWDSCreateContext") return {kNoContextHandle};
  if (call == "NWGetPreferredDSServer" && !onward) return {kPlainStatus, kNoConnection};
  return {kPlainStatus};
}

enum class Handling {
  kStops,        // reported by its failure line; the run stops there
  kIgnored,      // its result goes unread; the run goes on as a clean one
  kNotDsServer,  // NWIsDSServer's 0: reported in place of the tree's name; the run goes on
  kAtShutdown,   // NWDSFreeContext: reported; the shutdown goes on
};

Handling HandlingOf(const std::string& call) {
  // Of the iteration closes, only those after the restore's look-ups can occur
  // in a clean run, and those ignore the close's result.
  if (call == "NWDSReleaseBuf" || call == "NWDSCloseIteration") return Handling::kIgnored;
  if (call == "NWIsDSServer") return Handling::kNotDsServer;
  if (call == "NWDSFreeContext") return Handling::kAtShutdown;
  return Handling::kStops;
}

// The line that reports the fault.
std::string FailureLine(const Fault& fault) {
  if (fault.call == "NWGetPreferredDSServer" && fault.status == kNoConnection) {
    return "An NDS connection is required.";
  }
  return fault.call + "() = <" + std::to_string(static_cast<std::int16_t>(fault.status)) + ">";
}

// Lines that may stand after the failure line of a run that stopped: the
// close after a failed read, the count of classes left, the shutdown's.
bool MayFollowFailure(const std::string& line, const Program& program) {
  static const std::regex kClassesLeft(R"(-?\d+ NDS Schema classes could not be restored!)");
  return line.empty() || line.starts_with("NWDSCloseIteration() = <") ||
         std::regex_match(line, kClassesLeft) || line == kArchiveKeptLine ||
         line == "<$DIR/SCHEMA.DAT> closed" || line == "<$DIR/" + program.log + "> closed";
}

// What one run left.
struct Outcome {
  RunResult run;
  std::string console;  // normalized
  std::string log;      // normalized
  std::string trace;
  std::vector<TraceCall> calls;
  std::string archive;              // SCHEMA.DAT as the run left it
  std::vector<std::string> strays;  // files beside it named SCHEMA.DAT.*
  TreeDefinitions tree;
};

using Violations = std::vector<std::string>;

// The exit status of a run with the fault: a failure where the run stopped or
// its shutdown reported the fault, else the clean run's.
int ExpectedExitStatus(const Program& program, const Fault& fault) {
  switch (HandlingOf(fault.call)) {
    case Handling::kStops:
    case Handling::kAtShutdown:
      return kExitFailed;
    case Handling::kIgnored:
    case Handling::kNotDsServer:
      break;
  }
  return program.cleanExit;
}

// The run ended by itself, with the exit status and no sanitizer report.
void CheckEnding(const Outcome& outcome, int exitStatus, Violations* found) {
  if (outcome.run.signal != 0) {
    found->push_back("ended by signal " + std::to_string(outcome.run.signal));
  } else if (outcome.run.exitStatus != exitStatus) {
    found->push_back("exit status " + std::to_string(outcome.run.exitStatus) + ", not " +
                     std::to_string(exitStatus));
  }
  for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"}) {
    const std::size_t at = outcome.run.errors.find(report);
    if (at == std::string::npos) continue;
    const std::size_t from = outcome.run.errors.rfind('\n', at) + 1;
    found->push_back("sanitizer: " +
                     outcome.run.errors.substr(from, outcome.run.errors.find('\n', at) - from));
  }
}

// The planned occurrence failed, and only the planned ones did.
void CheckFired(const Fault& fault, const Outcome& outcome, Violations* found) {
  std::uint32_t seen = 0;
  for (const TraceCall& call : outcome.calls) {
    const bool planned = call.name == fault.call &&
                         (++seen == fault.occurrence || (fault.onward && seen > fault.occurrence));
    if (planned && !call.fault) {
      found->push_back("occurrence " + std::to_string(seen) + " did not fail");
    } else if (!planned && call.fault) {
      found->push_back(call.name + " failed unplanned");
    }
  }
  if (seen < fault.occurrence) {
    found->push_back("only " + std::to_string(seen) + " calls made; the fault never fired");
  }
}

// Both files were closed with their lines, and the run log holds the
// console's lines from the run header on, less the shutdown's empty line.
void CheckShutdown(const Program& program, const Outcome& outcome, Violations* found) {
  const std::string dataClosed = "<$DIR/SCHEMA.DAT> closed\n";
  const std::string logClosed = "<$DIR/" + program.log + "> closed\n";
  if (!outcome.console.ends_with(dataClosed + logClosed)) {
    found->push_back("console does not end with both files' closing lines");
    return;
  }
  if (!outcome.log.ends_with(dataClosed)) {
    found->push_back("run log does not end with the data file's closing line");
    return;
  }
  const std::string opened = "Logging output to <$DIR/" + program.log + ">\n\n";
  const std::size_t from = outcome.console.find(opened);
  if (from == std::string::npos) {
    found->push_back("console lacks the run log's path line");
    return;
  }
  std::string logged = outcome.console.substr(
      from + opened.size(), outcome.console.size() - from - opened.size() - logClosed.size());
  const std::size_t emptyLine = logged.rfind("\n\n");
  if (emptyLine != std::string::npos) logged.erase(emptyLine, 1);
  if (logged != outcome.log) found->push_back("run log differs from the console's lines");
}

// The failure is reported as the programs report that call's failures.
void CheckReport(const Program& program, const Fault& fault, const Outcome& outcome,
                 const std::string& cleanConsole, Violations* found) {
  const std::string failure = FailureLine(fault);
  const std::vector<std::string> lines = SplitLines(outcome.console);
  switch (HandlingOf(fault.call)) {
    case Handling::kStops: {
      std::size_t at = 0;
      while (at < lines.size() && lines[at] != failure) ++at;
      if (at == lines.size()) {
        found->push_back("no line \"" + failure + "\"");
        return;
      }
      const bool names = fault.call == "NWDSDefineAttr" || fault.call == "NWDSDefineClass" ||
                         fault.call == "NWDSModifyClassDef";
      if (names && (at == 0 || !lines[at - 1].starts_with(" Error on "))) {
        found->push_back("\"" + failure + "\" without its \" Error on\" line before it");
      }
      for (std::size_t i = at + 1; i < lines.size(); ++i) {
        if (!MayFollowFailure(lines[i], program)) {
          found->push_back("the run went on after \"" + failure + "\": \"" + lines[i] + "\"");
          break;
        }
      }
      return;
    }
    case Handling::kIgnored:
      if (outcome.console != cleanConsole) found->push_back("console differs from the clean run's");
      return;
    case Handling::kNotDsServer: {
      std::string expected = cleanConsole;
      const std::string tree = "Tree is <KESTROVA_TREE>\n";
      const std::size_t at = expected.find(tree);
      if (at != std::string::npos) expected.replace(at, tree.size(), failure + "\n\n");
      if (outcome.console != expected) {
        found->push_back("console is not the clean run's with \"" + failure + "\" for the tree");
      }
      return;
    }
    case Handling::kAtShutdown: {
      std::string expected = cleanConsole;
      expected.insert(expected.rfind("<$DIR/SCHEMA.DAT> closed\n"), failure + "\n");
      if (outcome.console != expected) {
        found->push_back("console is not the clean run's with \"" + failure + "\" at shutdown");
      }
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// What the tree and the archive may hold afterwards

const nds::AttrDef* FindAttr(const TreeDefinitions& schema, const std::string& name) {
  for (const nds::AttrDef& def : schema.attrs) {
    if (def.name == name) return &def;
  }
  return nullptr;
}

const nds::ClassDef* FindClass(const TreeDefinitions& schema, const std::string& name) {
  for (const nds::ClassDef& def : schema.classes) {
    if (def.name == name) return &def;
  }
  return nullptr;
}

// The names that the restore's lines report as restored, each as often as reported.
struct Reported {
  std::multiset<std::string> attrs;
  std::multiset<std::string> classes;
  std::multiset<std::pair<std::string, std::string>> optional;  // (class, attribute)
};

Reported ReportedChanges(const std::vector<std::string>& lines) {
  static const std::regex kAttr(R"( Restored Extended attribute: <(.*)>)");
  static const std::regex kClass(R"( Restored Extended class: <(.*)>)");
  static const std::regex kOptional(
      R"( Restored optional attribute: <(.*)> to Base class: <(.*)>)");
  Reported reported;
  std::smatch match;
  for (const std::string& line : lines) {
    if (std::regex_match(line, match, kAttr)) reported.attrs.insert(match[1]);
    if (std::regex_match(line, match, kClass)) reported.classes.insert(match[1]);
    if (std::regex_match(line, match, kOptional)) reported.optional.insert({match[2], match[1]});
  }
  return reported;
}

// The tree after a restore is the tree before it plus exactly the changes its
// lines report, each made as the clean run made it.
void CheckRestoredTree(const TreeDefinitions& before, const TreeDefinitions& clean,
                       const Outcome& outcome, Violations* found) {
  const TreeDefinitions& after = outcome.tree;
  const Reported reported = ReportedChanges(SplitLines(outcome.console));

  for (const nds::AttrDef& def : before.attrs) {
    const nds::AttrDef* now = FindAttr(after, def.name);
    if (now == nullptr || !(*now == def)) found->push_back("attribute <" + def.name + "> changed");
  }
  std::set<std::pair<std::string, std::string>> gained;
  for (const nds::ClassDef& def : before.classes) {
    const nds::ClassDef* now = FindClass(after, def.name);
    const std::size_t had = def.items[nds::kOptionalAttrs].size();
    if (now == nullptr || now->items[nds::kOptionalAttrs].size() < had) {
      found->push_back("class <" + def.name + "> changed");
      continue;
    }
    nds::ClassDef kept = *now;
    std::vector<std::string>& optional = kept.items[nds::kOptionalAttrs];
    for (std::size_t i = had; i < optional.size(); ++i) gained.insert({def.name, optional[i]});
    optional.resize(had);
    if (!(kept == def)) found->push_back("class <" + def.name + "> changed");
  }

  for (const nds::AttrDef& def : after.attrs) {
    if (FindAttr(before, def.name) != nullptr) continue;
    if (!reported.attrs.contains(def.name)) {
      found->push_back("attribute <" + def.name + "> reached the tree without its line");
    }
    const nds::AttrDef* want = FindAttr(clean, def.name);
    if (want == nullptr || !(*want == def)) {
      found->push_back("attribute <" + def.name + "> defined other than in the clean run");
    }
  }
  for (const nds::ClassDef& def : after.classes) {
    if (FindClass(before, def.name) != nullptr) continue;
    if (!reported.classes.contains(def.name)) {
      found->push_back("class <" + def.name + "> reached the tree without its line");
    }
    const nds::ClassDef* want = FindClass(clean, def.name);
    if (want == nullptr || !(*want == def)) {
      found->push_back("class <" + def.name + "> defined other than in the clean run");
    }
  }
  for (const auto& [className, attr] : gained) {
    if (!reported.optional.contains({className, attr})) {
      found->push_back("optional <" + attr + "> reached class <" + className +
                       "> without its line");
    }
  }

  for (const std::string& name :
       std::set<std::string>(reported.attrs.begin(), reported.attrs.end())) {
    if (reported.attrs.count(name) > 1) found->push_back("attribute <" + name + "> reported twice");
    if (FindAttr(after, name) == nullptr || FindAttr(before, name) != nullptr) {
      found->push_back("attribute <" + name + "> reported restored, not in the tree");
    }
  }
  for (const std::string& name :
       std::set<std::string>(reported.classes.begin(), reported.classes.end())) {
    if (reported.classes.count(name) > 1) found->push_back("class <" + name + "> reported twice");
    if (FindClass(after, name) == nullptr || FindClass(before, name) != nullptr) {
      found->push_back("class <" + name + "> reported restored, not in the tree");
    }
  }
  for (const auto& change : std::set<std::pair<std::string, std::string>>(
           reported.optional.begin(), reported.optional.end())) {
    const std::string what = "optional <" + change.second + "> of class <" + change.first + ">";
    if (reported.optional.count(change) > 1) found->push_back(what + " reported twice");
    if (!gained.contains(change)) found->push_back(what + " reported restored, not in the tree");
  }
}

// scharch leaves the tree as it was. A run that stopped leaves the earlier
// archive whole and says so before the closing lines; any other run puts the
// clean run's archive in its place. No new archive is left beside SCHEMA.DAT.
void CheckArchive(const TreeDefinitions& before, const std::string& cleanArchive,
                  const Fault& fault, const Outcome& outcome, Violations* found) {
  if (outcome.tree.attrs != before.attrs || outcome.tree.classes != before.classes) {
    found->push_back("the tree changed");
  }
  const bool stopped = HandlingOf(fault.call) == Handling::kStops;
  if (stopped && outcome.archive != kEarlierArchive) {
    found->push_back("SCHEMA.DAT is not the earlier archive, whole");
  } else if (!stopped && outcome.archive != cleanArchive) {
    found->push_back("SCHEMA.DAT differs from the clean run's");
  }
  const std::vector<std::string> console = SplitLines(outcome.console);
  const bool saysKept =
      std::find(console.begin(), console.end(), kArchiveKeptLine) != console.end();
  if (stopped && !saysKept) found->push_back("no line says that SCHEMA.DAT was left as it was");
  if (!stopped && saysKept) found->push_back("says that SCHEMA.DAT was left as it was");
  for (const std::string& name : outcome.strays) {
    found->push_back("a new archive left beside SCHEMA.DAT: " + name);
  }
}

// ---------------------------------------------------------------------------
// The sweep

using ProgramCheck = std::function<void(const Fault&, const Outcome&, Violations*)>;

class FaultSweepE2e : public testing::Test {
 protected:
  // Makes the template tree and runs the program once cleanly on a copy.
  void Prepare(const Program& program) {
    program_ = program;
    ASSERT_EQ(LoadSchema(ws_.Path(kTemplate), &before_), "");
    clean_ = RunOnCopy(nullptr);
    Violations found;
    CheckEnding(clean_, program_.cleanExit, &found);
    const std::vector<std::string> left = UnexcusedLeftovers(clean_.trace, clean_.calls);
    found.insert(found.end(), left.begin(), left.end());
    CheckShutdown(program_, clean_, &found);
    ASSERT_EQ(JoinLines(found), "") << "the clean run";
  }

  Outcome RunOnCopy(const Fault* fault) {
    Outcome outcome;
    const std::string copied = CopyStore(ws_.Path(kTemplate), ws_.Path(kRunTree));
    if (!copied.empty()) ADD_FAILURE() << copied;
    if (fault != nullptr) {
      const std::string planted = PlantFault(ws_.Path(kRunTree), fault->call, fault->occurrence,
                                             fault->onward, fault->status);
      if (!planted.empty()) ADD_FAILURE() << Describe(*fault) << ": " << planted;
    }
    ws_.Remove(program_.log);
    if (program_.name == "scharch") ws_.Write(kDataFile, kEarlierArchive);
    outcome.run = ws_.Run(program_.name, kRunTree);
    outcome.trace = ws_.TakeTrace();
    outcome.calls = ParseTrace(outcome.trace);
    outcome.console = ws_.Normalize(outcome.run.console);
    outcome.log = ws_.Normalize(ws_.Read(program_.log));
    outcome.archive = ws_.Read(kDataFile);
    outcome.strays = ws_.NamesStartingWith(std::string(kDataFile) + ".");
    const std::string loaded = LoadSchema(ws_.Path(kRunTree), &outcome.tree);
    if (!loaded.empty()) ADD_FAILURE() << "tree after the run: " << loaded;
    return outcome;
  }

  // Every call of the clean run that returns a value, at its sampled occurrences.
  std::vector<Fault> Plan(bool onward) const {
    std::vector<Fault> faults;
    for (const auto& [call, count] : CountCalls(clean_.calls)) {
      if (ReturnsNothing(call)) continue;
      for (std::uint32_t occurrence : SampledOccurrences(clean_.calls, call)) {
        for (std::int32_t status : StatusesFor(call, onward)) {
          faults.push_back({call, occurrence, onward, status});
        }
      }
    }
    return faults;
  }

  void Sweep(bool onward, const ProgramCheck& check) {
    const std::vector<Fault> faults = Plan(onward);
    Violations all;
    for (const Fault& fault : faults) {
      const Outcome outcome = RunOnCopy(&fault);
      Violations found;
      CheckEnding(outcome, ExpectedExitStatus(program_, fault), &found);
      CheckFired(fault, outcome, &found);
      const std::vector<std::string> left = UnexcusedLeftovers(outcome.trace, outcome.calls);
      found.insert(found.end(), left.begin(), left.end());
      CheckShutdown(program_, outcome, &found);
      CheckReport(program_, fault, outcome, clean_.console, &found);
      check(fault, outcome, &found);
      for (const std::string& what : found) all.push_back(Describe(fault) + ": " + what);
    }
    RecordProperty("runs", static_cast<int>(faults.size()));
    std::cout << "[  SWEEP   ] " << program_.name
              << (onward ? ", failing onward: " : ", failing once: ") << faults.size() << " runs, "
              << all.size() << " violations\n";
    EXPECT_EQ(JoinLines(all), "") << faults.size() << " runs";
  }

  Workspace ws_;
  Program program_;
  TreeDefinitions before_;
  Outcome clean_;
};

class RestoreSweep : public FaultSweepE2e {
 protected:
  void SetUp() override {
    ws_.CreateTreeFromText(kTemplate, kRestoreTreeText);
    ws_.Write(kDataFile, kRestoreArchiveText);
    ASSERT_NO_FATAL_FAILURE(Prepare(kRestore));
    ASSERT_EQ(clean_.console, ExpectedConsole(kRestore, kRestoreStageLines));
  }

  void SweepRestore(bool onward) {
    Sweep(onward, [this](const Fault&, const Outcome& outcome, Violations* found) {
      CheckRestoredTree(before_, clean_.tree, outcome, found);
    });
  }
};

class ArchiveSweep : public FaultSweepE2e {
 protected:
  void SetUp() override {
    ws_.CreateTree(kTemplate, {"base.sch", "sample-extensions.sch"});
    ASSERT_NO_FATAL_FAILURE(Prepare(kArchive));
    ASSERT_EQ(clean_.archive, ArchiveOfFiles({"base.sch", "sample-extensions.sch"}));
  }

  void SweepArchive(bool onward) {
    Sweep(onward, [this](const Fault& fault, const Outcome& outcome, Violations* found) {
      CheckArchive(before_, clean_.archive, fault, outcome, found);
    });
  }
};

TEST_F(RestoreSweep, EveryCallFailingOnce) { SweepRestore(false); }
TEST_F(RestoreSweep, EveryCallFailingOnward) { SweepRestore(true); }
TEST_F(ArchiveSweep, EveryCallFailingOnce) { SweepArchive(false); }
TEST_F(ArchiveSweep, EveryCallFailingOnward) { SweepArchive(true); }

}  // namespace
}  // namespace e2e
