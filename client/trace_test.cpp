// The NDS_TRACE lines and the exit line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "client/control.h"
#include "client/test_tree.h"
#include "common/nwclient.h"

namespace nds::testing {
namespace {

// Each test starts with a tree of one attribute, Locker Code, and no classes, so a read of
// attributes has one definition to return while work on the class Equipment Locker ends in -604.
class TraceTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    MakeTree({Attr("Locker Code")}, {});
    trace_ = Path("trace.txt");
    // Must be set before the first traced call of the test: TraceOn reads NDS_TRACE once and keeps
    // the answer until CloseTrace.
    setenv("NDS_TRACE", trace_.c_str(), 1);
  }
  // Reads the file while the client may still hold it open, which works because each line is
  // flushed as its call returns. Gives an empty string when no trace was made.
  std::string Trace() const {
    std::ifstream in(trace_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string trace_;
};

TEST_F(TraceTest, OneLinePerCallWithItsArgumentsAndResult) {
  // A name that looks like a printf conversion has to reach the line unchanged, as name=<100%s>.
  const char* kPercent = "100%s";
  NdsConnHandle conn = 0;
  NWGetPreferredDSServer(&conn);
  const NdsContext context = Connect();
  NdsBuffer* names = nullptr;
  NdsBuffer* result = nullptr;
  NWDSAllocBuf(kNdsBufferSize, &names);
  NWDSAllocBuf(kNdsBufferSize, &result);
  NWDSInitBuf(context, kVerbReadClassDef, names);
  NWDSPutClassName(context, names, "Equipment Locker");
  NdsIteration iteration = -1;
  // iter=-1>-1 in the line shows the iteration before and after the call; the missing class leaves
  // it at -1, so the close that follows returns -322.
  NWDSReadClassDef(context, kInfoNames, false, names, &iteration, result);
  NWDSCloseIteration(context, iteration, kVerbReadClassDef);
  NWDSReleaseBuf(names);
  // The second release passes a pointer that is no longer live; AddBuf then finds no number for it
  // and writes buf=?, and the call returns -651.
  NWDSReleaseBuf(names);
  control::AddFault("NWDSDefineAttr", 1, false, -601);
  NdsAttrInfo info{};
  NWDSDefineAttr(context, kPercent, &info);
  NWDSReadAttrDef(context, kInfoFull, true, nullptr, &iteration, result);
  std::uint32_t count = 0;
  NWDSGetAttrCount(context, result, &count);
  char name[kNdsMaxNameLength + 1];
  NWDSGetAttrDef(context, result, name, &info);
  NWDSReleaseBuf(result);
  NWDSFreeContext(context);
  NWFreeUnicodeTables();

  EXPECT_EQ(Trace(),
            "NWGetPreferredDSServer -> 0\n"
            "NWQueryLocale country=1 codepage=437 -> 0\n"
            "NWInitUnicodeTables country=1 codepage=437 -> 0\n"
            "NWDSCreateContext -> 1\n"
            "NWDSAllocBuf size=20971752 buf=#1 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#2 -> 0\n"
            "NWDSInitBuf ctx=1 verb=15 buf=#1 -> 0\n"
            "NWDSPutClassName ctx=1 buf=#1 name=<Equipment Locker> -> 0\n"
            "NWDSReadClassDef ctx=1 info=0 all=0 names=#1 iter=-1>-1 result=#2 -> -604\n"
            "NWDSCloseIteration ctx=1 iter=-1 op=15 -> -322\n"
            "NWDSReleaseBuf buf=#1 -> 0\n"
            "NWDSReleaseBuf buf=? -> -651\n"
            "NWDSDefineAttr ctx=1 name=<100%s> -> -601 FAULT\n"
            "NWDSReadAttrDef ctx=1 info=1 all=1 names=none iter=-1>-1 result=#2 -> 0\n"
            "NWDSGetAttrCount ctx=1 buf=#2 count=1 -> 0\n"
            "NWDSGetAttrDef ctx=1 buf=#2 name=<Locker Code> -> 0\n"
            "NWDSReleaseBuf buf=#2 -> 0\n"
            "NWDSFreeContext ctx=1 -> 0\n"
            "NWFreeUnicodeTables -> 0\n");
}

// A process that keeps its changes in memory says so on its first line and
// on each change; a planned fault still ends the line.
TEST_F(TraceTest, DryRunSaysSoOnItsFirstLineAndOnEachChange) {
  ASSERT_EQ(NdsKeepChangesInMemory(), kNdsOk);
  NdsConnHandle conn = 0;
  NWGetPreferredDSServer(&conn);
  const NdsContext context = Connect();
  NdsAttrInfo info{};
  info.syntax = 3;
  NWDSDefineAttr(context, "Room", &info);
  // The 2 counts the NWDSDefineAttr call for Room, made before the fault was planned, so Desk is
  // the call that fails.
  control::AddFault("NWDSDefineAttr", 2, false, -601);
  NWDSDefineAttr(context, "Desk", &info);
  NdsBuffer* items = nullptr;
  NWDSAllocBuf(kNdsBufferSize, &items);
  NWDSInitBuf(context, kVerbModifyClassDef, items);
  NWDSPutAttrName(context, items, "Room");
  // The tree has no such class, hence -604, yet the line is marked: MemoryMark goes by the change
  // flag, not by the result.
  NWDSModifyClassDef(context, "Equipment Locker", items);
  NWDSReleaseBuf(items);
  NWDSFreeContext(context);
  NWFreeUnicodeTables();

  EXPECT_EQ(Trace(),
            "NWGetPreferredDSServer -> 0 [changes kept in memory: nothing is written to the "
            "tree]\n"
            "NWQueryLocale country=1 codepage=437 -> 0\n"
            "NWInitUnicodeTables country=1 codepage=437 -> 0\n"
            "NWDSCreateContext -> 1\n"
            "NWDSDefineAttr ctx=1 name=<Room> -> 0 [in memory]\n"
            "NWDSDefineAttr ctx=1 name=<Desk> -> -601 [in memory] FAULT\n"
            "NWDSAllocBuf size=20971752 buf=#1 -> 0\n"
            "NWDSInitBuf ctx=1 verb=16 buf=#1 -> 0\n"
            "NWDSPutAttrName ctx=1 buf=#1 name=<Room> -> 0\n"
            "NWDSModifyClassDef ctx=1 class=<Equipment Locker> buf=#1 -> -604 [in memory]\n"
            "NWDSReleaseBuf buf=#1 -> 0\n"
            "NWDSFreeContext ctx=1 -> 0\n"
            "NWFreeUnicodeTables -> 0\n");
}

// Runs body in a child process that starts afresh and ends through exit();
// returns the child's last trace line.
template <typename Body>
std::string ExitLineOfChild(const std::string& trace, Body body) {
  // Output still buffered here would be copied into the child and written a second time by its
  // exit().
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    std::remove(trace.c_str());
    control::Reset();
    body();
    // Runs the exit handlers, which write the exit line, and keeps the child from returning into
    // the test runner.
    std::exit(0);
  }
  int status = 0;
  // The exit line is written only as the child ends, so the wait comes before the read.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(trace);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last;
}

TEST_F(TraceTest, ExitLineCountsWhatIsStillLive) {
  const auto clean = [this] {
    const NdsContext context = Connect();
    NdsBuffer* buffer = nullptr;
    NWDSAllocBuf(kNdsBufferSize, &buffer);
    NWDSReleaseBuf(buffer);
    NWDSFreeContext(context);
    NWFreeUnicodeTables();
  };
  const auto leaky = [this] {
    const NdsContext context = Connect();
    NdsBuffer* buffer = nullptr;
    NWDSAllocBuf(kNdsBufferSize, &buffer);
    // Overwrites the pointer to the first buffer, which stays live: two large buffers and the
    // small one make buffers=3.
    NWDSAllocBuf(kNdsBufferSize, &buffer);
    NdsBuffer* small = nullptr;
    NWDSAllocBuf(32, &small);
    NdsIteration iteration = -1;
    // The names of both attributes do not fit the 32-byte buffer at once, so the read stops with
    // its iteration open, which gives iterations=1.
    NWDSReadAttrDef(context, kInfoNames, true, nullptr, &iteration, small);
  };
  MakeTree({Attr("Alpha"), Attr("Beta")}, {});
  EXPECT_EQ(ExitLineOfChild(trace_, clean), "exit buffers=0 iterations=0 contexts=0 tables=0");
  EXPECT_EQ(ExitLineOfChild(trace_, leaky), "exit buffers=3 iterations=1 contexts=1 tables=1");
}

}  // namespace
}  // namespace nds::testing
