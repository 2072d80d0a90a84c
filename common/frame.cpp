#include "common/frame.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "common/connection.h"
#include "common/environment_help.h"
#include "common/files.h"
#include "common/paths.h"
#include "common/program_status.h"
#include "common/status_gate.h"

namespace {

constexpr std::string_view kNoticeLine = "Copyright (c) 2026 Kestrova. All rights reserved.";
constexpr std::string_view kRunHeaderTail = " ------------------------------------------";
constexpr std::string_view kVersion = KESTROVA_VERSION;  // the project's version, from the build
constexpr std::string_view kOutOfMemoryLine = "Out of memory: the run stops here";

int g_runLog = -1;                // the run log, open for appending; -1 when not open
bool g_runLogFailed = false;      // a line did not reach the run log whole
std::FILE* g_dataFile = nullptr;  // SCHEMA.DAT, or scharch's new archive; null when not open
ReplacementFile g_newArchive;     // scharch's new archive until it replaces SCHEMA.DAT

// The stages' lines: the frame's own line writer.
class FrameLines : public LineSink {
 public:
  void Line(std::string_view text) override { LogLine(text); }
};

// Console only; flushed so that the console and the run log interleave in call order.
void WriteConsole(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string UnableToOpenLine(const std::string& path, int error) {
  return "Unable to open <" + path + ">; errno = <" + std::to_string(error) + ">";
}

// The full path of the running executable, of any length; nullopt with errno set on failure.
std::optional<std::string> ReadProgramPath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);  // possibly cut: try again with more room
  }
}

void WriteBanner(std::string_view title) {
  std::string banner(title);
  banner += '\n';
  banner += kNoticeLine;
  banner += "\n\n";
  WriteConsole(banner);
}

// One line, text and line end, in one append: the log of a killed run holds
// every line up to the kill, and lines of two runs sharing the log never mix.
void AppendToRunLog(std::string_view text) {
  char lineEnd = '\n';
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {&lineEnd, 1}};
  ssize_t written = 0;
  do {
    written = writev(g_runLog, parts, 2);
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(text.size() + 1)) g_runLogFailed = true;
}

// Opens the run log for appending and writes the run header line.
NdsStatus OpenRunLog(const std::string& logPath) {
  g_runLog = OpenRegularFile(logPath, O_WRONLY | O_APPEND | O_CREAT);
  if (g_runLog < 0) {
    LogLine(UnableToOpenLine(logPath, errno));
    return kFrameFailure;
  }
  char stamp[kTimeStampAreaSize];
  std::string header = "- Run at ";
  header += FormatTimeStamp(std::time(nullptr), stamp);
  header += kRunHeaderTail;
  LogLine(header);
  return kNdsOk;
}

// True when NDS_TREE, the directory client's tree store, is the file at path:
// an archive must never take the place of the tree it is made from.
bool IsTheTreeStore(const std::string& path) {
  const char* tree = std::getenv("NDS_TREE");
  return tree != nullptr && *tree != '\0' && SameFile(tree, path);
}

// The failure line of the exception being handled.
void LogCurrentException() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    LogLine(kOutOfMemoryLine);  // a fixed text: nothing more to allocate
  } catch (const std::exception& error) {
    LogLine(std::string("Unexpected failure: ") + error.what());
  } catch (...) {
    LogLine("Unexpected failure");
  }
}

// scharch: a new archive beside SCHEMA.DAT, which stays as it is until the
// shutdown puts the new one in its place. Returns 0 or an errno.
int OpenNewArchive(const std::string& dataPath) {
  if (IsTheTreeStore(dataPath)) return EBUSY;
  const int error = g_newArchive.Create(dataPath);
  g_dataFile = g_newArchive.file();
  return error;
}

// SCHEMA.DAT is read in binary mode: the reader takes CR LF and LF alike, so
// an archive reads the same on every host; scharch's writer puts CR LF itself.
NdsStatus OpenDataFile(const ToolSpec& tool, const std::string& dataPath) {
  int error = 0;
  if (tool.mode == DataFileMode::kWrite) {
    error = OpenNewArchive(dataPath);
  } else {
    g_dataFile = OpenRegularStream(dataPath, O_RDONLY, "rb");
    if (g_dataFile == nullptr) error = errno;
  }
  if (error != 0) {
    LogLine(UnableToOpenLine(dataPath, error));
    return kFrameFailure;
  }
  LogLine(std::string(tool.openLineText) + " <" + dataPath + ">");
  return kNdsOk;
}

// scharch's new archive replaces SCHEMA.DAT only after a run with status 0
// and only when it reached the disk whole; otherwise it is removed, and a line
// says that SCHEMA.DAT was left as it was. Returns false when the archive
// could not be put in place.
bool PutNewArchiveInPlace(NdsStatus status, const std::string& dataPath) {
  g_dataFile = nullptr;
  bool placed = true;
  if (status == 0) {
    const int error = g_newArchive.Commit();
    if (error == 0) return true;
    LogLine(UnableToWriteLine(dataPath, error));
    placed = false;
  } else {
    g_newArchive.Discard();
  }
  LogLine("<" + dataPath + "> left as it was; this run's archive was removed");
  return placed;
}

// Closes the run log. Returns whether every line reached it and it closed
// (true when it was not open).
bool CloseRunLog() {
  if (g_runLog < 0) return true;
  const bool closed = close(g_runLog) == 0;
  g_runLog = -1;
  return closed && !g_runLogFailed;
}

// The exit status of a run that ends before its shutdown, at one of the
// frame's early stops: a failure, or 255 when the run log did not close whole.
int EarlyStop() {
  return ExitStatusOf({.stages = {.status = kFrameFailure}, .runLogWhole = CloseRunLog()});
}

// Returns the process exit status of the run.
int Shutdown(const ToolSpec& tool, const DirectorySession& directory, const std::string& logPath,
             const std::string& dataPath, const StagesResult& stages) {
  RunEnd end{.stages = stages};
  if (tool.releaseStages != nullptr) tool.releaseStages();
  WriteConsole("\n");
  if (CloseDirectory(directory) != 0) end.shutdownFailed = true;
  if (g_dataFile != nullptr) {
    if (tool.mode == DataFileMode::kWrite && !PutNewArchiveInPlace(stages.status, dataPath)) {
      end.shutdownFailed = true;
    }
    LogLine("<" + dataPath + "> closed");
    if (g_dataFile != nullptr) std::fclose(g_dataFile);
    g_dataFile = nullptr;
  }
  if (g_runLog >= 0) WriteConsole("<" + logPath + "> closed\n");
  end.runLogWhole = CloseRunLog();
  return ExitStatusOf(end);
}

// The usage text: what the program does, where its files are, what it reads.
std::string UsageText(const ToolSpec& tool) {
  std::string dataPath = "SCHEMA.DAT";
  std::string logPath = "the run log";
  if (const std::optional<std::string> programPath = ReadProgramPath()) {
    if (auto path = MakeDataFilePath(*programPath, kHostPathRules)) dataPath = *path;
    if (auto path = MakeRunLogPath(*programPath, kHostPathRules)) logPath = *path;
  }
  const std::string name(tool.name);
  return "Usage: " + name + "\n\n" + std::string(tool.about) + "\n" + name +
         " takes no arguments and asks nothing. Its files lie beside the program:\n  " + dataPath +
         "\n  " + logPath + " (the run log; every run appends its lines)\n\n" +
         std::string(kEnvironmentHelp) + "\n  " + name + " --help     prints this text\n  " + name +
         " --version  prints the version\n\n" + std::string(kExitStatusHelp);
}

// Answers a command line with arguments; nothing is opened or changed.
int AnswerArguments(const ToolSpec& tool, int argc, char** argv) {
  const std::string_view only = argc == 2 ? argv[1] : "";
  if (only == "--help") {
    WriteConsole(UsageText(tool));
    return 0;
  }
  if (only == "--version") {
    WriteConsole(std::string(tool.name) + " " + std::string(kVersion) + "\n");
    return 0;
  }
  const std::string refusal =
      std::string(tool.name) + " takes no arguments; nothing was done.\n\n" + UsageText(tool);
  std::fwrite(refusal.data(), 1, refusal.size(), stderr);
  return kExitBadArguments;
}

int RunProgram(const ToolSpec& tool) {
  WriteBanner(tool.title);

  const std::optional<std::string> programPath = ReadProgramPath();
  if (!programPath) {
    WriteConsole("Unable to find the program's own path; errno = <" + std::to_string(errno) +
                 ">\n");
    return kExitFailed;
  }
  const std::optional<std::string> logPath = MakeRunLogPath(*programPath, kHostPathRules);
  if (!logPath) {
    WriteConsole("strchr() = <NULL>\n");
    return kExitFailed;
  }
  WriteConsole("Logging output to <" + *logPath + ">\n\n");

  NdsStatus status = RunGuarded([&] { return OpenRunLog(*logPath); });
  std::string dataPath;
  if (status == 0) {
    const std::optional<std::string> madePath = MakeDataFilePath(*programPath, kHostPathRules);
    if (!madePath) {
      WriteConsole("strrchr() = <NULL>\n");
      return EarlyStop();  // the run log closed as at the end of the process: no closing line
    }
    dataPath = *madePath;
  }

  // An exception in any step ends the steps with its failure line; the shutdown still runs.
  DirectorySession directory;
  FrameLines lines;
  RunContext run{.dataPath = dataPath, .lines = &lines};
  StagesResult stages;
  status = RunGuarded([&] {
    return RunWhileOk(status, {
                                  [&] { return OpenDataFile(tool, dataPath); },
                                  CheckConnection,
                                  [&] { return LoadUnicodeTables(&run.codePage); },
                                  [&] { return CreateContext(&directory); },
                                  [&] {
                                    run.context = directory.context;
                                    run.dataFile = g_dataFile;
                                    stages = tool.runStages(run);
                                    return stages.status;
                                  },
                              });
  });
  stages.status = status;
  return Shutdown(tool, directory, *logPath, dataPath, stages);
}

}  // namespace

// The console is not flushed line by line: stdout is line buffered on a
// terminal and flushed at exit. A console that cannot take the line (a closed
// pipe) does not stop the run; the run log still gets the line.
void LogLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  if (g_runLog >= 0) AppendToRunLog(text);
}

void LogCallFailure(std::string_view callName, int status) {
  LogLine(CallFailureLine(callName, status));
  LogNotices();
}

void LogNotices() {
  for (const std::string& notice : TakeNotices()) LogLine(notice);
}

char* FormatTimeStamp(std::time_t time, char* area) {
  area[0] = '\0';
  std::tm local{};
#ifdef _WIN32
  const bool converted = localtime_s(&local, &time) == 0;
#else
  const bool converted = localtime_r(&time, &local) != nullptr;
#endif
  if (converted) std::strftime(area, kTimeStampAreaSize, "%m/%d/%y %H:%M:%S", &local);
  return area;
}

NdsStatus RunGuarded(const std::function<NdsStatus()>& step) {
  try {
    return step();
  } catch (...) {
    LogCurrentException();
  }
  return kFrameFailure;
}

int RunTool(const ToolSpec& tool, int argc, char** argv) {
  if (argc > 1) return AnswerArguments(tool, argc, argv);
  // A closed console pipe shows as a failed console write, not as the end of the run.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit then shows as a write error that the stages report,
  // instead of ending the process halfway through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    return RunProgram(tool);
  } catch (...) {
    // Only the frame's own lines outside the steps can get here: the files are
    // closed without their closing lines, and no new archive is put in place.
    LogCurrentException();
    g_newArchive.Discard();
    g_dataFile = nullptr;
    return EarlyStop();
  }
}
