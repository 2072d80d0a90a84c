// The host's files as the programs use them: opens that take regular files
// only and never block, a log whose every write is one append, the same-file
// test, and a replacement file that takes the place of another only when it
// is complete and on disk. files_posix.cpp and files_win32.cpp implement it;
// failures are errno values on both hosts, and paths are UTF-8 on Windows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// The line end of the run log and the trace: "\n", or "\r\n" on Windows.
extern const std::string_view kLineEnd;

// The next byte of a stream read by one thread, without taking the stream's
// lock for each byte; EOF at the end or on an error.
inline int NextByte(std::FILE* file) {
#ifdef _WIN32
  return _getc_nolock(file);
#else
  return getc_unlocked(file);
#endif
}

// What a path names, for the lines that refuse it.
enum class FileKind {
  kMissing,  // nothing there, or it cannot be looked at
  kRegular,
  kFolder,
  kFifo,
  kCharacterDevice,
  kBlockDevice,
  kSocket,
  kOther,
};

// What path names now, links followed.
FileKind KindOf(const std::string& path);

// Opens path for reading ("rb") when it is a regular file, or also a FIFO
// with takeFifo; the open never waits for a FIFO's writer or a device.
// Returns the stream; or null with errno set: the open's own, EISDIR for a
// folder, EINVAL for anything else refused. *kind, when given, is set to what
// the path named (kMissing when the open itself failed).
std::FILE* OpenForReading(const std::string& path, FileKind* kind = nullptr, bool takeFifo = false);

// A stream that reads text from its start, in binary mode; null with errno
// set. The text must stay as it is until the stream is closed.
std::FILE* OpenTextStream(std::string_view text);

// Makes path as a new empty file, never opening one that exists. Returns 0,
// or the errno of the failure (EEXIST when something is there).
int CreateNewFile(const std::string& path);

// Removes the file at path; true when it is gone through this call.
bool RemoveFile(const std::string& path);

// The size of the regular file at path; -1 when there is none.
std::int64_t FileSize(const std::string& path);

// 0 when this process may write the file at path, or the errno that refuses it
// (EACCES, EROFS; ENOENT when there is nothing there).
int WriteAccess(const std::string& path);

// A regular file opened for appending, made when missing, whose every Append
// goes to its end in one write: lines of two processes sharing it never mix.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Returns 0, or the errno of the failed open (EISDIR, EINVAL for a file that
  // is not a regular one; the open never waits on a FIFO or device).
  int Open(const std::string& path);
  bool is_open() const { return handle_ != kClosed; }

  // Writes text and then tail in one append. False when they did not reach
  // the file whole, or it is not open.
  bool Append(std::string_view text, std::string_view tail = {});

  // Closes the file. False when the close failed; true when it was not open.
  bool Close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;  // a descriptor, or a Win32 handle
};

// The file that path finally names: symbolic links followed, each relative
// link read from its own folder. A path whose final file does not exist is its
// own target. Returns false with errno set (ELOOP for a cycle) on failure.
bool ResolveLinks(const std::string& path, std::string* target);

// Whether path is a folder this process may make files in. Returns 0, or the
// errno that refuses it: the look-up's own (ENOENT for a missing folder),
// ENOTDIR for anything but a folder, the access check's (EACCES, EROFS).
int CheckWritableFolder(const std::string& path);

// True when both paths name one existing file (on POSIX the same device and
// inode, on Windows the same volume and file index).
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

  // Flushes, syncs and closes the new file, puts it in the target's place
  // (a rename, or on Windows a replacing move written through) and syncs the
  // target's folder. Returns 0, or the errno of the first failure; the new
  // file is then removed and the target is as it was.
  int Commit();

  // Closes and removes the new file; the target stays as it was.
  void Discard();

 private:
  std::FILE* file_ = nullptr;
  std::string target_;
  std::string temporary_;
};

}  // namespace host
