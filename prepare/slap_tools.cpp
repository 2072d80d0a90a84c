/*
 * Runs command-line tools and handles the files and folders around them. RunTool starts a program
 * through Spawn with its output in a log, waits for it, and on failure takes the message from the
 * log's end. ScratchFolder owns a temporary folder until Keep gives it up. SwapIn first gives a
 * finished folder the old one's ownership through TakeOwner, then exchanges the two by renaming.
 * Failures come back as false with a text for the caller.
 */
#include "prepare/slap_tools.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace nds::prepare {
namespace {

namespace fs = std::filesystem;

std::string LastLine(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  return last;
}

// Returns 0 or an error number directly, as posix_spawn does, so callers test the result and not
// errno. Standard input is /dev/null, so a tool that reads it gets end of file and can't hang on a
// terminal.
int Spawn(const std::string& program, bool search, std::vector<char*>& argv, int fd, pid_t* pid) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  const int rc = search
                     ? posix_spawnp(pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                     : posix_spawn(pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// The new folder's owner and mode as conf's, everything in it owned likewise.
bool TakeOwner(const std::string& conf, const std::string& fresh, std::string* error) {
  struct stat owner {};
  if (stat(conf.c_str(), &owner) != 0) {
    *error = conf + ": " + std::strerror(errno);
    return false;
  }
  // The folder itself goes in first, because the iterator yields only what is inside it.
  std::vector<std::string> paths = {fresh};
  std::error_code code;
  for (fs::recursive_directory_iterator it(fresh, code), end; !code && it != end;
       it.increment(code)) {
    paths.push_back(it->path().string());
  }
  if (code) {
    *error = fresh + ": " + code.message();
    return false;
  }
  for (const std::string& path : paths) {
    struct stat now {};
    // lstat and lchown act on a symbolic link itself, so the owner of a target outside the folder
    // is never changed.
    if (lstat(path.c_str(), &now) != 0) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
    // Paths that already have the right owner are left alone, so a user without the right to
    // change owners can still succeed.
    if ((now.st_uid != owner.st_uid || now.st_gid != owner.st_gid) &&
        lchown(path.c_str(), owner.st_uid, owner.st_gid) != 0) {
      *error = "cannot give " + path + " the owner of " + conf + ": " + std::strerror(errno);
      return false;
    }
  }
  // The mode comes after the ownership, since a change of owner can clear the set-user-ID and
  // set-group-ID bits. The mask drops the file type from st_mode.
  if (chmod(fresh.c_str(), owner.st_mode & 07777) != 0) {
    *error = "cannot give " + fresh + " the mode of " + conf + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool RunTool(const std::string& tool, const std::vector<std::string>& args, const std::string& log,
             std::string* said) {
  // Truncating gives each run an empty log, so the last line read after a failure is from this
  // run.
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *said = log + ": " + std::strerror(errno);
    return false;
  }
  std::vector<std::string> words = {tool};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, which must not grow or change until the spawn is done.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = Spawn(tool, true, argv, fd, &pid);
  // Only a program not found on PATH is tried again in /usr/sbin; other errors are reported as
  // they are.
  if (rc == ENOENT) rc = Spawn("/usr/sbin/" + tool, false, argv, fd, &pid);
  close(fd);
  if (rc != 0) {
    *said = "cannot run " + tool + ": " + std::strerror(rc);
    return false;
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR waits again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *said = "cannot wait for " + tool + ": " + std::strerror(errno);
      return false;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *said = LastLine(log);
  if (said->empty()) {
    *said = WIFEXITED(status) ? tool + " exited with " + std::to_string(WEXITSTATUS(status))
                              : tool + " ended by signal " + std::to_string(WTERMSIG(status));
  }
  return false;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code code;
  fs::remove_all(path_, code);
}

bool ScratchFolder::Make(const std::string& pattern, std::string* error) {
  // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy.
  // path_ is set only on success, which leaves the destructor nothing to remove after a failure.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    *error = "cannot make a folder " + pattern + ": " + std::strerror(errno);
    return false;
  }
  path_ = name.data();
  return true;
}

std::string ScratchPattern() {
  const char* tmp = getenv("TMPDIR");
  const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  return base + "/schprep.XXXXXX";
}

bool SwapIn(const std::string& conf, const std::string& fresh, std::string* error) {
  // Ownership is settled before either rename, so a failure here leaves conf in place.
  if (!TakeOwner(conf, fresh, error)) return false;
  const std::string before = conf + ".before-nds";
  // rename doesn't replace a non-empty folder, so an earlier backup with content makes this step
  // fail and is kept.
  if (rename(conf.c_str(), before.c_str()) != 0) {
    *error = "cannot move " + conf + " to " + before + ": " + std::strerror(errno);
    return false;
  }
  // rename works only within one file system, so fresh must be on the same one as conf.
  if (rename(fresh.c_str(), conf.c_str()) != 0) {
    *error = "cannot move " + fresh + " to " + conf + ": " + std::strerror(errno);
    // Moves the old folder back; if that fails too, the message says where it now is.
    if (rename(before.c_str(), conf.c_str()) != 0) {
      *error += "; the old configuration is " + before;
    }
    return false;
  }
  return true;
}

bool WriteTextFile(const std::string& path, const std::string& text, std::string* error) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text: if 4 of 10 bytes go out, the next turn starts at
    // offset 4 with 6 left.
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "cannot write " + path + ": " + std::strerror(errno);
      close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (close(fd) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace nds::prepare
