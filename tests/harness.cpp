/*
 * Runs programs as child processes in a scratch folder and turns what they leave behind into
 * values a test can compare. RunWithArgs builds the environment, and RunProcess forks, drains both
 * pipes and reaps the child. No run clears the trace file: it stays until TakeTrace reads and
 * deletes it. UnreleasedInTrace splits such a trace into one block per process and replays each
 * block without a clean exit line through LiveSet, to name what was left live. StoppedRun builds
 * expected text with $DIR and TIME where Normalize puts them.
 */
#include "tests/harness.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;

// The constructor copies just these into the folder, and runs start the copies, so a new program
// has to be added here first.
constexpr const char* kPrograms[] = {"scharch", "schrest", "schdiff", "ndstree"};
constexpr const char* kTraceFile = "trace.txt";
// Compared with a block's whole last line, so a single non-zero count is enough to send the block
// through the replay.
constexpr std::string_view kCleanExitLine = "exit buffers=0 iterations=0 contexts=0 tables=0";

// The current environment without the client's own settings.
std::vector<std::string> BaseEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view setting(*entry);
    // The "=" is part of the prefix, so a longer name such as NDS_TREE_X stays in.
    if (setting.starts_with("NDS_TREE=") || setting.starts_with("NDS_TRACE=")) continue;
    env.emplace_back(setting);
  }
  return env;
}

// Adds NAME=VALUE to env, in place of an earlier setting of NAME.
void SetEnvironment(std::vector<std::string>& env, const std::string& setting) {
  // Keeps the "=": "NDS_TRACE=/a/b" gives "NDS_TRACE=", which cannot match a longer name. The
  // setting must hold an "=", since an empty name would match every entry.
  const std::string name = setting.substr(0, setting.find('=') + 1);
  std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(name); });
  env.push_back(setting);
}

// The pointers lead into the strings of texts, so texts must outlive the result and stay unchanged
// while it is in use.
std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes to their ends, whichever writes first.
void DrainPipes(int outFd, int errFd, std::string& out, std::string& err) {
  // Both pipes are watched at once: a child blocked on a full error pipe would never close its
  // output pipe, and reading them in turn would hang.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  // A negative descriptor counts as closed from the start; poll skips such entries.
  int open = (outFd >= 0 ? 1 : 0) + (errFd >= 0 ? 1 : 0);
  char chunk[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up is reported as POLLHUP, and the read
      // then returns the remaining bytes or 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // End of file or a real error ends this pipe; after EINTR it stays open for the next
        // round. The -1 makes poll pass over it from here on.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

// Runs exe with args in folder cwd, standard input from input (/dev/null when
// empty), standard output and error through pipes (a file-size limit does not
// touch pipes).
RunResult RunProcess(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& cwd, std::vector<std::string> env, long fileSizeLimit,
                     long addressSpaceLimit = -1, const std::string& input = {},
                     bool consoleClosed = false, const RunUser* user = nullptr) {
  // Returned with its defaults (status -1, signal 0) when the run cannot be set up or forked.
  RunResult result;
  std::vector<std::string> argTexts{exe};
  argTexts.insert(argTexts.end(), args.begin(), args.end());
  // Both arrays are built before the fork because allocating memory is not async-signal-safe in
  // the child.
  std::vector<char*> argv = NullTerminated(argTexts);
  std::vector<char*> envp = NullTerminated(env);

  int outPipe[2];
  int errPipe[2];
  // Opened in the parent, so a relative input path is taken from the parent's current folder, not
  // from cwd. O_CLOEXEC keeps these descriptors out of the programs: a write end inherited by
  // another run started at the same time would hold this run's pipe open after its own program had
  // ended.
  const int devNull = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY | O_CLOEXEC);
  if (devNull < 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot set up the run of " << exe << ": " << std::strerror(errno);
    return result;
  }
  if (consoleClosed) {
    close(outPipe[0]);  // before the fork: no process can read what the run writes
    // Tells DrainPipes that there is nothing to read here, and keeps the fork failure path from
    // closing the descriptor a second time.
    outPipe[0] = -1;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    dup2(devNull, STDIN_FILENO);
    // dup2 does not carry the close-on-exec flag over, so descriptors 0, 1 and 2 survive the exec
    // while the originals close.
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. setgroups drops the supplementary groups taken over from the parent.
    if (user != nullptr &&
        (setgroups(0, nullptr) != 0 || setgid(user->gid) != 0 || setuid(user->uid) != 0)) {
      _exit(126);
    }
    // Done after the change of user, so that user needs access to cwd. A relative exe would be
    // looked up from here.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    if (fileSizeLimit >= 0) {
      // Sets the soft and the hard limit alike, so that an unprivileged program cannot raise it
      // again. Zero is a real limit; a negative value leaves the inherited one.
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (addressSpaceLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(addressSpaceLimit),
                         static_cast<rlim_t>(addressSpaceLimit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execve(exe.c_str(), argv.data(), envp.data());
    // Reached only when execve failed. _exit leaves out the exit handlers and the flushing of
    // buffered output that the child copied from the test process. Status 127 means the program
    // did not start, 126 that a step before it failed.
    _exit(127);
  }
  close(devNull);
  // While the parent holds a write end, the pipes never reach end of file and DrainPipes would not
  // return.
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    if (outPipe[0] >= 0) close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  // Must come before waitpid: a child that fills a pipe nobody reads never exits.
  DrainPipes(outPipe[0], errPipe[0], result.console, result.errors);
  int waitStatus = 0;
  while (waitpid(pid, &waitStatus, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return result;
    }
  }
  // Sets one of the two fields: a run killed by SIGKILL keeps exitStatus -1 and gets signal 9.
  if (WIFEXITED(waitStatus)) {
    result.exitStatus = WEXITSTATUS(waitStatus);
  } else if (WIFSIGNALED(waitStatus)) {
    result.signal = WTERMSIG(waitStatus);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Trace reading

// One trace line: "NAME ARGS -> RESULT[ FAULT]", or the client's exit line.
struct TraceCall {
  std::string name;
  std::map<std::string, std::string> args;  // key=value tokens before any quoted name
  // Stays 0 for a line without an arrow, such as the exit line.
  long result = 0;
  bool fault = false;
};

// For example, "NWDSFreeContext ctx=5 -> 0" gives that name, args {ctx: 5}, result 0 and no fault.
TraceCall ParseTraceCall(const std::string& line) {
  TraceCall call;
  // The last arrow is the one before the result, since a quoted name may hold " -> " itself.
  // Without an arrow the whole line becomes head.
  const std::size_t arrow = line.rfind(" -> ");
  const std::string head = line.substr(0, arrow);
  if (arrow != std::string::npos) {
    std::string tail = line.substr(arrow + 4);
    call.fault = tail.ends_with(" FAULT");
    // strtol stops at the space, so "-328 FAULT" still gives -328.
    call.result = std::strtol(tail.c_str(), nullptr, 10);
  }
  std::istringstream tokens(head.substr(0, head.find('<')));  // names may hold anything
  tokens >> call.name;
  std::string token;
  while (tokens >> token) {
    const std::size_t equals = token.find('=');
    // Splits at the first "=", so a value may hold more of them; tokens without one are dropped.
    if (equals != std::string::npos) call.args[token.substr(0, equals)] = token.substr(equals + 1);
  }
  return call;
}

// What one process left live, followed call by call.
class LiveSet {
 public:
  // Calls must come in trace order. Names not listed here change nothing.
  void Apply(const TraceCall& call) {
    if (call.fault) return;  // a planned result did nothing else
    const auto arg = [&](const char* key) {
      const auto found = call.args.find(key);
      return found == call.args.end() ? std::string() : found->second;
    };
    if (call.name == "NWDSAllocBuf" && call.result == 0) {
      buffers_.insert(arg("buf"));
    } else if (call.name == "NWDSReleaseBuf" && call.result == 0) {
      buffers_.erase(arg("buf"));
    } else if (call.name == "NWDSCreateContext" && call.result != -328) {
      // The result of this call is the handle itself, kept as text so that it matches the ctx= of
      // later calls. -328 is the one result that adds no context.
      contexts_.insert(std::to_string(call.result));
    } else if (call.name == "NWDSFreeContext" && call.result == 0) {
      contexts_.erase(arg("ctx"));
      // Freeing a context ends its iterations too, so they are not reported as left over.
      std::erase_if(iterations_, [&](const auto& entry) { return entry.second == arg("ctx"); });
    } else if (call.name == "NWDSReadAttrDef" || call.name == "NWDSReadClassDef") {
      // Passed on whatever the result, because a failed read also changes the set.
      ApplyRead(arg("ctx"), arg("iter"), call.result);
    } else if (call.name == "NWDSCloseIteration" && call.result == 0) {
      iterations_.erase(arg("iter"));
    } else if (call.name == "NWInitUnicodeTables" && call.result == 0) {
      tables_ = true;
    } else if (call.name == "NWFreeUnicodeTables") {
      tables_ = false;
    }
  }

  // Each group comes out in text order of its handles, so "10" stands before "9".
  std::vector<std::string> Describe(const std::string& run) const {
    std::vector<std::string> live;
    for (const auto& buffer : buffers_)
      live.push_back(run + ": buffer " + buffer + " not released");
    for (const auto& [iteration, context] : iterations_) {
      live.push_back(run + ": iteration " + iteration + " of context " + context + " not ended");
    }
    for (const auto& context : contexts_)
      live.push_back(run + ": context " + context + " not freed");
    if (tables_) live.push_back(run + ": code-page tables not released");
    return live;
  }

 private:
  // iter=IN>OUT: a read that succeeds goes on from IN to OUT (-1: ended); a
  // read that fails ends IN.
  void ApplyRead(const std::string& context, const std::string& iter, long result) {
    // With result 0, "-1>4" starts iteration 4, "4>4" removes it and puts it back, and "4>-1" ends
    // it. With any other result, "4>4" just removes it.
    const std::size_t arrow = iter.find('>');
    if (arrow == std::string::npos) return;
    const std::string before = iter.substr(0, arrow);
    const std::string after = iter.substr(arrow + 1);
    if (before != "-1") iterations_.erase(before);
    if (result == 0 && after != "-1") iterations_[after] = context;
  }

  std::set<std::string> buffers_;
  std::map<std::string, std::string> iterations_;  // handle -> context
  std::set<std::string> contexts_;
  bool tables_ = false;
};

// Splits a trace into the lines of each process: a block ends with its exit
// line; a block also ends where the next run's first call begins without an
// exit line before it (a process that did not end normally).
std::vector<std::vector<std::string>> ProcessBlocks(const std::string& trace) {
  // Starts with one open block, so blocks.back() is valid throughout the loop.
  std::vector<std::vector<std::string>> blocks(1);
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // Relies on each run making this call first and only once, and on runs that do not overlap.
    // After an exit line the open block is empty already, so no second one is added.
    if (line.starts_with("NWGetPreferredDSServer ") && !blocks.back().empty())
      blocks.emplace_back();
    blocks.back().push_back(line);
    if (line.starts_with("exit ")) blocks.emplace_back();
  }
  // Drops the block opened after the last exit line. No block returned is empty, which
  // UnreleasedInTrace needs for its back(); an empty trace gives no blocks.
  if (blocks.back().empty()) blocks.pop_back();
  return blocks;
}

// Makes user the owner of folder and of everything in it, links themselves
// rather than what they name.
void HandOver(const std::string& folder, const RunUser& user) {
  std::error_code error;
  const auto own = [&user](const fs::path& path) {
    if (lchown(path.c_str(), user.uid, user.gid) != 0) {
      ADD_FAILURE() << "cannot hand " << path << " over: " << std::strerror(errno);
    }
  };
  // The iterator yields only what is inside the folder, so the folder itself is handed over
  // separately.
  own(folder);
  for (const auto& entry : fs::recursive_directory_iterator(folder, error)) own(entry.path());
  if (error) ADD_FAILURE() << "cannot walk " << folder << ": " << error.message();
}

}  // namespace

// ---------------------------------------------------------------------------

Workspace::Workspace() : scratch_("kestrova-e2e"), dir_(scratch_.dir()) {
  // With an empty dir_, Path("scharch") would be "/scharch", and the copies would go to the root
  // folder.
  if (dir_.empty()) return;
  std::error_code error;
  for (const char* program : kPrograms) {
    const fs::path from = fs::path(KESTROVA_BIN_DIR) / program;
    fs::copy_file(from, Path(program), error);
    if (error) ADD_FAILURE() << "cannot copy " << from << ": " << error.message();
  }
}

Workspace::~Workspace() = default;

std::string Workspace::Path(const std::string& name) const { return dir_ + "/" + name; }

RunResult Workspace::NdstreeResult(const std::vector<std::string>& args) {
  // Sets no NDS_TRACE, so trace.txt holds nothing from ndstree, and passes no user, so ndstree
  // runs as the test's own user even after RunUnprivileged.
  return RunProcess(Path("ndstree"), args, dir_, BaseEnvironment(), -1);
}

std::string Workspace::Ndstree(const std::vector<std::string>& args) {
  const RunResult result = NdstreeResult(args);
  // Catches a run ended by a signal as well, whose status is -1.
  if (result.exitStatus != 0) {
    std::string command = "ndstree";
    for (const std::string& arg : args) command += " " + arg;
    ADD_FAILURE() << command << " ended with status " << result.exitStatus << " (signal "
                  << result.signal << "):\n"
                  << result.errors;
  }
  return result.console;
}

void Workspace::CreateTree(const std::string& tree, const std::vector<std::string>& fromFiles) {
  std::vector<std::string> args{"create", tree};
  for (const std::string& file : fromFiles) {
    args.push_back("--from");
    // "base.sch" is looked up in the source tree's trees/ folder; a name that starts with "/" is
    // passed on as it is.
    args.push_back(file.starts_with("/") ? file : TreesFile(file));
  }
  Ndstree(args);
}

void Workspace::CreateTreeFromText(const std::string& tree, const std::string& archiveText) {
  const std::string file = tree + ".sch";
  Write(file, archiveText);
  // Passes the path in the scratch folder, since a bare file name would be looked up in trees/.
  CreateTree(tree, {Path(file)});
}

bool Workspace::RunUnprivileged() {
  // File modes already bind a user other than root, so user_ stays unset and runs go on unchanged.
  if (geteuid() != 0) return true;
  const passwd* const nobody = getpwnam("nobody");
  if (nobody == nullptr) return false;
  // Copies the ids out, because a later getpwnam call may overwrite the record it returned.
  user_ = RunUser{nobody->pw_uid, nobody->pw_gid};
  return true;
}

RunResult Workspace::Run(const std::string& program, const std::string& tree,
                         const RunOptions& options) {
  return RunWithArgs(program, {}, tree, options);
}

RunResult Workspace::RunWithArgs(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& tree, const RunOptions& options) {
  std::vector<std::string> env = BaseEnvironment();
  // For an empty tree the variable stays unset, as BaseEnvironment has removed any inherited one.
  if (!tree.empty()) SetEnvironment(env, "NDS_TREE=" + Path(tree));
  SetEnvironment(env, "NDS_TRACE=" + Path(kTraceFile));
  // Applied last, so a test can replace the settings above, for example to point NDS_TRACE at the
  // run log.
  for (const std::string& setting : options.env) SetEnvironment(env, setting);
  // Repeated before each run because files that the test or ndstree has made since the last one
  // belong to root.
  if (user_) HandOver(dir_, *user_);
  return RunProcess(Path(program), args, dir_, std::move(env), options.fileSizeLimit,
                    options.addressSpaceLimit,
                    options.input.empty() ? std::string() : Path(options.input),
                    options.consoleClosed, user_ ? &*user_ : nullptr);
}

std::string Workspace::Read(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  std::ostringstream content;
  // For a missing file nothing is inserted and the result is "", so a caller cannot tell it from
  // an empty file.
  content << in.rdbuf();
  return content.str();
}

void Workspace::Write(const std::string& name, const std::string& content) const {
  std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
  out << content;
  // Flushes here so that a write error shows up as a test failure; the stream's destructor would
  // drop it silently.
  if (!out.flush()) ADD_FAILURE() << "cannot write " << Path(name);
}

bool Workspace::Exists(const std::string& name) const {
  std::error_code error;
  return fs::exists(Path(name), error);
}

std::vector<std::string> Workspace::NamesStartingWith(const std::string& prefix) const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir_, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(std::move(name));
  }
  // Directory iteration has no set order, so sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

void Workspace::Remove(const std::string& name) const {
  std::error_code error;
  fs::remove_all(Path(name), error);
}

std::string Workspace::TakeTrace() {
  std::string trace = Read(kTraceFile);
  Remove(kTraceFile);
  return trace;
}

std::string Workspace::Normalize(const std::string& text) const {
  std::string normalized;
  std::size_t from = 0;
  // The check for an empty dir_ keeps the loop finite: find would match the empty string without
  // ever moving on.
  for (std::size_t at; !dir_.empty() && (at = text.find(dir_, from)) != std::string::npos;
       from = at + dir_.size()) {
    normalized.append(text, from, at - from);
    normalized += "$DIR";
  }
  normalized.append(text, from);
  // The pattern needs the full date and time, so other digits in the text stay as they are.
  static const std::regex kRunHeaderStamp(R"(- Run at \d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
  return std::regex_replace(normalized, kRunHeaderStamp, "- Run at TIME");
}

std::vector<std::string> UnreleasedInTrace(const std::string& trace) {
  std::vector<std::string> violations;
  const std::vector<std::vector<std::string>> blocks = ProcessBlocks(trace);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::string run = "run " + std::to_string(i + 1);
    const std::string& last = blocks[i].back();
    if (last == kCleanExitLine) continue;
    // An exit line with counts left over is reported as it stands; the replay below adds which
    // handles they were.
    if (last.starts_with("exit ")) {
      violations.push_back(run + ": " + last);
    } else {
      violations.push_back(run + ": no exit line (the process did not end normally)");
    }
    // A fresh set for each block, since one process's handles mean nothing in the next.
    LiveSet live;
    for (const std::string& line : blocks[i]) live.Apply(ParseTraceCall(line));
    const std::vector<std::string> names = live.Describe(run);
    violations.insert(violations.end(), names.begin(), names.end());
  }
  return violations;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string DatText(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Expects bare LF in text: "a\nb" becomes "a\r\nb", but an existing CR LF would get a second
    // CR.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string RunLogBeforeCall(const std::string& logWithTrace, std::size_t call) {
  std::string log;
  std::size_t calls = 0;
  std::istringstream lines(logWithTrace);
  for (std::string line; std::getline(lines, line);) {
    // The trace's lines: "NAME ARGS -> RESULT" of a client call, and its exit line.
    const bool traced = (line.starts_with("NW") && line.find(" -> ") != std::string::npos) ||
                        line.starts_with("exit buffers=");
    // Stops ahead of the traced line numbered call. With call 2, the first traced line is skipped
    // and the log lines on both sides of it are kept. The exit line counts too, so one more than
    // the number of calls stops there; 0 matches nothing and gives the whole log.
    if (traced && ++calls == call) break;
    if (!traced) log += line + "\n";
  }
  return log;
}

std::string TreesFile(const std::string& name) {
  return std::string(KESTROVA_SOURCE_DIR) + "/trees/" + name;
}

StoppedRunText StoppedRun(const std::string& program, const std::string& lines) {
  // Any name other than "scharch" gets the text for schrest.
  const bool archive = program == "scharch";
  const std::string log = archive ? "SCHARCH.LOG" : "SCHREST.LOG";
  const std::string start =
      std::string("- Run at TIME ------------------------------------------\n") +
      (archive ? "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n"
               : "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n");
  const std::string end =
      std::string(archive ? "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"
                          : "") +
      "<$DIR/SCHEMA.DAT> closed\n";
  // The console text has the banner, the name of the log, a blank line before the end and the
  // log's closing line; the run log has just the start, the given lines and the end.
  return {std::string(archive ? "Kestrova NDS Schema Archive\n" : "Kestrova NDS Schema Restore\n") +
              "Copyright (c) 2026 Kestrova. All rights reserved.\n\nLogging output to <$DIR/" +
              log + ">\n\n" + start + lines + "\n" + end + "<$DIR/" + log + "> closed\n",
          start + lines + end};
}

StoppedRunText NoConnectionRun(const std::string& program, const std::string& reason) {
  return StoppedRun(program, "An NDS connection is required.\n" + reason + "\n");
}

void ExpectCleanExit(const RunResult& result) { ExpectExit(result, 0); }

void ExpectExit(const RunResult& result, int exitStatus) {
  EXPECT_EQ(result.exitStatus, exitStatus) << "standard error:\n" << result.errors;
  EXPECT_EQ(result.signal, 0) << "standard error:\n" << result.errors;
  // The error text is searched as well because a sanitizer can report a problem and still let the
  // program exit with the expected status.
  for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"}) {
    EXPECT_THAT(result.errors, testing::Not(testing::HasSubstr(report))) << "standard error:\n"
                                                                         << result.errors;
  }
}

}  // namespace e2e
