// scharch end to end: the archive it writes, its console and run log, and
// every way its stages can fail, through tree stores and the client's fault plan.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/store.h"
#include "tests/harness.h"
#include "tests/worked_example.h"

namespace e2e {
namespace {

constexpr char kTree[] = "tree.db";

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// How a run ends: its new archive in SCHEMA.DAT's place, or SCHEMA.DAT left
// as it was after a failure, with the line that says so.
enum class Ending { kReplaced, kKept };

std::string KeptLine(Ending ending) {
  return ending == Ending::kKept
             ? "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"
             : "";
}

// The run log of one scharch run (normalized) around its stage lines.
std::string ExpectedRunLog(const std::string& stageLines, Ending ending = Ending::kReplaced) {
  return "- Run at TIME ------------------------------------------\n"
         "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n"
         "NDS server is <KESTROVA-FS1>\n"
         "Tree is <KESTROVA_TREE>\n" +
         stageLines + KeptLine(ending) + "<$DIR/SCHEMA.DAT> closed\n";
}

// The console of one scharch run (normalized) around its stage lines.
std::string ExpectedConsole(const std::string& stageLines, Ending ending = Ending::kReplaced) {
  return "Kestrova NDS Schema Archive\n"
         "Copyright (c) 2026 Kestrova. All rights reserved.\n"
         "\n"
         "Logging output to <$DIR/SCHARCH.LOG>\n"
         "\n"
         "- Run at TIME ------------------------------------------\n"
         "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n"
         "NDS server is <KESTROVA-FS1>\n"
         "Tree is <KESTROVA_TREE>\n" +
         stageLines + "\n" + KeptLine(ending) +
         "<$DIR/SCHEMA.DAT> closed\n"
         "<$DIR/SCHARCH.LOG> closed\n";
}

// The archive of an earlier run, in place before a run that fails.
const std::string kEarlierArchive =
    DatText("[Attributes]\nEarlier Code,2,3,1,32,0,\n[Classes]\n[EOF]\n");

// The trace lines of one call, in order.
std::vector<std::string> CallLines(const std::string& trace, std::string_view call) {
  std::vector<std::string> picked;
  for (const std::string& line : Lines(trace)) {
    if (line.starts_with(std::string(call) + " ")) picked.push_back(line);
  }
  return picked;
}

// The count=N of the first successful call of a count get.
std::size_t FirstCount(const std::string& trace, std::string_view call) {
  static const std::regex kCount(R"( count=(\d+) -> 0$)");
  for (const std::string& line : CallLines(trace, call)) {
    std::smatch match;
    if (std::regex_search(line, match, kCount)) return std::stoul(match[1]);
  }
  ADD_FAILURE() << "no successful " << call << " in the trace";
  return 0;
}

// An archive file's definitions, split into what scharch writes and logs for each.
struct Definitions {
  std::vector<std::string> attrLines;                 // one per attribute
  std::vector<std::vector<std::string>> classBlocks;  // definition line and five item lines
  std::vector<std::string> attrLogLines;
  std::vector<std::string> classLogLines;
};

std::string LogLineOf(const std::string& definitionLine, std::string_view kind) {
  const std::size_t comma = definitionLine.find(',');
  const std::string name = definitionLine.substr(0, comma);
  const long flags = std::stol(definitionLine.substr(comma + 1));
  const char* word = (static_cast<unsigned long>(flags) & 4u) != 0 ? "Base    " : "Extended";
  return std::string(" ") + word + " " + std::string(kind) + ": <" + name + ">";
}

Definitions ReadDefinitions(const std::string& archiveText) {
  Definitions defs;
  const std::vector<std::string> lines = Lines(archiveText);
  std::size_t at = 1;  // past the header line
  for (; at < lines.size() && lines[at] != "[Classes]"; ++at) {
    defs.attrLines.push_back(lines[at]);
    defs.attrLogLines.push_back(LogLineOf(lines[at], "attribute"));
  }
  for (++at; at + 5 < lines.size() && lines[at] != "[EOF]"; at += 6) {
    defs.classBlocks.emplace_back(lines.begin() + at, lines.begin() + at + 6);
    defs.classLogLines.push_back(LogLineOf(lines[at], "class"));
  }
  EXPECT_LT(at, lines.size()) << "archive text without [EOF]";
  return defs;
}

Definitions ReadDefinitionsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_TRUE(in.good() || in.eof()) << "cannot read " << path;
  return ReadDefinitions(text.str());
}

void Append(Definitions& to, const Definitions& from) {
  to.attrLines.insert(to.attrLines.end(), from.attrLines.begin(), from.attrLines.end());
  to.classBlocks.insert(to.classBlocks.end(), from.classBlocks.begin(), from.classBlocks.end());
  to.attrLogLines.insert(to.attrLogLines.end(), from.attrLogLines.begin(), from.attrLogLines.end());
  to.classLogLines.insert(to.classLogLines.end(), from.classLogLines.begin(),
                          from.classLogLines.end());
}

// The archive of the first attrCount attributes and classCount classes; with
// complete, "[Classes]", the class blocks and "[EOF]" as a clean run writes them.
std::string ArchiveOf(const Definitions& defs, std::size_t attrCount, bool withClasses,
                      std::size_t classCount) {
  std::vector<std::string> lines{"[Attributes]"};
  lines.insert(lines.end(), defs.attrLines.begin(), defs.attrLines.begin() + attrCount);
  if (withClasses) {
    lines.push_back("[Classes]");
    for (std::size_t i = 0; i < classCount; ++i) {
      lines.insert(lines.end(), defs.classBlocks[i].begin(), defs.classBlocks[i].end());
    }
    lines.push_back("[EOF]");
  }
  return DatText(Joined(lines));
}

std::vector<std::string> First(const std::vector<std::string>& lines, std::size_t count) {
  return {lines.begin(), lines.begin() + count};
}

// ---------------------------------------------------------------------------
// A small tree that shows every field form: identifiers of 0, 1, 3 and 32
// bytes (one given in upper-case hex), flag words and bounds with the top bit
// set, base and extended definitions, empty, one-name and two-name item lists.

constexpr char kSmallAttrLines[] =
    "[Attributes]\n"
    "Locker Code,35,3,1,32,3,2a0304\n"
    "Unbounded Note,4,9,0,-1,0,\n"
    "Badge Key,-2147483648,20,0,-1,1,0a\n"
    "Serial Block,4,8,0,0,32,000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n";

// Equipment Locker is the worked example's class.
const std::string kLockerBlock(testing_support::kWorkedExampleClassBlock);

constexpr char kAssetBlock[] =
    "Asset,-1,2,06c1\n"
    "Top\n"
    "Site\n"
    "Badge Key,Locker Code\n"
    "Badge Key\n"
    "Unbounded Note,Locker Code,Serial Block\n";

const std::string kSmallTreeText =
    "[Attributes]\n"
    "Locker Code,35,3,1,32,3,2A0304\n"
    "Unbounded Note,4,9,0,-1,0,\n"
    "Badge Key,-2147483648,20,0,-1,1,0a\n"
    "Serial Block,4,8,0,0,32,000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f\n"
    "[Classes]\n" +
    kLockerBlock + kAssetBlock + "[EOF]\n";

constexpr char kSmallAttrStage[] =
    "Backing up NDS Schema attributes...\n"
    " Extended attribute: <Locker Code>\n"
    " Base     attribute: <Unbounded Note>\n"
    " Extended attribute: <Badge Key>\n"
    " Base     attribute: <Serial Block>\n";

constexpr char kSmallClassStage[] =
    "Backing up NDS Schema classes...\n"
    " Extended class: <Equipment Locker>\n"
    " Base     class: <Asset>\n";

std::string SmallArchive() {
  return DatText(std::string(kSmallAttrLines) + "[Classes]\n" + kLockerBlock + kAssetBlock +
                 "[EOF]\n");
}

class ArchiveTest : public testing::Test {
 protected:
  // Runs scharch against kTree: the exit status, no sanitizer report, every
  // client resource released. Returns the normalized console; the trace goes to trace_.
  std::string RunArchive(int exitStatus = 0) {
    const RunResult run = ws_.Run("scharch", kTree);
    ExpectExit(run, exitStatus);
    trace_ = ws_.TakeTrace();
    EXPECT_EQ(UnreleasedInTrace(trace_), std::vector<std::string>{});
    return ws_.Normalize(run.console);
  }
  std::string RunLog() const { return ws_.Normalize(ws_.Read("SCHARCH.LOG")); }
  std::string Archive() const { return ws_.Read("SCHEMA.DAT"); }
  // Expects SCHEMA.DAT to be the earlier archive, whole, and no new archive left beside it.
  void ExpectEarlierArchiveKept() const {
    EXPECT_EQ(Archive(), kEarlierArchive);
    EXPECT_EQ(ws_.NamesStartingWith("SCHEMA.DAT"), std::vector<std::string>{"SCHEMA.DAT"});
  }

  Workspace ws_;
  std::string trace_;
};

TEST_F(ArchiveTest, SmallTreeGivesEveryFieldFormAndOneLogLinePerDefinition) {
  ws_.CreateTreeFromText(kTree, kSmallTreeText);
  const std::string stages = std::string(kSmallAttrStage) + kSmallClassStage;

  EXPECT_EQ(RunArchive(), ExpectedConsole(stages));
  EXPECT_EQ(RunLog(), ExpectedRunLog(stages));
  EXPECT_EQ(Archive(), SmallArchive());
}

TEST_F(ArchiveTest, SecondRunEmptiesTheArchiveAndAddsARunLogBlock) {
  ws_.CreateTreeFromText(kTree, kSmallTreeText);
  ws_.Write("SCHEMA.DAT", std::string(10000, 'x'));
  const std::string stages = std::string(kSmallAttrStage) + kSmallClassStage;

  RunArchive();
  EXPECT_EQ(Archive(), SmallArchive());
  EXPECT_EQ(RunArchive(), ExpectedConsole(stages));
  EXPECT_EQ(RunLog(), ExpectedRunLog(stages) + ExpectedRunLog(stages));
  EXPECT_EQ(Archive(), SmallArchive());
}

TEST_F(ArchiveTest, EmptySchemaGivesTheThreeMarkers) {
  ws_.CreateTreeFromText(kTree, "[Attributes]\n[Classes]\n[EOF]\n");

  EXPECT_EQ(RunArchive(), ExpectedConsole("Backing up NDS Schema attributes...\n"
                                          "Backing up NDS Schema classes...\n"));
  EXPECT_EQ(Archive(), DatText("[Attributes]\n[Classes]\n[EOF]\n"));
}

// The base schema with the sample extensions comes in one portion of each
// kind; the archive holds both files' definitions in order.
TEST_F(ArchiveTest, RoundTripOfBaseAndSampleExtensions) {
  ws_.CreateTree(kTree, {"base.sch", "sample-extensions.sch"});
  Definitions defs = ReadDefinitionsFile(TreesFile("base.sch"));
  Append(defs, ReadDefinitionsFile(TreesFile("sample-extensions.sch")));
  const std::string stages = "Backing up NDS Schema attributes...\n" + Joined(defs.attrLogLines) +
                             "Backing up NDS Schema classes...\n" + Joined(defs.classLogLines);

  EXPECT_EQ(RunArchive(), ExpectedConsole(stages));
  EXPECT_EQ(RunLog(), ExpectedRunLog(stages));
  EXPECT_EQ(Archive(), ArchiveOf(defs, defs.attrLines.size(), true, defs.classBlocks.size()));
  EXPECT_EQ(CallLines(trace_, "NWDSReadAttrDef").size(), 1u);
  EXPECT_EQ(CallLines(trace_, "NWDSReadClassDef").size(), 1u);
  EXPECT_THAT(defs.attrLogLines, testing::Contains(testing::StartsWith(" Extended")));
  EXPECT_THAT(defs.classLogLines, testing::Contains(testing::StartsWith(" Extended")));
}

// ---------------------------------------------------------------------------
// Failures of the stages' calls: what the console and the archive show.

struct FaultCase {
  const char* label;
  std::vector<std::vector<std::string>> faults;  // ndstree fault arguments after the store
  std::string stageLines;
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.label; }

class ArchiveFaultTest : public ArchiveTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(ArchiveFaultTest, FailureLineEndsTheStageAndTheEarlierArchiveIsKept) {
  const FaultCase& c = GetParam();
  ws_.CreateTreeFromText(kTree, kSmallTreeText);
  ws_.Write("SCHEMA.DAT", kEarlierArchive);
  for (const std::vector<std::string>& fault : c.faults) {
    std::vector<std::string> args{"fault", kTree};
    args.insert(args.end(), fault.begin(), fault.end());
    ws_.Ndstree(args);
  }

  EXPECT_EQ(RunArchive(kExitFailed), ExpectedConsole(c.stageLines, Ending::kKept));
  EXPECT_EQ(RunLog(), ExpectedRunLog(c.stageLines, Ending::kKept));
  ExpectEarlierArchiveKept();
  for (const std::vector<std::string>& fault : c.faults) {
    EXPECT_THAT(trace_, testing::HasSubstr(" -> " + fault[2] + " FAULT")) << fault[0];
  }
}

const std::string kAttrStage = kSmallAttrStage;

INSTANTIATE_TEST_SUITE_P(
    Calls, ArchiveFaultTest,
    testing::Values(FaultCase{"FirstAttrReadAndItsClose",
                              {{"NWDSReadAttrDef", "1", "-661"}},
                              "Backing up NDS Schema attributes...\n"
                              "NWDSReadAttrDef() = <-661>\n"
                              "NWDSCloseIteration() = <-322>\n"},
                    FaultCase{"FirstAttrReadCloseSucceeds",
                              {{"NWDSReadAttrDef", "1", "-661"}, {"NWDSCloseIteration", "1", "0"}},
                              "Backing up NDS Schema attributes...\n"
                              "NWDSReadAttrDef() = <-661>\n"},
                    FaultCase{"AttrCount",
                              {{"NWDSGetAttrCount", "1", "-653"}},
                              "Backing up NDS Schema attributes...\n"
                              "NWDSGetAttrCount() = <-653>\n"},
                    FaultCase{"ThirdAttrDef",
                              {{"NWDSGetAttrDef", "3", "-652"}},
                              "Backing up NDS Schema attributes...\n"
                              " Extended attribute: <Locker Code>\n"
                              " Base     attribute: <Unbounded Note>\n"
                              "NWDSGetAttrDef() = <-652>\n"},
                    FaultCase{"AttrStageBuffer",
                              {{"NWDSAllocBuf", "1", "-651"}},
                              "Backing up NDS Schema attributes...\n"
                              "NWDSAllocBuf() = <-651>\n"},
                    FaultCase{"FirstClassReadAndItsClose",
                              {{"NWDSReadClassDef", "1", "-661"}},
                              kAttrStage + "Backing up NDS Schema classes...\n"
                                           "NWDSReadClassDef() = <-661>\n"
                                           "NWDSCloseIteration() = <-322>\n"},
                    FaultCase{"FirstClassReadCloseSucceeds",
                              {{"NWDSReadClassDef", "1", "-661"}, {"NWDSCloseIteration", "1", "0"}},
                              kAttrStage + "Backing up NDS Schema classes...\n"
                                           "NWDSReadClassDef() = <-661>\n"},
                    FaultCase{"ClassDefCount",
                              {{"NWDSGetClassDefCount", "1", "-653"}},
                              kAttrStage + "Backing up NDS Schema classes...\n"
                                           "NWDSGetClassDefCount() = <-653>\n"},
                    FaultCase{"SecondClassDef",
                              {{"NWDSGetClassDef", "2", "-652"}},
                              kAttrStage + "Backing up NDS Schema classes...\n"
                                           " Extended class: <Equipment Locker>\n"
                                           "NWDSGetClassDef() = <-652>\n"},
                    FaultCase{"ThirdItemCountOfTheFirstClass",
                              {{"NWDSGetClassItemCount", "3", "-652"}},
                              kAttrStage + "Backing up NDS Schema classes...\n"
                                           " Extended class: <Equipment Locker>\n"
                                           "NWDSGetClassItemCount() = <-652>\n"},
                    FaultCase{"ItemPartWayThroughAList",
                              {{"NWDSGetClassItem", "3", "-652"}},
                              kAttrStage + "Backing up NDS Schema classes...\n"
                                           " Extended class: <Equipment Locker>\n"
                                           "NWDSGetClassItem() = <-652>\n"},
                    FaultCase{"ClassStageBuffer",
                              {{"NWDSAllocBuf", "2", "-651"}},
                              kAttrStage + "Backing up NDS Schema classes...\n"
                                           "NWDSAllocBuf() = <-651>\n"}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.label); });

// Trees larger than one result of the programs' buffers. Attributes: each
// takes 128 bytes of a result (a 32-character name), so one more than fit.
std::string TwoPortionAttrTreeText() {
  std::string text = "[Attributes]\n";
  for (std::size_t i = 0; i <= kNdsBufferSize / 128; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "Attribute Filling Portion %06zu", i);
    text += std::string(name) + ",0,3,1,64,32," + std::string(64, 'e') + "\n";
  }
  return text + "[Classes]\n[EOF]\n";
}

// Classes: each names one attribute of 32 characters 30,000 times in each of
// three lists (72 bytes a name, lines of 990,000 bytes, which a restore
// reads): three fit one result, the fourth comes in a second portion.
std::string TwoPortionClassTreeText() {
  const std::string attr = "Attribute Named In Every List 01";
  std::string list = attr;
  for (int i = 1; i < 30'000; ++i) list += "," + attr;
  std::string text = "[Attributes]\n" + attr + ",0,3,1,64,0,\n[Classes]\n";
  for (const char* name : {"Wide One", "Wide Two", "Wide Three", "Wide Four"}) {
    text += std::string(name) + ",0,0,\n\n\n" + list + "\n" + list + "\n" + list + "\n";
  }
  return text + "[EOF]\n";
}

// A read that fails in a later portion: the portions read before it are
// logged, and the earlier archive stays.
TEST_F(ArchiveTest, AttrReadFailingInTheSecondPortion) {
  const std::string treeText = TwoPortionAttrTreeText();
  ws_.CreateTreeFromText(kTree, treeText);
  ws_.Write("SCHEMA.DAT", kEarlierArchive);
  ws_.Ndstree({"fault", kTree, "NWDSReadAttrDef", "2", "-661"});
  const Definitions defs = ReadDefinitions(treeText);

  const std::string console = RunArchive(kExitFailed);
  const std::size_t firstPortion = FirstCount(trace_, "NWDSGetAttrCount");
  ASSERT_LT(firstPortion, defs.attrLines.size());
  const std::string stages = "Backing up NDS Schema attributes...\n" +
                             Joined(First(defs.attrLogLines, firstPortion)) +
                             "NWDSReadAttrDef() = <-661>\n";
  EXPECT_EQ(console, ExpectedConsole(stages, Ending::kKept));
  ExpectEarlierArchiveKept();
  EXPECT_THAT(CallLines(trace_, "NWDSCloseIteration"),
              testing::ElementsAre(testing::HasSubstr(" op=12 -> 0")));
}

// Classes of two portions are archived whole, in order; a read failing in the
// second keeps the earlier archive.
TEST_F(ArchiveTest, ClassReadFailingInTheSecondPortion) {
  const std::string treeText = TwoPortionClassTreeText();
  ws_.CreateTreeFromText(kTree, treeText);
  RunArchive();
  EXPECT_TRUE(Archive() == DatText(treeText));
  EXPECT_EQ(CallLines(trace_, "NWDSReadClassDef").size(), 2u);

  ws_.Write("SCHEMA.DAT", kEarlierArchive);
  ws_.Ndstree({"fault", kTree, "NWDSReadClassDef", "2", "-661"});
  const Definitions defs = ReadDefinitions(treeText);
  const std::string console = RunArchive(kExitFailed);
  EXPECT_EQ(FirstCount(trace_, "NWDSGetClassDefCount"), 3u);
  const std::string stages = "Backing up NDS Schema attributes...\n" + Joined(defs.attrLogLines) +
                             "Backing up NDS Schema classes...\n" +
                             Joined(First(defs.classLogLines, 3)) + "NWDSReadClassDef() = <-661>\n";
  EXPECT_EQ(console, ExpectedConsole(stages, Ending::kKept));
  ExpectEarlierArchiveKept();
  EXPECT_THAT(CallLines(trace_, "NWDSCloseIteration"),
              testing::ElementsAre(testing::HasSubstr(" op=15 -> 0")));
}

// A tree whose archive is far larger than its log lines: short names, full identifiers.
std::string WideAttrTreeText(int count) {
  std::string text = "[Attributes]\n";
  for (int i = 0; i < count; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "A%04d", i);
    text += std::string(name) + ",0,3,1,64,32," + std::string(64, 'e') + "\n";
  }
  return text + "[Classes]\n[EOF]\n";
}

// A full disk: the new archive stops where the disk filled, the run says so,
// the class stage never runs, and the earlier archive stays. The limit leaves
// room for the client's shared memory file beside the tree store (32 KiB) and
// for the run log and trace.
TEST_F(ArchiveTest, FullDiskFailsTheStageWithTheWriteLine) {
  constexpr long kLimit = 40000;
  const std::string treeText = WideAttrTreeText(1000);
  ws_.CreateTreeFromText(kTree, treeText);
  ws_.Write("SCHEMA.DAT", kEarlierArchive);
  const Definitions defs = ReadDefinitions(treeText);
  const std::string complete = ArchiveOf(defs, defs.attrLines.size(), true, 0);
  ASSERT_GT(complete.size(), static_cast<std::size_t>(2 * kLimit));

  RunOptions options;
  options.fileSizeLimit = kLimit;
  const RunResult run = ws_.Run("scharch", kTree, options);
  ExpectExit(run, kExitFailed);
  EXPECT_EQ(UnreleasedInTrace(ws_.TakeTrace()), std::vector<std::string>{});
  const std::string console = ws_.Normalize(run.console);

  // Every attribute is logged up to the one whose write met the full disk.
  std::size_t logged = 0;
  for (const std::string& line : Lines(console)) {
    if (line.starts_with(" Extended attribute: <")) ++logged;
  }
  ASSERT_GT(logged, 0u);
  ASSERT_LT(logged, defs.attrLines.size());
  const std::string stages =
      "Backing up NDS Schema attributes...\n" + Joined(First(defs.attrLogLines, logged)) +
      "Unable to write <$DIR/SCHEMA.DAT>; errno = <" + std::to_string(EFBIG) + ">\n";
  EXPECT_EQ(console, ExpectedConsole(stages, Ending::kKept));
  EXPECT_EQ(RunLog(), ExpectedRunLog(stages, Ending::kKept));
  ExpectEarlierArchiveKept();
}

// A disk with room for the whole archive but the LF of its last line end: only
// the last write fails, and a cut archive never takes the earlier one's place.
TEST_F(ArchiveTest, FullDiskInsideTheLastLineEndKeepsTheEarlierArchive) {
  const std::string treeText = WideAttrTreeText(1000);  // larger than the client's 32 KiB file
  ws_.CreateTreeFromText(kTree, treeText);
  ws_.Write("SCHEMA.DAT", kEarlierArchive);
  const Definitions defs = ReadDefinitions(treeText);
  const std::string complete = ArchiveOf(defs, defs.attrLines.size(), true, 0);
  ASSERT_TRUE(complete.ends_with("[EOF]\r\n"));

  RunOptions options;
  options.fileSizeLimit = static_cast<long>(complete.size()) - 1;
  const RunResult run = ws_.Run("scharch", kTree, options);

  ExpectExit(run, kExitFailed);
  const std::string stages = "Backing up NDS Schema attributes...\n" + Joined(defs.attrLogLines) +
                             "Backing up NDS Schema classes...\n"
                             "Unable to write <$DIR/SCHEMA.DAT>; errno = <" +
                             std::to_string(EFBIG) + ">\n";
  EXPECT_EQ(ws_.Normalize(run.console), ExpectedConsole(stages, Ending::kKept));
  EXPECT_EQ(RunLog(), ExpectedRunLog(stages, Ending::kKept));
  ExpectEarlierArchiveKept();
}

// ---------------------------------------------------------------------------
// Names that the archive format cannot hold. The tree's loader reads the
// archive format, so these definitions go into the store directly.

struct BadNameCase {
  const char* label;
  std::vector<nds::AttrDef> attrs;
  std::vector<nds::ClassDef> classes;
  std::string stageLines;
};

void PrintTo(const BadNameCase& c, std::ostream* out) { *out << c.label; }

class ArchiveBadNameTest : public ArchiveTest, public testing::WithParamInterface<BadNameCase> {};

TEST_P(ArchiveBadNameTest, StageFailsNamingTheDefinition) {
  const BadNameCase& c = GetParam();
  ws_.CreateTreeFromText(kTree, kSmallTreeText);
  ws_.Write("SCHEMA.DAT", kEarlierArchive);
  {
    std::string error;
    std::unique_ptr<nds::TreeStore> store = nds::TreeStore::Open(ws_.Path(kTree), &error);
    ASSERT_NE(store, nullptr) << error;
    for (const nds::AttrDef& def : c.attrs) {
      ASSERT_EQ(store->DefineAttr(def), kNdsOk) << store->error();
    }
    for (const nds::ClassDef& def : c.classes) {
      ASSERT_EQ(store->DefineClass(def), kNdsOk) << store->error();
    }
  }

  EXPECT_EQ(RunArchive(kExitFailed), ExpectedConsole(c.stageLines, Ending::kKept));
  EXPECT_EQ(RunLog(), ExpectedRunLog(c.stageLines, Ending::kKept));
  ExpectEarlierArchiveKept();
}

nds::AttrDef Attr(std::string name) {
  nds::AttrDef def;
  def.name = std::move(name);
  def.syntax = 3;
  def.upper = 64;
  return def;
}

nds::ClassDef Class(std::string name, std::vector<std::string> containment) {
  nds::ClassDef def;
  def.name = std::move(name);
  def.items[nds::kSuperClasses] = {"Top"};
  def.items[nds::kContainmentClasses] = std::move(containment);
  return def;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ArchiveBadNameTest,
    testing::Values(
        BadNameCase{"AttributeWithComma",
                    {Attr("Code,Key"), Attr("Later")},
                    {},
                    kAttrStage + " Unable to archive attribute: <Code,Key> (a comma or line end "
                                 "in its name)\n"},
        BadNameCase{"ClassWithLineEnd",
                    {},
                    {Class("Rack\nUnit", {"Site"}), Class("Later", {"Site"})},
                    kAttrStage +
                        "Backing up NDS Schema classes...\n"
                        " Extended class: <Equipment Locker>\n"
                        " Base     class: <Asset>\n"
                        " Unable to archive class: <Rack\\0aUnit> (a comma or line end in its "
                        "name)\n"},
        BadNameCase{"ClassWithCarriageReturn",
                    {},
                    {Class("Rack\r", {"Site"})},
                    kAttrStage +
                        "Backing up NDS Schema classes...\n"
                        " Extended class: <Equipment Locker>\n"
                        " Base     class: <Asset>\n"
                        " Unable to archive class: <Rack\\0d> (a comma or line end in its name)\n"},
        BadNameCase{"ItemWithComma",
                    {},
                    {Class("Rack", {"Site", "Room,Hall", "Building"})},
                    kAttrStage +
                        "Backing up NDS Schema classes...\n"
                        " Extended class: <Equipment Locker>\n"
                        " Base     class: <Asset>\n"
                        " Extended class: <Rack>\n"
                        " Unable to archive class: <Rack> (a comma or line end in its item "
                        "<Room,Hall>)\n"},
        BadNameCase{"AttributeNamedAMarker",
                    {Attr("[classes]"), Attr("Later")},
                    {},
                    kAttrStage + " Unable to archive attribute: <[classes]> (a marker of the "
                                 "archive's format)\n"},
        BadNameCase{"ClassNamedTheEndMarker",
                    {},
                    {Class("[EOF]", {"Site"}), Class("Later", {"Site"})},
                    kAttrStage +
                        "Backing up NDS Schema classes...\n"
                        " Extended class: <Equipment Locker>\n"
                        " Base     class: <Asset>\n"
                        " Unable to archive class: <[EOF]> (a marker of the archive's format)\n"},
        BadNameCase{"AttributeWithEscape",
                    {Attr("Code\x1b[2J\a")},
                    {},
                    kAttrStage + " Unable to archive attribute: <Code\\1b[2J\\07> (a control "
                                 "character in its name)\n"},
        BadNameCase{"ItemWithDelete",
                    {},
                    {Class("Rack", {"Site", "Room\x7f"})},
                    kAttrStage +
                        "Backing up NDS Schema classes...\n"
                        " Extended class: <Equipment Locker>\n"
                        " Base     class: <Asset>\n"
                        " Extended class: <Rack>\n"
                        " Unable to archive class: <Rack> (a control character in its item "
                        "<Room\\7f>)\n"},
        BadNameCase{"EmptyItem",
                    {},
                    {Class("Rack", {"Site", ""})},
                    kAttrStage + "Backing up NDS Schema classes...\n"
                                 " Extended class: <Equipment Locker>\n"
                                 " Base     class: <Asset>\n"
                                 " Extended class: <Rack>\n"
                                 " Unable to archive class: <Rack> (an empty item)\n"}),
    [](const testing::TestParamInfo<BadNameCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace e2e
