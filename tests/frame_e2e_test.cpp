// The tool frame end to end: banner, run log, SCHEMA.DAT, the directory
// connection and context steps, the shutdown and the exit status of both
// programs, with the client's trace showing what was made and released.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace e2e {
namespace {

constexpr char kTree[] = "frame.tree";
// A short, incomplete archive with CR LF line ends, put in place before each stop case. Since it
// is not something scharch would write, finding it byte for byte afterwards shows that the run did
// not truncate or replace SCHEMA.DAT.
constexpr char kStaleArchive[] = "[Attributes]\r\nstale\r\n";
// The last trace line of a run that gave everything back. The counts are what is still live at
// exit, so a context that could not be freed turns this into contexts=1, as in
// ContextThatFailsToFreeIsLogged.
constexpr char kCleanExit[] = "exit buffers=0 iterations=0 contexts=0 tables=0\n";

// These lines come before the run log is open, so they are expected on the console and not in the
// log. $DIR is what Normalize puts in place of the workspace folder.
constexpr char kArchiveStart[] =
    "Kestrova NDS Schema Archive\n"
    "Copyright (c) 2026 Kestrova. All rights reserved.\n"
    "\n"
    "Logging output to <$DIR/SCHARCH.LOG>\n"
    "\n";
constexpr char kRestoreStart[] =
    "Kestrova NDS Schema Restore\n"
    "Copyright (c) 2026 Kestrova. All rights reserved.\n"
    "\n"
    "Logging output to <$DIR/SCHREST.LOG>\n"
    "\n";
// The first line that goes to both the console and the run log. TIME stands where Normalize found
// the date and time, which makes the headers of two runs compare equal.
constexpr char kHeader[] = "- Run at TIME ------------------------------------------\n";
// Follows the header only once SCHEMA.DAT is open. When that open fails, the "Unable to open" line
// stands in its place, as RestoreWithoutArchive expects for the reading counterpart.
constexpr char kStoring[] = "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n";
constexpr char kReading[] = "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n";
// The last line of the run log whenever SCHEMA.DAT was opened. The log's own "closed" line can
// only go to the console, because the log is shut by then.
constexpr char kDataClosed[] = "<$DIR/SCHEMA.DAT> closed\n";
// The blank line in front is console output only; the expected log texts go straight from the last
// message to kDataClosed.
constexpr char kArchiveEnd[] = "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHARCH.LOG> closed\n";
// A scharch run that failed leaves SCHEMA.DAT as it was and says so.
constexpr char kArchiveKept[] =
    "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n";
constexpr char kArchiveKeptEnd[] =
    "\n<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"
    "<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHARCH.LOG> closed\n";
constexpr char kRestoreEnd[] = "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n";
// Without NDS_TREE: the failure line, then the client's reason.
constexpr char kNoConnection[] =
    "An NDS connection is required.\n"
    "NDS_TREE: not set; it names the tree: a tree store's path or an LDAP URL (ldap://, "
    "ldaps://, ldapi://)\n";
// Expected only when both the server lookup and the directory-server check succeed. A case that
// fails earlier leaves it out, and NotDirectoryServer keeps just its first half.
constexpr char kServerAndTree[] = "NDS server is <KESTROVA-FS1>\nTree is <KESTROVA_TREE>\n";

// The client calls of the connection steps up to a context, as traced.
constexpr char kTraceToContext[] =
    "NWGetPreferredDSServer -> 0\n"
    "NWGetFileServerInformation name=<KESTROVA-FS1> -> 0\n"
    "NWIsDSServer name=<KESTROVA_TREE> -> 1\n"
    "NWQueryLocale country=1 codepage=437 -> 0\n"
    "NWInitUnicodeTables country=1 codepage=437 -> 0\n"
    "NWDSCreateContext -> 1\n";

// Adds no separator, so each part must bring its own newline. Taking string views lets constants,
// literals and std::string values be mixed in one list; the views need to last only for the call.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// ---------------------------------------------------------------------------
// Runs that stop before any stage: console, run log, SCHEMA.DAT and trace in full.

struct StopCase {
  // Also becomes the googletest parameter name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  std::string name;
  // The program to run. It also selects the run log to read: "scharch" means SCHARCH.LOG and any
  // other value means SCHREST.LOG.
  std::string program;
  // Makes the tree and what the case needs; the tree is not attached when null.
  std::function<void(Workspace&)> setup;
  // The whole console text after Normalize, so folders must be written as $DIR and the header's
  // time as TIME.
  std::string console;
  // The whole run log after Normalize; empty for the case where the log could not be opened.
  std::string runLog;
  std::string dataFile;  // SCHEMA.DAT afterwards; a stale archive is there before
  // The whole client trace, compared as it is, without Normalize.
  std::string trace;
};

// googletest finds this by argument-dependent lookup and prints the case name in messages instead
// of a dump of the struct's bytes.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// Creates the tree before storing the fault in it, so a case that changes other tree settings must
// do so after this call. The status is passed as text and may be reported differently: "40000"
// comes back as 40000 - 65536 = -25536.
void Fault(Workspace& ws, const std::string& call, const std::string& status) {
  ws.CreateTree(kTree);
  ws.Ndstree({"fault", kTree, call, "1", status});
}

class FrameStopTest : public testing::TestWithParam<StopCase> {};

// One body serves all the stop cases: lay down a stale archive, let the case set up its tree, run
// the program once, then compare console, run log, SCHEMA.DAT and trace in full. The comparisons
// are exact, so an extra or missing line in any of the four fails the case.
TEST_P(FrameStopTest, WritesTheFrameLinesAndReleasesWhatWasMade) {
  const StopCase& c = GetParam();
  Workspace ws;
  // Written before the setup runs, so that a setup can take it away again, as
  // RestoreWithoutArchive does.
  ws.Write("SCHEMA.DAT", kStaleArchive);
  if (c.setup) c.setup(ws);

  // A null setup means no tree was made; the empty name then leads to the "NDS_TREE: not set"
  // reason in kNoConnection.
  const RunResult result = ws.Run(c.program, c.setup ? kTree : "");

  ExpectExit(result, kExitFailed);  // every case stops at a failed step
  EXPECT_EQ(ws.Normalize(result.console), c.console);
  const std::string logName = c.program == "scharch" ? "SCHARCH.LOG" : "SCHREST.LOG";
  EXPECT_EQ(ws.Normalize(ws.Read(logName)), c.runLog);
  // Read without Normalize, so the CR LF line ends count as well.
  EXPECT_EQ(ws.Read("SCHEMA.DAT"), c.dataFile);
  // Taken once and kept, because both checks below must look at the same text.
  const std::string trace = ws.TakeTrace();
  EXPECT_EQ(trace, c.trace);
  // Not redundant with the comparison above: it also catches a case whose expected trace was
  // itself written with something left unreleased.
  EXPECT_THAT(UnreleasedInTrace(trace), testing::IsEmpty());
}

// The tables are freed at shutdown even though the run never got as far as making them, so this
// call is in the trace of every stop case.
const std::string kNoConnectionTrace =
    Join({"NWGetPreferredDSServer -> -30631\n", "NWFreeUnicodeTables -> 0\n", kCleanExit});

// The connection cases follow the order of the client calls, and each trace holds the calls that
// succeeded, the failing one, then the shutdown. For UnicodeTablesFail that is four good calls,
// the -659 line, and directly NWFreeUnicodeTables. No case expects NWDSFreeContext, since none of
// them obtains a context.
INSTANTIATE_TEST_SUITE_P(
    Stops, FrameStopTest,
    testing::Values(
        // An existing archive is kept whole when the directory cannot be reached.
        StopCase{"ArchiveWithoutConnection", "scharch", nullptr,
                 Join({kArchiveStart, kHeader, kStoring, kNoConnection, kArchiveKeptEnd}),
                 Join({kHeader, kStoring, kNoConnection, kArchiveKept, kDataClosed}), kStaleArchive,
                 kNoConnectionTrace},
        StopCase{"RestoreWithoutConnection", "schrest", nullptr,
                 Join({kRestoreStart, kHeader, kReading, kNoConnection, kRestoreEnd}),
                 Join({kHeader, kReading, kNoConnection, kDataClosed}), kStaleArchive,
                 kNoConnectionTrace},
        StopCase{"PreferredServerFails", "scharch",
                 [](Workspace& ws) { Fault(ws, "NWGetPreferredDSServer", "-5"); },
                 Join({kArchiveStart, kHeader, kStoring, "NWGetPreferredDSServer() = <-5>\n\n",
                       kArchiveKeptEnd}),
                 Join({kHeader, kStoring, "NWGetPreferredDSServer() = <-5>\n\n", kArchiveKept,
                       kDataClosed}),
                 kStaleArchive,
                 Join({"NWGetPreferredDSServer -> -5 FAULT\n", "NWFreeUnicodeTables -> 0\n",
                       kCleanExit})},
        // A status from 32768 up is a negative 16-bit status.
        StopCase{"PreferredServerFailsHigh", "schrest",
                 [](Workspace& ws) { Fault(ws, "NWGetPreferredDSServer", "40000"); },
                 Join({kRestoreStart, kHeader, kReading, "NWGetPreferredDSServer() = <-25536>\n\n",
                       kRestoreEnd}),
                 Join({kHeader, kReading, "NWGetPreferredDSServer() = <-25536>\n\n", kDataClosed}),
                 kStaleArchive,
                 Join({"NWGetPreferredDSServer -> -25536 FAULT\n", "NWFreeUnicodeTables -> 0\n",
                       kCleanExit})},
        StopCase{
            "FileServerInformationFails", "scharch",
            [](Workspace& ws) { Fault(ws, "NWGetFileServerInformation", "-301"); },
            Join({kArchiveStart, kHeader, kStoring, "NWGetFileServerInformation() = <-301>\n\n",
                  kArchiveKeptEnd}),
            Join({kHeader, kStoring, "NWGetFileServerInformation() = <-301>\n\n", kArchiveKept,
                  kDataClosed}),
            kStaleArchive,
            Join({"NWGetPreferredDSServer -> 0\n", "NWGetFileServerInformation -> -301 FAULT\n",
                  "NWFreeUnicodeTables -> 0\n", kCleanExit})},
        StopCase{"UnicodeTablesFail", "scharch",
                 [](Workspace& ws) { Fault(ws, "NWInitUnicodeTables", "-659"); },
                 Join({kArchiveStart, kHeader, kStoring, kServerAndTree,
                       "NWInitUnicodeTables() = <-659>\n", kArchiveKeptEnd}),
                 Join({kHeader, kStoring, kServerAndTree, "NWInitUnicodeTables() = <-659>\n",
                       kArchiveKept, kDataClosed}),
                 kStaleArchive,
                 Join({"NWGetPreferredDSServer -> 0\n",
                       "NWGetFileServerInformation name=<KESTROVA-FS1> -> 0\n",
                       "NWIsDSServer name=<KESTROVA_TREE> -> 1\n",
                       "NWQueryLocale country=1 codepage=437 -> 0\n",
                       "NWInitUnicodeTables country=1 codepage=437 -> -659 FAULT\n",
                       "NWFreeUnicodeTables -> 0\n", kCleanExit})},
        // No context to free, and the tables are released all the same.
        StopCase{
            "NoContext", "schrest", [](Workspace& ws) { Fault(ws, "NWDSCreateContext", "-328"); },
            Join({kRestoreStart, kHeader, kReading, kServerAndTree,
                  "NWDSCreateContext() = <-328>\n", kRestoreEnd}),
            Join({kHeader, kReading, kServerAndTree, "NWDSCreateContext() = <-328>\n",
                  kDataClosed}),
            kStaleArchive,
            Join({"NWGetPreferredDSServer -> 0\n",
                  "NWGetFileServerInformation name=<KESTROVA-FS1> -> 0\n",
                  "NWIsDSServer name=<KESTROVA_TREE> -> 1\n",
                  "NWQueryLocale country=1 codepage=437 -> 0\n",
                  "NWInitUnicodeTables country=1 codepage=437 -> 0\n",
                  "NWDSCreateContext -> -328 FAULT\n", "NWFreeUnicodeTables -> 0\n", kCleanExit})},
        // Not a directory server: logged, and the run goes on to the tables and
        // the context (which here cannot be made, so no stage runs).
        StopCase{
            "NotDirectoryServer", "scharch",
            [](Workspace& ws) {
              // Comes first because it creates the tree that the next line changes. The fault is
              // what stops this run; the "not a directory server" answer alone would let it go on
              // to the stages.
              Fault(ws, "NWDSCreateContext", "-328");
              // Makes NWIsDSServer answer 0, so its status line replaces the "Tree is" line, while
              // NWQueryLocale and the later calls still follow in the trace.
              ws.Ndstree({"set", kTree, "directory-server", "no"});
            },
            Join({kArchiveStart, kHeader, kStoring, "NDS server is <KESTROVA-FS1>\n",
                  "NWIsDSServer() = <0>\n\n", "NWDSCreateContext() = <-328>\n", kArchiveKeptEnd}),
            Join({kHeader, kStoring, "NDS server is <KESTROVA-FS1>\n", "NWIsDSServer() = <0>\n\n",
                  "NWDSCreateContext() = <-328>\n", kArchiveKept, kDataClosed}),
            kStaleArchive,
            Join({"NWGetPreferredDSServer -> 0\n",
                  "NWGetFileServerInformation name=<KESTROVA-FS1> -> 0\n", "NWIsDSServer -> 0\n",
                  "NWQueryLocale country=1 codepage=437 -> 0\n",
                  "NWInitUnicodeTables country=1 codepage=437 -> 0\n",
                  "NWDSCreateContext -> -328 FAULT\n", "NWFreeUnicodeTables -> 0\n", kCleanExit})},
        StopCase{"RestoreWithoutArchive", "schrest",
                 [](Workspace& ws) {
                   // A usable tree is there, yet the expected trace has no connection call:
                   // SCHEMA.DAT is opened before the directory is contacted.
                   ws.CreateTree(kTree);
                   // Takes away the stale archive that the test body wrote, so the open fails with
                   // 2, ENOENT on Linux.
                   ws.Remove("SCHEMA.DAT");
                 },
                 Join({kRestoreStart, kHeader, "Unable to open <$DIR/SCHEMA.DAT>; errno = <2>\n",
                       "\n<$DIR/SCHREST.LOG> closed\n"}),
                 Join({kHeader, "Unable to open <$DIR/SCHEMA.DAT>; errno = <2>\n"}), "",
                 Join({"NWFreeUnicodeTables -> 0\n", kCleanExit})},
        // The run log cannot be opened: nothing further opens or runs.
        StopCase{"RunLogCannotOpen", "scharch",
                 [](Workspace& ws) {
                   ws.CreateTree(kTree);
                   // A folder under the log's name makes opening it for writing fail with 21,
                   // EISDIR on Linux. The log is opened ahead of SCHEMA.DAT, so the stale archive
                   // must survive and no header line is printed.
                   std::filesystem::create_directory(ws.Path("SCHARCH.LOG"));
                 },
                 Join({kArchiveStart, "Unable to open <$DIR/SCHARCH.LOG>; errno = <21>\n", "\n"}),
                 "", kStaleArchive, Join({"NWFreeUnicodeTables -> 0\n", kCleanExit})}),
    [](const testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Runs that reach the stages: the frame's lines around them. The stages' own
// lines are compared by their own tests.

// Expects text to start with head and end with tail, showing all of it otherwise.
void ExpectAround(const std::string& text, const std::string& head, const std::string& tail) {
  // The size check stops head and tail from sharing characters. For the text "abc" with head "ab"
  // and tail "bc", both ends match, but 3 is less than 2 + 2, so the check fails. What lies
  // between the two is not examined.
  EXPECT_TRUE(text.starts_with(head) && text.ends_with(tail) &&
              text.size() >= head.size() + tail.size())
      << "text:\n"
      << text << "\nexpected to start with:\n"
      << head << "\nand to end with:\n"
      << tail;
}

TEST(FrameRunTest, ArchiveRunsFromStartToShutdown) {
  Workspace ws;
  ws.CreateTree(kTree);

  const RunResult result = ws.Run("scharch", kTree);

  ExpectCleanExit(result);
  ExpectAround(ws.Normalize(result.console),
               Join({kArchiveStart, kHeader, kStoring, kServerAndTree}), kArchiveEnd);
  ExpectAround(ws.Normalize(ws.Read("SCHARCH.LOG")), Join({kHeader, kStoring, kServerAndTree}),
               kDataClosed);
  // Looks only at the section heading, which is enough to show that an archive with CR LF line
  // ends was put in place.
  EXPECT_TRUE(ws.Read("SCHEMA.DAT").starts_with("[Attributes]\r\n"));
  const std::string trace = ws.TakeTrace();
  // The context number freed at the end is the one that NWDSCreateContext returned in
  // kTraceToContext.
  ExpectAround(trace, kTraceToContext,
               Join({"NWDSFreeContext ctx=1 -> 0\n", "NWFreeUnicodeTables -> 0\n", kCleanExit}));
  // Covers the middle of the trace, which ExpectAround skips: buffers and iterations that the
  // stages used must have been given back too.
  EXPECT_THAT(UnreleasedInTrace(trace), testing::IsEmpty());
}

TEST(FrameRunTest, RestoreRunsFromStartToShutdown) {
  Workspace ws;
  ws.CreateTree(kTree);
  // schrest needs a SCHEMA.DAT to read, so one is first archived from the same tree.
  ExpectCleanExit(ws.Run("scharch", kTree));
  // Drops the archive run's calls so that the checks below see the restore alone. A scharch trace
  // begins with the same lines, so left in place it could satisfy the head check on its own.
  ws.TakeTrace();

  const RunResult result = ws.Run("schrest", kTree);

  ExpectCleanExit(result);
  ExpectAround(ws.Normalize(result.console),
               Join({kRestoreStart, kHeader, kReading, kServerAndTree}), kRestoreEnd);
  ExpectAround(ws.Normalize(ws.Read("SCHREST.LOG")), Join({kHeader, kReading, kServerAndTree}),
               kDataClosed);
  const std::string trace = ws.TakeTrace();
  ExpectAround(trace, kTraceToContext,
               Join({"NWDSFreeContext ctx=1 -> 0\n", "NWFreeUnicodeTables -> 0\n", kCleanExit}));
  EXPECT_THAT(UnreleasedInTrace(trace), testing::IsEmpty());
}

// A context that fails to free is logged; the shutdown goes on and closes both
// files, and the run exits as a failed one (the archive, whole, is in place).
TEST(FrameRunTest, ContextThatFailsToFreeIsLogged) {
  Workspace ws;
  // This creates the tree as well, so no CreateTree call is needed here.
  Fault(ws, "NWDSFreeContext", "-655");

  const RunResult result = ws.Run("scharch", kTree);

  ExpectExit(result, kExitFailed);
  // The blank line that opens the shutdown on the console now stands before the error, and the
  // closing lines follow it directly. In the run log the same error has no blank line before it.
  ExpectAround(
      ws.Normalize(result.console), Join({kArchiveStart, kHeader, kStoring, kServerAndTree}),
      Join({"\nNWDSFreeContext() = <-655>\n", kDataClosed, "<$DIR/SCHARCH.LOG> closed\n"}));
  ExpectAround(ws.Normalize(ws.Read("SCHARCH.LOG")), Join({kHeader, kStoring, kServerAndTree}),
               Join({"NWDSFreeContext() = <-655>\n", kDataClosed}));
  EXPECT_TRUE(ws.Read("SCHEMA.DAT").starts_with("[Attributes]\r\n"));
  const std::string trace = ws.TakeTrace();
  // The tables are still freed after the context call has failed, so only the contexts count stays
  // at 1.
  ExpectAround(trace, kTraceToContext,
               "NWDSFreeContext ctx=1 -> -655 FAULT\nNWFreeUnicodeTables -> 0\n"
               "exit buffers=0 iterations=0 contexts=1 tables=0\n");
  // One leak gives two findings: the first from the counts on the exit line, the second from
  // pairing the create and free calls. ElementsAre also fixes their order.
  EXPECT_THAT(UnreleasedInTrace(trace),
              testing::ElementsAre("run 1: exit buffers=0 iterations=0 contexts=1 tables=0",
                                   "run 1: context 1 not freed"));
}

// Two runs leave two blocks, each opened by its header and closed by the data file's line.
TEST(FrameRunTest, EachRunAppendsItsBlockToTheRunLog) {
  Workspace ws;
  // Both runs stop at the missing connection, which keeps the blocks short and, once the time is
  // normalized, identical.
  ExpectExit(ws.Run("scharch", ""), kExitFailed);
  ExpectExit(ws.Run("scharch", ""), kExitFailed);

  const std::string block = Join({kHeader, kStoring, kNoConnection, kArchiveKept, kDataClosed});
  // Would fail if the second run truncated the log instead of appending to it.
  EXPECT_EQ(ws.Normalize(ws.Read("SCHARCH.LOG")), block + block);
  EXPECT_THAT(UnreleasedInTrace(ws.TakeTrace()), testing::IsEmpty());
}

// A run log that cannot take its lines fails to close: exit status 255.
TEST(FrameRunTest, RunLogThatFailsToCloseGivesExitStatus255) {
  Workspace ws;
  RunOptions options;
  // With a limit of 0 bytes no file may grow: the log can still be created, but its lines cannot
  // be stored.
  options.fileSizeLimit = 0;

  const RunResult result = ws.Run("scharch", "", options);

  // Compared directly, because this status differs from the kExitFailed that the other failed runs
  // here return.
  EXPECT_EQ(result.exitStatus, 255) << result.errors;
  // The console text is the same as for an ordinary run without a connection, down to the log's
  // "closed" line; only the exit status tells that the log was lost.
  EXPECT_EQ(ws.Normalize(result.console),
            Join({kArchiveStart, kHeader, kStoring, kNoConnection, kArchiveKeptEnd}));
  EXPECT_EQ(ws.Read("SCHARCH.LOG"), "");
}

// The run log and SCHEMA.DAT lie beside the program wherever it is, however
// long its path; a '.' in a directory name does not cut the run log's name.
TEST(FrameRunTest, FilesLieBesideAProgramWithALongPath) {
  Workspace ws;
  // With no attributes or classes the stages print just their headings, so the whole console text
  // can be compared here.
  ws.CreateTreeFromText(kTree, "[Attributes]\n[Classes]\n[EOF]\n");
  // Adds 5 + 120 + 4 = 129 characters below the workspace folder, with the dot in the first part.
  // The long part stays below the usual limit of 255 for a single name.
  const std::string folder = "v1.2/" + std::string(120, 'd') + "/bin";
  std::filesystem::create_directories(ws.Path(folder));
  // A real copy rather than a link, so that the running program truly lies in the long folder.
  // copy_file carries the permissions over, which keeps the copy executable.
  std::filesystem::copy_file(ws.Path("scharch"), ws.Path(folder + "/scharch"));

  const RunResult result = ws.Run(folder + "/scharch", kTree);

  ExpectCleanExit(result);
  // Normalize replaces only the workspace folder, so the rest of the path stays visible after
  // $DIR.
  const std::string dir = "$DIR/" + folder;
  // Spelled out because kArchiveStart, kStoring and kArchiveEnd name files directly under $DIR.
  EXPECT_EQ(ws.Normalize(result.console),
            Join({"Kestrova NDS Schema Archive\n",
                  "Copyright (c) 2026 Kestrova. All rights reserved.\n\n", "Logging output to <",
                  dir, "/SCHARCH.LOG>\n\n", kHeader, "Storing NDS Schema in <", dir,
                  "/SCHEMA.DAT>\n", kServerAndTree, "Backing up NDS Schema attributes...\n",
                  "Backing up NDS Schema classes...\n\n<", dir, "/SCHEMA.DAT> closed\n<", dir,
                  "/SCHARCH.LOG> closed\n"}));
  // DatText turns the newlines used in the tests into the CR LF line ends of an archive.
  EXPECT_EQ(ws.Read(folder + "/SCHEMA.DAT"), DatText("[Attributes]\n[Classes]\n[EOF]\n"));
  // Together with the next check this shows that the files went beside the copy and not also into
  // the workspace folder.
  EXPECT_FALSE(ws.Exists("SCHARCH.LOG"));
  EXPECT_FALSE(ws.Exists("SCHEMA.DAT"));
}

// ---------------------------------------------------------------------------
// The harness's own readings of a trace.

struct TraceCase {
  std::string name;
  // Written by hand in the client's trace format; no program runs for these cases.
  std::string trace;
  // Compared as a vector, so order matters: within a run the exit-line finding comes first, then
  // what was left live, iterations before contexts.
  std::vector<std::string> violations;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class UnreleasedInTraceTest : public testing::TestWithParam<TraceCase> {};

// In RunWithoutExitLine the second NWGetPreferredDSServer starts run 2, so the NWFreeUnicodeTables
// after it counts for run 2 and cannot release the tables that run 1 made.
TEST_P(UnreleasedInTraceTest, NamesWhatEachRunLeftLive) {
  EXPECT_EQ(UnreleasedInTrace(GetParam().trace), GetParam().violations);
}

// In BufferLeftAfterFaultedRelease the class name holds "->" and "buf=#9", which must be read as
// plain text; the release that returned -651 does not count, so buffer #1 stays live. In
// IterationAndContextLeft, "iter=-1>5" starts iteration 5 and "iter=5>5" leaves it going, while
// the read of iteration 6 that returned -652 ends that one. Only iteration 5 is therefore
// reported, in agreement with iterations=1 on the exit line.
INSTANTIATE_TEST_SUITE_P(
    Traces, UnreleasedInTraceTest,
    testing::Values(
        TraceCase{"Empty", "", {}},
        TraceCase{"Clean",
                  Join({kTraceToContext, "NWDSAllocBuf size=4096 buf=#1 -> 0\n",
                        "NWDSReleaseBuf buf=#1 -> 0\n", "NWDSFreeContext ctx=1 -> 0\n",
                        "NWFreeUnicodeTables -> 0\n", kCleanExit}),
                  {}},
        TraceCase{"BufferLeftAfterFaultedRelease",
                  "NWDSAllocBuf size=4096 buf=#1 -> 0\n"
                  "NWDSAllocBuf size=4096 buf=#2 -> 0\n"
                  "NWDSPutClassName ctx=1 buf=#2 name=<a -> b buf=#9> -> 0\n"
                  "NWDSReleaseBuf buf=#2 -> 0\n"
                  "NWDSReleaseBuf buf=#1 -> -651 FAULT\n"
                  "exit buffers=1 iterations=0 contexts=0 tables=0\n",
                  {"run 1: exit buffers=1 iterations=0 contexts=0 tables=0",
                   "run 1: buffer #1 not released"}},
        TraceCase{"IterationAndContextLeft",
                  "NWDSCreateContext -> 1\n"
                  "NWDSReadClassDef ctx=1 info=0 all=1 names=none iter=-1>5 result=#1 -> 0\n"
                  "NWDSReadClassDef ctx=1 info=0 all=1 names=none iter=5>5 result=#1 -> 0\n"
                  "NWDSReadAttrDef ctx=1 info=1 all=1 names=none iter=-1>6 result=#1 -> 0\n"
                  "NWDSReadAttrDef ctx=1 info=1 all=1 names=none iter=6>6 result=#1 -> -652\n"
                  "exit buffers=0 iterations=1 contexts=1 tables=0\n",
                  {"run 1: exit buffers=0 iterations=1 contexts=1 tables=0",
                   "run 1: iteration 5 of context 1 not ended", "run 1: context 1 not freed"}},
        // The second run's block begins without an exit line after the first.
        TraceCase{
            "RunWithoutExitLine",
            Join({"NWGetPreferredDSServer -> 0\n", "NWInitUnicodeTables -> 0\n",
                  "NWGetPreferredDSServer -> -30631\n", "NWFreeUnicodeTables -> 0\n", kCleanExit}),
            {"run 1: no exit line (the process did not end normally)",
             "run 1: code-page tables not released"}}),
    [](const testing::TestParamInfo<TraceCase>& info) { return info.param.name; });

TEST(NormalizeTest, ReplacesTheFolderAndRunHeaderTimeStamps) {
  Workspace ws;
  // The folder is replaced both before a file name and standing alone. The time is replaced only
  // after "- Run at", so the same stamp in the last line is kept, and a time printed anywhere else
  // would show up in a comparison.
  EXPECT_EQ(ws.Normalize("<" + ws.dir() + "/SCHEMA.DAT> " + ws.dir() +
                         "\n- Run at 12/21/95 02:43:00 ---\nat 12/21/95 02:43:00\n"),
            "<$DIR/SCHEMA.DAT> $DIR\n- Run at TIME ---\nat 12/21/95 02:43:00\n");
}

}  // namespace
}  // namespace e2e
