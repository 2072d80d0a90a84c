/*
 * Looks for a live process that uses a configuration folder, from the cheapest evidence to the
 * dearest. ServingPid tries the pid file in the server folder, then the one named in the
 * configuration, and only then scans /proc for a matching -F argument. A pid file counts only if
 * its process is alive, so a stale one lets the search go on. Nothing is cached, so the answer
 * holds only for the moment of the call.
 */
#include "prepare/serving.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "client/ldap/config_view.h"
#include "client/ldap/ldif.h"

namespace nds::prepare {
namespace {

namespace fs = std::filesystem;

// Takes the first word of text and accepts it only if from_chars consumes it whole and the value
// is positive: " 812\n" gives 812, while "812x", "0" and "-5" give nothing. Zero and negative
// values must not pass, since kill would read them as process groups.
std::optional<pid_t> ParsePid(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  std::size_t end = text.find_first_of(" \t\r\n", start);
  if (end == std::string::npos) end = text.size();
  pid_t pid = 0;
  const char* first = text.data() + start;
  const auto [ptr, ec] = std::from_chars(first, text.data() + end, pid);
  if (ec != std::errc() || ptr != text.data() + end || pid <= 0) return std::nullopt;
  return pid;
}

// Whether pid lives (one of another user too, which kill may not signal); a
// process that has ended but is not reaped yet (state Z) holds nothing.
bool Alive(pid_t pid) {
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The second field is the command name in parentheses and may itself hold spaces or ")", so the
  // last ")" is the one that ends it. In "42 (a) b) S 1" the state is two characters after that
  // one. A line that can't be read this way counts as alive.
  const std::size_t paren = text.rfind(')');
  if (paren == std::string::npos || paren + 2 >= text.size()) return true;
  return text[paren + 2] != 'Z';
}

std::optional<pid_t> LivePidOf(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  if (!in.is_open() || !std::getline(in, line)) return std::nullopt;
  const std::optional<pid_t> pid = ParsePid(line);
  if (pid && Alive(*pid)) return pid;
  return std::nullopt;
}

// The olcPidFile of cn=config in the folder's cn=config.ldif.
std::string PidFileOf(const std::string& conf) {
  std::vector<ldap::LdifRecord> records;
  std::string error;
  if (!ldap::ReadLdifFile(conf + "/cn=config.ldif", &records, &error)) return "";
  for (const ldap::LdifRecord& record : records) {
    if (ldap::ComparableDn(record.dn) != "cn=config") continue;
    const std::vector<std::string> files = record.Values("olcPidFile");
    if (!files.empty()) return files.front();
  }
  return "";
}

std::vector<std::string> CommandLine(const fs::path& proc) {
  std::ifstream in(proc / "cmdline", std::ios::binary);
  std::vector<std::string> args;
  // Arguments in cmdline are each ended by a NUL byte, so splitting there keeps spaces inside an
  // argument intact.
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// Whether the process of proc runs with -F on the folder of real path real.
bool RunsOn(const fs::path& proc, const fs::path& real) {
  const std::vector<std::string> args = CommandLine(proc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string path;
    if (args[i] == "-F") {
      if (i + 1 < args.size()) path = args[i + 1];
    } else if (args[i].size() > 2 && args[i].starts_with("-F")) {
      path = args[i].substr(2);
    } else {
      continue;
    }
    if (path.empty()) continue;
    std::error_code error;
    fs::path folder = path;
    // A relative folder is the process's own working folder's.
    if (folder.is_relative()) folder = fs::read_symlink(proc / "cwd", error) / folder;
    if (error) continue;
    // canonical resolves symbolic links and dots, so different spellings of one folder compare
    // equal; a folder that no longer exists gives an error and doesn't match.
    const fs::path resolved = fs::canonical(folder, error);
    if (!error && resolved == real) return true;
  }
  return false;
}

}  // namespace

std::optional<pid_t> ServingPid(const std::string& dir, const std::string& conf) {
  if (auto pid = LivePidOf(dir + "/slapd.pid")) return pid;
  const std::string file = PidFileOf(conf);
  if (!file.empty()) {
    if (auto pid = LivePidOf(file)) return pid;
  }
  std::error_code error;
  const fs::path real = fs::canonical(conf, error);
  if (error) return std::nullopt;
  // This process is left out, as its own arguments could name the same folder.
  const pid_t self = getpid();
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    // Process folders in /proc are named by number; other names, such as "meminfo", fail to parse
    // and are passed over.
    const std::optional<pid_t> pid = ParsePid(it->path().filename().string());
    if (!pid || *pid == self) continue;
    if (RunsOn(it->path(), real)) return pid;
  }
  return std::nullopt;
}

}  // namespace nds::prepare
