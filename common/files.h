// The frame's files on a POSIX host: opens that take regular files only and
// never block, and a replacement file that takes the place of another file
// only when it is complete and on disk.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

// Opens path with flags (O_NONBLOCK and O_CLOEXEC added, so a FIFO cannot hold
// the open) and keeps it only when it is a regular file. Returns the
// descriptor, in blocking mode again; or -1 with errno set: the open's own,
// EISDIR for a folder, EINVAL for anything else that is not a regular file.
int OpenRegularFile(const std::string& path, int flags, mode_t mode = 0666);

// The same, as a stdio stream in mode (for instance "rb"); null with errno set.
std::FILE* OpenRegularStream(const std::string& path, int flags, const char* mode);

// The file that path finally names: symbolic links followed, each relative
// link read from its own folder. A path whose final file does not exist is its
// own target. Returns false with errno set (ELOOP for a cycle) on failure.
bool ResolveLinks(const std::string& path, std::string* target);

// Whether path is a folder this process may make files in. Returns 0, or the
// errno that refuses it: the stat's own (ENOENT for a missing folder),
// ENOTDIR for anything but a folder, the access check's (EACCES, EROFS).
int CheckWritableFolder(const std::string& path);

// True when both paths name one existing file (the same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// Flushes, syncs and closes file, closing it on every path. Returns 0, or the
// errno of the first step that failed.
int FinishFile(std::FILE* file);

// A new file beside a target, made exclusively, that replaces the target only
// through Commit. The target's symbolic links stay as they are: the file they
// lead to is replaced. Until Commit succeeds the target is untouched; a
// replacement that is destroyed uncommitted removes its file.
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // Makes the new file for path. Returns 0, or the errno of the failure: the
  // links could not be followed, the target exists and is not a regular file
  // (EISDIR, EINVAL), or the new file could not be made. The new file takes
  // the permissions of the target when it exists.
  int Create(const std::string& path);

  // The new file's stream, open for writing and reading back; null before
  // Create succeeded and after Commit or Discard.
  std::FILE* file() const { return file_; }

  // Flushes, syncs and closes the new file, renames it over the target and
  // syncs the target's folder. Returns 0, or the errno of the first failure;
  // the new file is then removed and the target is as it was.
  int Commit();

  // Closes and removes the new file; the target stays as it was.
  void Discard();

 private:
  std::FILE* file_ = nullptr;
  std::string target_;
  std::string temporary_;
};
