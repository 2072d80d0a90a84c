// End-to-end fixture: a scratch folder with copies of the built programs and
// tree stores, runs of the programs in it, and what they left behind.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/scratch_folder.h"

namespace e2e {

struct RunResult {
  int exitStatus = -1;  // the process's exit status; -1 when it ended by a signal
  int signal = 0;       // the signal that ended it, or 0
  std::string console;  // standard output
  std::string errors;   // standard error (sanitizer reports land here)
};

struct RunOptions {
  std::vector<std::string> env;  // extra environment settings NAME=VALUE
  long fileSizeLimit = -1;       // RLIMIT_FSIZE for the run, in bytes; -1: none
  long addressSpaceLimit = -1;   // RLIMIT_AS for the run, in bytes; -1: none
  std::string input = {};        // a file of the folder as standard input; empty: /dev/null
  // Standard output is a pipe whose reading end is closed before the run
  // starts, as when the reader of "program | head" has gone.
  bool consoleClosed = false;
};

// A user to run a program as, other than this process's own.
struct RunUser {
  uid_t uid;
  gid_t gid;
};

class Workspace {
 public:
  // Makes a fresh scratch folder and copies scharch, schrest, schdiff and ndstree into it.
  Workspace();
  // Removes the folder, unless the test failed and KEEP_SCRATCH is set.
  ~Workspace();
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const;  // dir() + "/" + name

  // Runs ndstree with args in the folder; fails the test on a non-zero exit.
  // Returns its standard output.
  std::string Ndstree(const std::vector<std::string>& args);
  // Runs ndstree and returns the whole result, whatever the exit status.
  RunResult NdstreeResult(const std::vector<std::string>& args);

  // Makes tree store `tree` in the folder: from the base schema when fromFiles
  // is empty, else from those files (paths relative to the source tree's
  // trees/ folder, or absolute).
  void CreateTree(const std::string& tree, const std::vector<std::string>& fromFiles = {});
  // Makes tree store `tree` from archive text written to a file first.
  void CreateTreeFromText(const std::string& tree, const std::string& archiveText);

  // For a test of what a user may not write: as root, whom no file mode
  // binds, every later run of a program is made as the unprivileged user
  // "nobody", to whom the folder and everything in it are handed before each
  // run, so that modes bind as for any user who owns the folder. Returns
  // false, changing nothing, when the process is root and there is no such
  // user (the test skips then); true at once for any other user.
  bool RunUnprivileged();

  // Runs "scharch" or "schrest" from the folder against tree store `tree`
  // (NDS_TREE; empty: unset), with NDS_TRACE at trace.txt in the folder.
  RunResult Run(const std::string& program, const std::string& tree,
                const RunOptions& options = {});
  // As Run, with command-line arguments (for schdiff).
  RunResult RunWithArgs(const std::string& program, const std::vector<std::string>& args,
                        const std::string& tree, const RunOptions& options = {});

  std::string Read(const std::string& name) const;  // whole file; "" when missing
  void Write(const std::string& name, const std::string& content) const;
  bool Exists(const std::string& name) const;
  // Names of the folder's files that start with prefix, sorted.
  std::vector<std::string> NamesStartingWith(const std::string& prefix) const;
  void Remove(const std::string& name) const;

  // The trace of the runs so far, then emptied for the next run.
  std::string TakeTrace();

  // Text with this folder's path replaced by "$DIR" and every run header
  // time stamp by "TIME", for comparison with expected text.
  std::string Normalize(const std::string& text) const;

 private:
  testing_support::ScratchFolder scratch_;
  std::string dir_;
  std::optional<RunUser> user_;  // set: programs run as this user
};

// Names of buffers, iterations and contexts that a trace leaves live, and
// whether the client's exit line was written; empty when all was released.
std::vector<std::string> UnreleasedInTrace(const std::string& trace);

// Path of a file in the source tree's trees/ folder.
std::string TreesFile(const std::string& name);

// The lines of text, without their line ends (LF, or CR LF).
std::vector<std::string> Lines(const std::string& text);

// Archive text as scharch writes it: every line ends in CR LF.
std::string DatText(std::string_view text);

// The run-log lines that a run wrote before its client call number `call`
// (from 1), read from a file that holds its run log and its trace together
// (NDS_TRACE naming the run log), in the order they were written.
std::string RunLogBeforeCall(const std::string& logWithTrace, std::size_t call);

// What scharch or schrest prints and logs when it stops before its stages
// (SCHEMA.DAT there, opened): the frame's lines around `lines` (whole lines,
// each ending in "\n"), which follow the data file's line, as Normalize
// gives them ("$DIR", "TIME").
struct StoppedRunText {
  std::string console;
  std::string runLog;
};
StoppedRunText StoppedRun(const std::string& program, const std::string& lines);

// StoppedRun for a run without a connection: "An NDS connection is
// required." and the client's reason after it.
StoppedRunText NoConnectionRun(const std::string& program, const std::string& reason);

// Expects the exit status, no signal, and no sanitizer report in the run's
// standard error; a failure shows the whole standard error.
void ExpectExit(const RunResult& result, int exitStatus);

// ExpectExit with status 0: a run that did all it set out to do.
void ExpectCleanExit(const RunResult& result);

// The exit statuses of scharch and schrest, as the tests expect them.
inline constexpr int kExitFailed = 1;
inline constexpr int kExitClassesUncreated = 3;

}  // namespace e2e
