#include "common/frame.h"

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>

#include "common/connection.h"
#include "common/paths.h"
#include "common/status_gate.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr std::string_view kNoticeLine = "Copyright (c) 2026 Kestrova. All rights reserved.";
constexpr std::string_view kRunHeaderTail = " ------------------------------------------";
constexpr NdsStatus kFrameFailure = -1;
constexpr int kRunLogCloseFailed = 255;

std::FILE* g_runLog = nullptr;    // the run log, open for appending; null when not open
std::FILE* g_dataFile = nullptr;  // SCHEMA.DAT; null when not open
std::string g_dataPath;           // SCHEMA.DAT's path, for the stages' failure lines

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
#ifdef _WIN32
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      errno = static_cast<int>(GetLastError());
      return std::nullopt;
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
#else
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < path.size()) {
      path.resize(static_cast<std::size_t>(length));
      return path;
    }
#endif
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

// Opens the run log for appending and writes the run header line.
NdsStatus OpenRunLog(const std::string& logPath) {
  g_runLog = std::fopen(logPath.c_str(), "a");
  if (g_runLog == nullptr) {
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

// SCHEMA.DAT is opened in binary mode: its writer puts CR LF itself, so the
// archive holds the same bytes on every host (on POSIX hosts "wb" is "w").
NdsStatus OpenDataFile(const ToolSpec& tool, const std::string& dataPath) {
  const char* mode = tool.mode == DataFileMode::kWrite ? "wb" : "rb";
  g_dataPath = dataPath;
  g_dataFile = std::fopen(dataPath.c_str(), mode);
  if (g_dataFile == nullptr) {
    LogLine(UnableToOpenLine(dataPath, errno));
    return kFrameFailure;
  }
  LogLine(std::string(tool.openLineText) + " <" + dataPath + ">");
  return kNdsOk;
}

// Returns the process exit status: 0, or 255 when the run log fails to close.
int Shutdown(const ToolSpec& tool, const DirectorySession& directory, const std::string& logPath,
             const std::string& dataPath) {
  if (tool.releaseStages != nullptr) tool.releaseStages();
  WriteConsole("\n");
  CloseDirectory(directory);
  if (g_dataFile != nullptr) {
    LogLine("<" + dataPath + "> closed");
    std::fclose(g_dataFile);
    g_dataFile = nullptr;
  }
  if (g_runLog != nullptr) {
    WriteConsole("<" + logPath + "> closed\n");
    const int closed = std::fclose(g_runLog);
    g_runLog = nullptr;
    if (closed != 0) return kRunLogCloseFailed;
  }
  return 0;
}

}  // namespace

// Not flushed line by line: stdout is line buffered on a terminal and flushed at exit.
void LogLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  if (g_runLog == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), g_runLog);
  std::fputc('\n', g_runLog);
}

std::string NameLine(std::string_view prefix, std::string_view name, std::string_view suffix) {
  std::string line;
  line.reserve(prefix.size() + name.size() + suffix.size() + 2);
  line += prefix;
  line += '<';
  line += name;
  line += '>';
  line += suffix;
  return line;
}

void LogCallFailure(std::string_view callName, int status) {
  std::string line(callName);
  line += "() = <";
  line += std::to_string(status);
  line += '>';
  LogLine(line);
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

std::FILE* DataFile() { return g_dataFile; }

std::string_view DataFilePath() { return g_dataPath; }

int RunTool(const ToolSpec& tool) {
#ifdef SIGXFSZ
  // A file-size limit then shows as a write error that the stages report,
  // instead of ending the process halfway through a file.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  WriteBanner(tool.title);

  const std::optional<std::string> programPath = ReadProgramPath();
  if (!programPath) {
    WriteConsole("Unable to find the program's own path; errno = <" + std::to_string(errno) +
                 ">\n");
    return 0;
  }
  const std::optional<std::string> logPath = MakeRunLogPath(*programPath, kHostPathRules);
  if (!logPath) {
    WriteConsole("strchr() = <NULL>\n");
    return 0;
  }
  WriteConsole("Logging output to <" + *logPath + ">\n\n");

  NdsStatus status = OpenRunLog(*logPath);
  std::string dataPath;
  if (status == 0) {
    const std::optional<std::string> madePath = MakeDataFilePath(*programPath, kHostPathRules);
    if (!madePath) {
      WriteConsole("strrchr() = <NULL>\n");
      std::fclose(g_runLog);  // as at the end of the process: no closing line
      g_runLog = nullptr;
      return 0;
    }
    dataPath = *madePath;
  }

  DirectorySession directory;
  RunWhileOk(status, {
                         [&] { return OpenDataFile(tool, dataPath); },
                         CheckConnection,
                         LoadUnicodeTables,
                         [&] { return CreateContext(&directory); },
                         [&] { return tool.runStages(directory.context); },
                     });
  return Shutdown(tool, directory, *logPath, dataPath);
}
