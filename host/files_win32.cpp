#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "host/files.h"
#include "host/process.h"
#include "host/wide_win32.h"

namespace host {

const std::string_view kLineEnd = "\r\n";

namespace {

using win32::LastErrno;
using win32::Widen;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kMostTries = 100;  // new names tried before the replacement gives up

// Closes the handle it holds.
struct Handle {
  explicit Handle(HANDLE value) : h(value) {}
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Release() { return std::exchange(h, INVALID_HANDLE_VALUE); }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
  HANDLE h;
};

// What an open handle names: a disk file or folder, a pipe, or a device.
FileKind KindOfHandle(HANDLE h) {
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
      BY_HANDLE_FILE_INFORMATION info{};
      if (!GetFileInformationByHandle(h, &info)) return FileKind::kOther;
      return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder
                                                                     : FileKind::kRegular;
    }
    case FILE_TYPE_PIPE:
      return FileKind::kFifo;
    case FILE_TYPE_CHAR:
      return FileKind::kCharacterDevice;
    default:
      return FileKind::kOther;
  }
}

// A handle that only looks at path (no read or write right), folders too.
HANDLE OpenToLookAt(const std::string& path) {
  return CreateFileW(Widen(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

int RefusalOf(FileKind kind, bool takeFifo) {
  if (kind == FileKind::kRegular || (takeFifo && kind == FileKind::kFifo)) return 0;
  return kind == FileKind::kFolder ? EISDIR : EINVAL;
}

// Opens path with the access and disposition given, when it names a kind the
// caller takes; refused before the open where possible, so that no device is
// opened, and tested again on the opened handle.
HANDLE OpenKind(const std::string& path, DWORD access, DWORD disposition, bool takeFifo,
                FileKind* kind) {
  *kind = KindOf(path);
  if (*kind != FileKind::kMissing && RefusalOf(*kind, takeFifo) != 0) {
    errno = RefusalOf(*kind, takeFifo);
    return INVALID_HANDLE_VALUE;
  }
  Handle file(CreateFileW(Widen(path).c_str(), access, kShareAll, nullptr, disposition,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) {
    *kind = FileKind::kMissing;
    LastErrno();
    return INVALID_HANDLE_VALUE;
  }
  *kind = KindOfHandle(file.h);
  if (RefusalOf(*kind, takeFifo) != 0) {
    errno = RefusalOf(*kind, takeFifo);
    return INVALID_HANDLE_VALUE;
  }
  return file.Release();
}

// A C stream over an open handle, which it then owns; null with errno set
// (and the handle closed) on failure.
std::FILE* StreamOf(HANDLE h, int flags, const char* mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EBADF;
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, mode);
  if (file == nullptr) _close(fd);
  return file;
}

// A name beside path that no other run gives: path, a dot and six letters.
std::string NewNameBeside(const std::string& path) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6];
  RandomBytes(bytes, sizeof bytes);
  std::string name = path + ".";
  for (const unsigned char b : bytes) name.push_back(kLetters[b % (sizeof kLetters - 1)]);
  return name;
}

}  // namespace

FileKind KindOf(const std::string& path) {
  const Handle file(OpenToLookAt(path));
  return file.ok() ? KindOfHandle(file.h) : FileKind::kMissing;
}

std::FILE* OpenForReading(const std::string& path, FileKind* kind, bool takeFifo) {
  FileKind found = FileKind::kMissing;
  const HANDLE h = OpenKind(path, GENERIC_READ, OPEN_EXISTING, takeFifo, &found);
  if (kind != nullptr) *kind = found;
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return StreamOf(h, _O_RDONLY, "rb");
}

std::FILE* OpenTextStream(std::string_view text) {
  // A temporary file that goes with its last handle, holding the text.
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"nds", 0, name) == 0) {
    LastErrno();
    return nullptr;
  }
  Handle file(CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file.ok()) {
    LastErrno();
    DeleteFileW(name);
    return nullptr;
  }
  DWORD written = 0;
  if ((!text.empty() &&
       (!WriteFile(file.h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size())) ||
      SetFilePointer(file.h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
    LastErrno();
    return nullptr;
  }
  return StreamOf(file.Release(), _O_RDONLY, "rb");
}

int CreateNewFile(const std::string& path) {
  const Handle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.ok() ? 0 : LastErrno();
}

bool RemoveFile(const std::string& path) { return DeleteFileW(Widen(path).c_str()) != 0; }

std::int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return -1;
  }
  return (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

int WriteAccess(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrno();
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  const Handle file(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return file.ok() ? 0 : LastErrno();
}

AppendFile::~AppendFile() { Close(); }

int AppendFile::Open(const std::string& path) {
  Close();
  FileKind kind = FileKind::kMissing;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
  const HANDLE h = OpenKind(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, false, &kind);
  if (h == INVALID_HANDLE_VALUE) return errno != 0 ? errno : EIO;
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return 0;
}

bool AppendFile::Append(std::string_view text, std::string_view tail) {
  if (handle_ == kClosed) return false;
  // One write is one append: text and tail are joined first, in storage kept
  // by the thread, so a line costs no allocation once it has room.
  thread_local std::string joined;
  std::string_view whole = text;
  if (!tail.empty()) {
    joined.assign(text);
    joined.append(tail);
    whole = joined;
  }
  DWORD written = 0;
  const bool ok = WriteFile(reinterpret_cast<HANDLE>(handle_), whole.data(),
                            static_cast<DWORD>(whole.size()), &written, nullptr) != 0;
  return ok && written == whole.size();
}

bool AppendFile::Close() {
  if (handle_ == kClosed) return true;
  return CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kClosed))) != 0;
}

// Windows programs meet symbolic links rarely, and a replacing move onto a
// link replaces the link: the path is taken as it stands.
bool ResolveLinks(const std::string& path, std::string* target) {
  *target = path;
  return true;
}

int CheckWritableFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return LastErrno();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  // Only a file made there tells what the folder's access list allows.
  std::string probe = path;
  if (!probe.empty() && probe.back() != '\\' && probe.back() != '/' && probe.back() != ':') {
    probe += '\\';
  }
  const Handle file(CreateFileW(Widen(NewNameBeside(probe + "NDS")).c_str(), GENERIC_WRITE | DELETE,
                                0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return file.ok() ? 0 : LastErrno();
}

bool SameFile(const std::string& a, const std::string& b) {
  const Handle first(OpenToLookAt(a));
  const Handle second(OpenToLookAt(b));
  BY_HANDLE_FILE_INFORMATION one{};
  BY_HANDLE_FILE_INFORMATION two{};
  // st_ino is always 0 here: the volume and the file index tell a file.
  return first.ok() && second.ok() && GetFileInformationByHandle(first.h, &one) &&
         GetFileInformationByHandle(second.h, &two) &&
         one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
         one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
}

int FinishFile(std::FILE* file) {
  int error = 0;
  errno = 0;
  if (std::fflush(file) != 0) error = errno != 0 ? errno : EIO;
  if (error == 0) {
    const int fd = _fileno(file);
    const intptr_t h = fd < 0 ? -1 : _get_osfhandle(fd);
    if (h == -1) {
      error = EBADF;
    } else if (!FlushFileBuffers(reinterpret_cast<HANDLE>(h))) {
      error = LastErrno();
    }
  }
  errno = 0;
  if (std::fclose(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

ReplacementFile::~ReplacementFile() { Discard(); }

int ReplacementFile::Create(const std::string& path) {
  Discard();
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    const int refusal = RefusalOf(KindOf(path), false);
    if (refusal != 0) return refusal;
    // A write-protected archive stays protected, as an open for writing would keep it.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    return LastErrno();
  }
  for (int tries = 0; tries < kMostTries; ++tries) {
    std::string temporary = NewNameBeside(path);
    const HANDLE h = CreateFileW(Widen(temporary).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;  // another run's: never shared
      return LastErrno();
    }
    std::FILE* file = StreamOf(h, _O_RDWR, "w+b");
    if (file == nullptr) {
      const int error = errno;
      DeleteFileW(Widen(temporary).c_str());
      return error;
    }
    file_ = file;
    target_ = path;
    temporary_ = std::move(temporary);
    return 0;
  }
  return EEXIST;
}

int ReplacementFile::Commit() {
  if (file_ == nullptr) return EBADF;
  int error = FinishFile(std::exchange(file_, nullptr));
  // A rename onto an existing file fails here: a replacing move, written
  // through before it returns, takes the target's place.
  if (error == 0 && !MoveFileExW(Widen(temporary_).c_str(), Widen(target_).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = LastErrno();
  }
  if (error != 0) DeleteFileW(Widen(temporary_).c_str());
  temporary_.clear();
  return error;
}

void ReplacementFile::Discard() {
  if (file_ != nullptr) std::fclose(std::exchange(file_, nullptr));
  if (!temporary_.empty()) DeleteFileW(Widen(temporary_).c_str());
  temporary_.clear();
}

}  // namespace host
