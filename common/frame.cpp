#include "common/frame.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/connection.h"
#include "common/environment_help.h"
#include "common/frame_lines.h"
#include "common/paths.h"
#include "common/program_status.h"
#include "common/run_log.h"
#include "common/status_gate.h"
#include "host/files.h"
#include "host/process.h"

namespace {

constexpr std::string_view kNoticeLine = "Copyright (c) 2026 Kestrova. All rights reserved.";
constexpr std::string_view kRunHeaderTail = " ------------------------------------------";
constexpr std::string_view kVersion = KESTROVA_VERSION;  // the project's version, from the build
constexpr std::string_view kOutOfMemoryLine = "Out of memory: the run stops here";
// scharch's new archive is written, and read back, in blocks of this size
// rather than the stream's default of a few KiB.
constexpr std::size_t kNewArchiveBlock = 64 * 1024;

// What one run of a program holds, from its start-up to its shutdown: made by
// RunTool and handed to each step.
struct Frame {
  explicit Frame(const ToolSpec& spec) : tool(spec), log(spec.logWrites) {}
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    if (tool.mode == DataFileMode::kRead && dataFile != nullptr) std::fclose(dataFile);
  }

  const ToolSpec& tool;
  RunLog log;
  FrameLines lines{&log};             // the console, then the run log
  std::FILE* dataFile = nullptr;      // SCHEMA.DAT, or scharch's new archive; null when not open
  std::vector<char> newArchiveBlock;  // the new archive stream's buffer, which outlives the stream
  host::ReplacementFile newArchive;   // scharch's new archive until it replaces SCHEMA.DAT
  DirectorySession directory;         // what the directory steps made
  std::optional<std::string> folder;  // NDS_ARCHIVE_DIR: where the files lie, when set
  std::string logPath;
  std::string dataPath;
};

// Console only; flushed so that the console and the run log interleave in call order.
void WriteConsole(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string UnableToOpenLine(const std::string& path, int error) {
  return "Unable to open <" + path + ">; errno = <" + std::to_string(error) + ">";
}

// The folder NDS_ARCHIVE_DIR names for SCHEMA.DAT and the run log; nullopt
// when it is unset or empty: the files then lie beside the program.
std::optional<std::string> ArchiveFolder() {
  const char* folder = std::getenv("NDS_ARCHIVE_DIR");
  if (folder == nullptr || *folder == '\0') return std::nullopt;
  return std::string(folder);
}

std::optional<std::string> RunLogPathOf(const std::string& programPath,
                                        const std::optional<std::string>& folder) {
  if (folder) return MakeRunLogPathIn(*folder, programPath, kHostPathRules);
  return MakeRunLogPath(programPath, kHostPathRules);
}

std::optional<std::string> DataFilePathOf(const std::string& programPath,
                                          const std::optional<std::string>& folder) {
  if (folder) return MakeDataFilePathIn(*folder, kHostPathRules);
  return MakeDataFilePath(programPath, kHostPathRules);
}

void WriteBanner(std::string_view title) {
  std::string banner(title);
  banner += '\n';
  banner += kNoticeLine;
  banner += "\n\n";
  WriteConsole(banner);
}

// Opens the run log for appending and writes the run header line. A folder
// of NDS_ARCHIVE_DIR must exist and take new files: a run that could write
// its log there but not its archive would lose the archive.
NdsStatus OpenRunLog(Frame& frame) {
  if (frame.folder) {
    const int error = host::CheckWritableFolder(*frame.folder);
    if (error != 0) {
      frame.lines.FailureLine("Unable to use folder <" + *frame.folder +
                              "> of NDS_ARCHIVE_DIR; errno = <" + std::to_string(error) + ">");
      return kFrameFailure;
    }
  }
  const int error = frame.log.Open(frame.logPath);
  if (error != 0) {
    frame.lines.FailureLine(UnableToOpenLine(frame.logPath, error));
    return kFrameFailure;
  }
  char stamp[kTimeStampAreaSize];
  std::string header = "- Run at ";
  header += FormatTimeStamp(std::time(nullptr), stamp);
  header += kRunHeaderTail;
  frame.lines.Line(header);
  return kNdsOk;
}

// True when NDS_TREE, the directory client's tree store, is the file at path:
// an archive must never take the place of the tree it is made from.
bool IsTheTreeStore(const std::string& path) {
  const char* tree = std::getenv("NDS_TREE");
  return tree != nullptr && *tree != '\0' && host::SameFile(tree, path);
}

// The failure line of the exception being handled.
void LogCurrentException(LineSink& lines) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    lines.FailureLine(kOutOfMemoryLine);  // a fixed text: nothing more to allocate
  } catch (const std::exception& error) {
    lines.FailureLine(std::string("Unexpected failure: ") + error.what());
  } catch (...) {
    lines.FailureLine("Unexpected failure");
  }
}

// scharch: a new archive beside SCHEMA.DAT, which stays as it is until the
// shutdown puts the new one in its place. Returns 0 or an errno.
int OpenNewArchive(Frame& frame) {
  if (IsTheTreeStore(frame.dataPath)) return EBUSY;
  const int error = frame.newArchive.Create(frame.dataPath);
  frame.dataFile = frame.newArchive.file();
  if (frame.dataFile != nullptr) {
    frame.newArchiveBlock.resize(kNewArchiveBlock);
    std::setvbuf(frame.dataFile, frame.newArchiveBlock.data(), _IOFBF, kNewArchiveBlock);
  }
  return error;
}

// SCHEMA.DAT is read in binary mode: the reader takes CR LF and LF alike, so
// an archive reads the same on every host; scharch's writer puts CR LF itself.
NdsStatus OpenDataFile(Frame& frame) {
  int error = 0;
  if (frame.tool.mode == DataFileMode::kWrite) {
    error = OpenNewArchive(frame);
  } else {
    frame.dataFile = host::OpenForReading(frame.dataPath);
    if (frame.dataFile == nullptr) error = errno;
  }
  if (error != 0) {
    frame.lines.FailureLine(UnableToOpenLine(frame.dataPath, error));
    return kFrameFailure;
  }
  frame.lines.Line(std::string(frame.tool.openLineText) + " <" + frame.dataPath + ">");
  return kNdsOk;
}

// scharch's new archive replaces SCHEMA.DAT only after a run with status 0
// and only when it reached the disk whole; otherwise it is removed, and a line
// says that SCHEMA.DAT was left as it was. The run log holds every line of the
// run before the archive takes its place. Returns false when the archive
// could not be put in place.
bool PutNewArchiveInPlace(Frame& frame, NdsStatus status) {
  frame.dataFile = nullptr;
  bool placed = true;
  if (status == 0) {
    frame.log.Flush();
    const int error = frame.newArchive.Commit();
    if (error == 0) return true;
    frame.lines.FailureLine(UnableToWriteLine(frame.dataPath, error));
    placed = false;
  } else {
    frame.newArchive.Discard();
  }
  frame.lines.FailureLine("<" + frame.dataPath +
                          "> left as it was; this run's archive was removed");
  return placed;
}

// The exit status of a run that ends before its shutdown, at one of the
// frame's early stops: a failure, or 255 when the run log did not close whole.
int EarlyStop(Frame& frame) {
  return ExitStatusOf({.stages = {.status = kFrameFailure}, .runLogWhole = frame.log.Close()});
}

// Returns the process exit status of the run.
int Shutdown(Frame& frame, const StagesResult& stages) {
  RunEnd end{.stages = stages};
  if (frame.tool.releaseStages != nullptr) frame.tool.releaseStages();
  WriteConsole("\n");
  if (CloseDirectory(frame.lines, frame.directory) != 0) end.shutdownFailed = true;
  if (frame.dataFile != nullptr) {
    if (frame.tool.mode == DataFileMode::kWrite && !PutNewArchiveInPlace(frame, stages.status)) {
      end.shutdownFailed = true;
    }
    frame.lines.Line("<" + frame.dataPath + "> closed");
    if (frame.dataFile != nullptr) std::fclose(frame.dataFile);
    frame.dataFile = nullptr;
  }
  if (frame.log.is_open()) WriteConsole("<" + frame.logPath + "> closed\n");
  end.runLogWhole = frame.log.Close();
  return ExitStatusOf(end);
}

// The usage text: what the program does, where its files are, what it reads.
std::string UsageText(const ToolSpec& tool) {
  const std::optional<std::string> folder = ArchiveFolder();
  std::string dataPath = "SCHEMA.DAT";
  std::string logPath = "the run log";
  if (const std::optional<std::string> programPath = host::ProgramPath()) {
    if (auto path = DataFilePathOf(*programPath, folder)) dataPath = *path;
    if (auto path = RunLogPathOf(*programPath, folder)) logPath = *path;
  }
  const std::string name(tool.name);
  const std::string where =
      folder ? "in the folder NDS_ARCHIVE_DIR names" : std::string("beside the program");
  return "Usage: " + name + "\n\n" + std::string(tool.about) + "\n" + name +
         " takes no arguments and asks nothing. Its files lie " + where + ":\n  " + dataPath +
         "\n  " + logPath + " (the run log; every run appends its lines)\n\n" +
         std::string(kEnvironmentHelp) + std::string(kArchiveFolderHelp) + "\n  " + name +
         " --help     prints this text\n  " + name + " --version  prints the version\n\n" +
         std::string(kExitStatusHelp);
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

int RunProgram(Frame& frame) {
  WriteBanner(frame.tool.title);

  const std::optional<std::string> programPath = host::ProgramPath();
  if (!programPath) {
    WriteConsole("Unable to find the program's own path; errno = <" + std::to_string(errno) +
                 ">\n");
    return kExitFailed;
  }
  frame.folder = ArchiveFolder();
  const std::optional<std::string> logPath = RunLogPathOf(*programPath, frame.folder);
  if (!logPath) {
    WriteConsole("strchr() = <NULL>\n");
    return kExitFailed;
  }
  frame.logPath = *logPath;
  WriteConsole("Logging output to <" + frame.logPath + ">\n\n");

  NdsStatus status = RunGuarded(frame.lines, [&] { return OpenRunLog(frame); });
  if (status == 0) {
    const std::optional<std::string> dataPath = DataFilePathOf(*programPath, frame.folder);
    if (!dataPath) {
      WriteConsole("strrchr() = <NULL>\n");
      return EarlyStop(frame);  // the run log closed as at the end of the process: no closing line
    }
    frame.dataPath = *dataPath;
  }

  // An exception in any step ends the steps with its failure line; the shutdown still runs.
  RunContext run{.dataPath = frame.dataPath, .lines = &frame.lines};
  StagesResult stages;
  status = RunGuarded(frame.lines, [&] {
    return RunWhileOk(status, {
                                  [&] { return OpenDataFile(frame); },
                                  [&] { return CheckConnection(frame.lines); },
                                  [&] { return LoadUnicodeTables(frame.lines, &run.codePage); },
                                  [&] { return CreateContext(frame.lines, &frame.directory); },
                                  [&] {
                                    run.context = frame.directory.context;
                                    run.dataFile = frame.dataFile;
                                    stages = frame.tool.runStages(run);
                                    return stages.status;
                                  },
                              });
  });
  stages.status = status;
  return Shutdown(frame, stages);
}

}  // namespace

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

NdsStatus RunGuarded(LineSink& lines, const std::function<NdsStatus()>& step) {
  try {
    return step();
  } catch (...) {
    LogCurrentException(lines);
  }
  return kFrameFailure;
}

int RunTool(const ToolSpec& tool, int argc, char** argv) {
  if (argc > 1) return AnswerArguments(tool, argc, argv);
  // A closed console pipe shows as a failed console write, and a file-size
  // limit as a write error that the stages report, not as the end of the run.
  host::IgnoreWriteSignals();
  Frame frame(tool);
  try {
    return RunProgram(frame);
  } catch (...) {
    // Only the frame's own lines outside the steps can get here: the files are
    // closed without their closing lines, and no new archive is put in place.
    LogCurrentException(frame.lines);
    frame.newArchive.Discard();
    return EarlyStop(frame);
  }
}
