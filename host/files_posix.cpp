#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "host/files.h"

namespace host {

const std::string_view kLineEnd = "\n";

namespace {

// Links followed before a path counts as a cycle, as the system's own limit.
constexpr int kMostLinks = 40;
constexpr mode_t kPermissionBits = 0777;

// errno after a failed call; never 0, so a failure is never read as success.
int LastError() { return errno != 0 ? errno : EIO; }

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

// 0 for a kind the open takes, else the errno that refuses it.
int RefusalOf(FileKind kind, bool takeFifo) {
  if (kind == FileKind::kRegular || (takeFifo && kind == FileKind::kFifo)) return 0;
  return kind == FileKind::kFolder ? EISDIR : EINVAL;
}

int CloseFailed(int fd, int error) {
  close(fd);
  errno = error;
  return -1;
}

// Opens path with flags, never waiting in the open, and keeps it only when it
// names a kind the caller takes; back in blocking mode. Refused before the
// open where possible, so no device is opened at all; the test is made again
// on the opened file, so nothing can be swapped in between.
int OpenKind(const std::string& path, int flags, bool takeFifo, FileKind* kind) {
  *kind = FileKind::kMissing;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && RefusalOf(KindOfMode(info.st_mode), takeFifo) != 0) {
    *kind = KindOfMode(info.st_mode);
    errno = RefusalOf(*kind, takeFifo);
    return -1;
  }
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0) return CloseFailed(fd, LastError());
  *kind = KindOfMode(info.st_mode);
  if (RefusalOf(*kind, takeFifo) != 0) return CloseFailed(fd, RefusalOf(*kind, takeFifo));
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    return CloseFailed(fd, LastError());
  }
  return fd;
}

// The text of the symbolic link at path, of any length.
bool ReadLink(const std::string& path, std::string* text) {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0) return false;
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      *text = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);  // possibly cut: read again with more room
  }
}

// The folder part of path with its '/', or "" for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Makes a rename in the folder of path durable. Some file systems cannot sync
// a folder; the renamed file is in place all the same, so this is best effort.
void SyncFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

FileKind KindOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? KindOfMode(info.st_mode) : FileKind::kMissing;
}

std::FILE* OpenForReading(const std::string& path, FileKind* kind, bool takeFifo) {
  FileKind found = FileKind::kMissing;
  const int fd = OpenKind(path, O_RDONLY, takeFifo, &found);
  if (kind != nullptr) *kind = found;
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) CloseFailed(fd, LastError());
  return file;
}

std::FILE* OpenTextStream(std::string_view text) {
  // fmemopen of an empty text fails on some C libraries: read an empty string.
  char* bytes = const_cast<char*>(text.empty() ? "" : text.data());
  return fmemopen(bytes, text.size(), "rb");
}

int CreateNewFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return LastError();
  close(fd);
  return 0;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

int WriteAccess(const std::string& path) {
  return access(path.c_str(), W_OK) == 0 ? 0 : LastError();
}

AppendFile::~AppendFile() { Close(); }

int AppendFile::Open(const std::string& path) {
  Close();
  FileKind kind = FileKind::kMissing;
  const int fd = OpenKind(path, O_WRONLY | O_APPEND | O_CREAT, false, &kind);
  if (fd < 0) return LastError();
  handle_ = fd;
  return 0;
}

bool AppendFile::Append(std::string_view text, std::string_view tail) {
  if (handle_ == kClosed) return false;
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()},
                    {const_cast<char*>(tail.data()), tail.size()}};
  ssize_t written = 0;
  do {
    written = writev(static_cast<int>(handle_), parts, 2);
  } while (written < 0 && errno == EINTR);
  return written == static_cast<ssize_t>(text.size() + tail.size());
}

bool AppendFile::Close() {
  if (handle_ == kClosed) return true;
  const bool closed = close(static_cast<int>(std::exchange(handle_, kClosed))) == 0;
  return closed;
}

bool ResolveLinks(const std::string& path, std::string* target) {
  std::string current = path;
  for (int hops = 0; hops <= kMostLinks; ++hops) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0) {
      if (errno != ENOENT) return false;
      *target = current;  // nothing there yet: made at this path
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      *target = current;
      return true;
    }
    std::string link;
    if (!ReadLink(current, &link)) return false;
    current = link.starts_with('/') ? link : FolderOf(current) + link;
  }
  errno = ELOOP;
  return false;
}

int CheckWritableFolder(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return LastError();
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  if (access(path.c_str(), W_OK | X_OK) != 0) return LastError();
  return 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int FinishFile(std::FILE* file) {
  int error = 0;
  errno = 0;
  if (std::fflush(file) != 0) error = LastError();
  if (error == 0) {
    const int fd = fileno(file);
    if (fd < 0) {
      error = EBADF;
    } else if (fsync(fd) != 0) {
      error = LastError();
    }
  }
  errno = 0;
  if (std::fclose(file) != 0 && error == 0) error = LastError();
  return error;
}

ReplacementFile::~ReplacementFile() { Discard(); }

int ReplacementFile::Create(const std::string& path) {
  Discard();
  std::string target;
  if (!ResolveLinks(path, &target)) return LastError();
  mode_t permissions = 0;
  struct stat info {};
  if (stat(target.c_str(), &info) == 0) {
    if (RefusalOf(KindOfMode(info.st_mode), false) != 0) {
      return RefusalOf(KindOfMode(info.st_mode), false);
    }
    // A write-protected archive stays protected, as an open for writing would keep it.
    if (access(target.c_str(), W_OK) != 0) return LastError();
    permissions = info.st_mode & kPermissionBits;
  } else if (errno != ENOENT) {
    return LastError();
  } else {
    permissions = 0666 & ~CurrentUmask();
  }

  std::string temporary = target + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);  // O_EXCL: never another run's file
  if (fd < 0) return LastError();
  std::FILE* file = nullptr;
  int error = 0;
  if (fchmod(fd, permissions) != 0) {
    error = LastError();
  } else if ((file = fdopen(fd, "w+b")) == nullptr) {
    error = LastError();
  }
  if (error != 0) {
    close(fd);
    unlink(temporary.c_str());
    return error;
  }
  file_ = file;
  target_ = std::move(target);
  temporary_ = std::move(temporary);
  return 0;
}

int ReplacementFile::Commit() {
  if (file_ == nullptr) return EBADF;
  int error = FinishFile(std::exchange(file_, nullptr));
  if (error == 0 && rename(temporary_.c_str(), target_.c_str()) != 0) error = LastError();
  if (error != 0) {
    unlink(temporary_.c_str());
    temporary_.clear();
    return error;
  }
  temporary_.clear();
  SyncFolderOf(target_);
  return 0;
}

void ReplacementFile::Discard() {
  if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
  if (!temporary_.empty()) unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace host
