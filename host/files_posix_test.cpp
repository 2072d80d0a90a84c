/*
 * Runs the POSIX file functions against real files, folders, links, FIFOs and devices, and checks
 * both the results and the errno reported. Each test builds its entries in a scratch folder
 * through the fixture's helpers, calls the function, then reads the folder back to see what is
 * left. Listing the whole folder is how the replacement tests notice a temporary file left behind.
 * Failures that are hard to provoke on disk come from custom streams, swapped descriptors and a
 * child process without root's rights.
 */
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "host/files.h"
#include "tests/scratch_folder.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// A scratch folder for one test, removed with it.
class FilesTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running. With an empty dir_, Path("plain") would
  // be "/plain", in the root folder.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // The stream is a temporary, so it is flushed and closed before the call returns and the text is
  // on file for the next step. Existing content is replaced.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // A missing file reads as "", so a comparison with expected text fails instead of crashing.
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Sorted because the iterator gives entries in no set order. Links are listed under their own
  // names, dangling ones included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Must stay declared before dir_, which is initialised from it; members are set up in order of
  // declaration.
  testing_support::ScratchFolder scratch_{"kestrova-files"};
  const std::string& dir_ = scratch_.dir();
};

// ---------------------------------------------------------------------------
// Regular files only, never blocking

// Every open that the programs make: for reading (a FIFO only where asked)
// and for appending, never waiting on a FIFO or a device.
enum class Open { kRead, kReadOrFifo, kAppend };

// One row of the table of opens. The kind is checked on refusals too, so a caller can tell a
// folder from a FIFO or a missing file.
struct OpenCase {
  const char* label;
  const char* name;  // in the scratch folder, or an absolute path
  Open how;
  int error;      // 0: opens
  FileKind kind;  // what the open found
};

// Opens as c says; returns the descriptor (-1 on failure) and sets *kind.
int OpenAs(const std::string& path, const OpenCase& c, FileKind* kind, AppendFile* append,
           std::FILE** stream) {
  // AppendFile::Open gives no kind, so KindOf asks afterwards, when a file made by the open
  // already exists. That call may change errno, so the error of the open is put back after it.
  if (c.how == Open::kAppend) {
    const int error = append->Open(path);
    *kind = KindOf(path);
    errno = error;
    // The 0 only marks success and is not the descriptor of the append file; the caller inspects
    // descriptor flags only when there is a stream.
    return error == 0 ? 0 : -1;
  }
  *stream = OpenForReading(path, kind, c.how == Open::kReadOrFifo);
  return *stream == nullptr ? -1 : fileno(*stream);
}

// The FIFO has no process at its other end, so a plain blocking open of it would hang the test
// rather than fail it.
TEST_F(FilesTest, OpensTakeRegularFilesOnlyWithoutBlocking) {
  Write("plain", "text");
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const OpenCase cases[] = {
      {"RegularForReading", "plain", Open::kRead, 0, FileKind::kRegular},
      {"RegularForAppending", "plain", Open::kAppend, 0, FileKind::kRegular},
      {"MissingIsMade", "made", Open::kAppend, 0, FileKind::kRegular},
      {"MissingForReading", "absent", Open::kRead, ENOENT, FileKind::kMissing},
      {"FolderForReading", "folder", Open::kRead, EISDIR, FileKind::kFolder},
      {"FolderForAppending", "folder", Open::kAppend, EISDIR, FileKind::kFolder},
      {"FifoForReading", "fifo", Open::kRead, EINVAL, FileKind::kFifo},  // would block
      {"FifoTakenForReading", "fifo", Open::kReadOrFifo, 0, FileKind::kFifo},
      {"FifoForAppending", "fifo", Open::kAppend, EINVAL, FileKind::kFifo},
      {"DevZero", "/dev/zero", Open::kRead, EINVAL, FileKind::kCharacterDevice},
      {"DevZeroEvenWithFifos", "/dev/zero", Open::kReadOrFifo, EINVAL, FileKind::kCharacterDevice},
      {"DevNull", "/dev/null", Open::kAppend, EINVAL, FileKind::kCharacterDevice},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = c.name[0] == '/' ? c.name : Path(c.name);
    // Clears what an earlier row left, so the errno checked below comes from this open. The kind
    // likewise starts at kOther, which no row expects, so an open that fails to set it is noticed.
    errno = 0;
    FileKind kind = FileKind::kOther;
    AppendFile append;
    std::FILE* stream = nullptr;
    const int fd = OpenAs(path, c, &kind, &append, &stream);
    EXPECT_EQ(kind, c.kind);
    if (c.error == 0) {
      ASSERT_GE(fd, 0) << std::strerror(errno);
      // Only reading rows have a stream. O_NONBLOCK is used for the open itself and must be gone
      // afterwards, or reads from a FIFO could fail with EAGAIN instead of waiting.
      if (stream != nullptr) {
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "left in non-blocking mode";
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
        std::fclose(stream);
      }
      // Holds for reading rows as well, since closing an AppendFile that was not opened returns
      // true.
      EXPECT_TRUE(append.Close());
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
      EXPECT_EQ(stream, nullptr);
      EXPECT_FALSE(append.is_open());
    }
  }
  // Nothing was appended to it: the open alone makes the file.
  EXPECT_TRUE(fs::is_regular_file(Path("made")));
}

TEST_F(FilesTest, OpenForReadingReadsTheFile) {
  Write("plain", "[Attributes]\r\n");
  std::FILE* file = OpenForReading(Path("plain"));
  ASSERT_NE(file, nullptr);
  char text[32] = {};
  // 12 characters and the two of the line end make 14, so the CR is kept. The read asks for 32 and
  // stops at the end of the file; the zeroed rest of the buffer ends the string for the next
  // check.
  EXPECT_EQ(std::fread(text, 1, sizeof text, file), 14u);
  EXPECT_STREQ(text, "[Attributes]\r\n");
  std::fclose(file);
}

// Two descriptors on one file write in turn. Without append mode each would start at its own
// offset 0 and overwrite "earlier"; with it, every write lands at the current end, in the order of
// the calls.
TEST_F(FilesTest, EachAppendGoesWholeToTheEnd) {
  Write("RUN.LOG", "earlier\n");
  AppendFile first;
  AppendFile second;
  ASSERT_EQ(first.Open(Path("RUN.LOG")), 0);
  ASSERT_EQ(second.Open(Path("RUN.LOG")), 0);
  EXPECT_TRUE(first.Append("one", kLineEnd));
  EXPECT_TRUE(second.Append("two", kLineEnd));
  EXPECT_TRUE(first.Append("three"));
  EXPECT_TRUE(first.Close());
  EXPECT_FALSE(first.Append("after the close"));
  // Closing twice is harmless: the first close marks the handle as closed, and the second returns
  // true without a system call.
  EXPECT_TRUE(first.Close());
  EXPECT_EQ(Read("RUN.LOG"), "earlier\none\ntwo\nthree");
}

TEST_F(FilesTest, SmallFileCallsSayWhatIsThere) {
  Write("plain", "12345");
  fs::create_directory(Path("folder"));
  EXPECT_EQ(FileSize(Path("plain")), 5);
  // -1 stands for anything but a regular file, which keeps it apart from the 0 of an empty file
  // further down.
  EXPECT_EQ(FileSize(Path("folder")), -1);
  EXPECT_EQ(FileSize(Path("absent")), -1);
  EXPECT_EQ(KindOf(Path("folder")), FileKind::kFolder);
  EXPECT_EQ(KindOf(Path("absent")), FileKind::kMissing);
  EXPECT_EQ(WriteAccess(Path("plain")), 0);
  EXPECT_EQ(WriteAccess(Path("absent")), ENOENT);

  EXPECT_EQ(CreateNewFile(Path("new")), 0);
  EXPECT_EQ(FileSize(Path("new")), 0);
  // Creation is exclusive, so an existing file is refused and its content stays, as the next line
  // checks.
  EXPECT_EQ(CreateNewFile(Path("plain")), EEXIST);
  EXPECT_EQ(Read("plain"), "12345");
  EXPECT_TRUE(RemoveFile(Path("new")));
  EXPECT_FALSE(RemoveFile(Path("new")));
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "plain"}));
}

// ---------------------------------------------------------------------------
// Symbolic links

TEST_F(FilesTest, ResolveLinksFollowsEachLinkFromItsOwnFolder) {
  fs::create_directories(Path("a/b"));
  Write("a/b/file", "x");
  fs::create_symlink("b/file", Path("a/rel"));  // relative to a/
  fs::create_symlink("a/rel", Path("top"));     // relative to the scratch folder
  fs::create_symlink(Path("a/b/file"), Path("abs"));
  fs::create_symlink("a/b/none", Path("dangling"));
  // A link may name something that does not exist yet, which lets the two halves of the cycle be
  // made one after the other.
  fs::create_symlink("loop2", Path("loop1"));
  fs::create_symlink("loop1", Path("loop2"));

  std::string target;
  // Two hops: "a/rel" is joined to the scratch folder, then "b/file" to the folder of that link,
  // a/, giving a/b/file. Joined to the scratch folder instead, the second would give b/file, which
  // does not exist.
  ASSERT_TRUE(ResolveLinks(Path("top"), &target));
  EXPECT_EQ(target, Path("a/b/file"));
  ASSERT_TRUE(ResolveLinks(Path("abs"), &target));
  EXPECT_EQ(target, Path("a/b/file"));
  ASSERT_TRUE(ResolveLinks(Path("a/b/file"), &target));
  EXPECT_EQ(target, Path("a/b/file"));
  // A missing end of the chain counts as success: the result is the path where a new file would be
  // made.
  ASSERT_TRUE(ResolveLinks(Path("dangling"), &target));
  EXPECT_EQ(target, Path("a/b/none"));
  ASSERT_TRUE(ResolveLinks(Path("absent"), &target));
  EXPECT_EQ(target, Path("absent"));
  errno = 0;
  // lstat looks at one link at a time and does not see the cycle; ELOOP is set once the limit on
  // hops is used up.
  EXPECT_FALSE(ResolveLinks(Path("loop1"), &target));
  EXPECT_EQ(errno, ELOOP);
}

// Files match by device and inode. "one" and "two" hold the same text and still differ, while a
// hard link and a symbolic link both lead back to "one".
TEST_F(FilesTest, SameFileComparesTheFilesNotTheNames) {
  Write("one", "1");
  Write("two", "1");
  fs::create_symlink("one", Path("link"));
  fs::create_hard_link(Path("one"), Path("hard"));
  EXPECT_TRUE(SameFile(Path("one"), Path("link")));
  EXPECT_TRUE(SameFile(Path("hard"), Path("one")));
  EXPECT_FALSE(SameFile(Path("one"), Path("two")));
  // A path that cannot be looked up matches nothing, not even itself.
  EXPECT_FALSE(SameFile(Path("absent"), Path("absent")));
}

TEST_F(FilesTest, WritableFolderIsAFolderThisProcessMayWriteIn) {
  fs::create_directory(Path("folder"));
  Write("file", "1");
  fs::create_directory_symlink("folder", Path("linked"));
  EXPECT_EQ(CheckWritableFolder(Path("folder")), 0);
  EXPECT_EQ(CheckWritableFolder(Path("linked")), 0);
  EXPECT_EQ(CheckWritableFolder(Path("absent")), ENOENT);
  EXPECT_EQ(CheckWritableFolder(Path("file")), ENOTDIR);
  // Here the lookup itself fails, because "file" is no folder to search in; for "file" above, the
  // lookup works and the kind is refused.
  EXPECT_EQ(CheckWritableFolder(Path("file/below")), ENOTDIR);
}

// CheckWritableFolder's answer for each path as a user whom modes bind: this
// process, or when it is root (whom none binds) the unprivileged user
// "nobody" in a child process, after the scratch folder is opened to it and
// each path handed to it; nothing when root has no such user.
std::optional<std::vector<int>> CheckedByAUser(const std::string& dir,
                                               const std::vector<std::string>& paths) {
  std::vector<int> answers;
  if (geteuid() != 0) {
    for (const std::string& path : paths) answers.push_back(CheckWritableFolder(path));
    return answers;
  }
  const passwd* const nobody = getpwnam("nobody");
  if (nobody == nullptr) return std::nullopt;
  // Copied out at once, since getpwnam's result lies in storage that a later lookup may overwrite.
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // Search permission is enough for the child to reach the paths by name; it does not let it list
  // the folder.
  fs::permissions(dir, fs::perms::others_exec, fs::perm_options::add);
  for (const std::string& path : paths) {
    // Ownership makes the owner bits of each folder the ones that count for the child.
    if (lchown(path.c_str(), uid, gid) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
      // Groups go first and the user last: once the user is no longer root, the process may not
      // change its groups. A failed step exits with 255, which matches neither expected answer and
      // so fails the test.
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(255);
      // The errno travels as the exit status, which carries 8 bits. _exit skips the exit handlers
      // and stream buffers copied from the parent, so no test output appears twice.
      _exit(CheckWritableFolder(path));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
    answers.push_back(WEXITSTATUS(status));
  }
  return answers;
}

TEST_F(FilesTest, FolderItsOwnerMayNotWriteInIsRefused) {
  fs::create_directory(Path("open"));
  fs::create_directory(Path("closed"));
  fs::permissions(Path("closed"), fs::perms::owner_read | fs::perms::owner_exec);
  const std::optional<std::vector<int>> answers =
      CheckedByAUser(dir_, {Path("open"), Path("closed")});
  // Restored before the skip and the check below, so the folder is writable again however the test
  // ends.
  fs::permissions(Path("closed"), fs::perms::owner_all);
  if (!answers) GTEST_SKIP() << "root may write in any folder, and no other user could check";
  EXPECT_EQ(*answers, (std::vector<int>{0, EACCES}));
}

// ---------------------------------------------------------------------------
// Finishing a file: flush, sync and close, each checked

// A stream over a sink that takes nothing: every write fails with ENOSPC.
ssize_t RefuseWrite(void*, const char*, size_t) {
  // FinishFile clears errno before the flush and reports what it finds after a failure; if this
  // were left at 0 it would report EIO.
  errno = ENOSPC;
  return -1;
}
// Claims the full size, so the flush succeeds and FinishFile goes on to the sync.
ssize_t TakeWrite(void*, const char*, size_t size) { return static_cast<ssize_t>(size); }

// A stream from fopencookie has no file descriptor behind it, and fputs leaves a short line in its
// buffer until the flush.
std::FILE* CookieStream(cookie_write_function_t* write) {
  cookie_io_functions_t io{};
  io.write = write;
  return fopencookie(nullptr, "w", io);
}

// FinishFile closes the stream on failure too, so none of the streams is closed here.
TEST_F(FilesTest, FinishFileReportsTheFirstFailingStep) {
  // A line still in the buffer that the flush cannot write.
  std::FILE* full = CookieStream(RefuseWrite);
  ASSERT_NE(full, nullptr);
  std::fputs("[EOF]\r\n", full);
  EXPECT_EQ(FinishFile(full), ENOSPC);

  // Written, but a stream without a descriptor cannot be synced.
  std::FILE* unsynced = CookieStream(TakeWrite);
  ASSERT_NE(unsynced, nullptr);
  std::fputs("[EOF]\r\n", unsynced);
  EXPECT_EQ(FinishFile(unsynced), EBADF);

  std::FILE* plain = std::fopen(Path("plain").c_str(), "wb");
  ASSERT_NE(plain, nullptr);
  std::fputs("[EOF]\r\n", plain);
  EXPECT_EQ(FinishFile(plain), 0);
  EXPECT_EQ(Read("plain"), "[EOF]\r\n");
}

// ---------------------------------------------------------------------------
// The replacement file

TEST_F(FilesTest, TargetIsUntouchedUntilCommitThenReplacedWhole) {
  Write("SCHEMA.DAT", "earlier\r\n");
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Create(Path("SCHEMA.DAT")), 0);
  ASSERT_NE(replacement.file(), nullptr);
  std::fputs("new archive\r\n", replacement.file());
  // Pushes the text out of the stream's buffer, so the next check shows that it went to another
  // file and is not merely waiting in memory.
  std::fflush(replacement.file());
  EXPECT_EQ(Read("SCHEMA.DAT"), "earlier\r\n");
  EXPECT_EQ(Names().size(), 2u) << "the new file lies beside the target";

  EXPECT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(replacement.file(), nullptr);
  EXPECT_EQ(Read("SCHEMA.DAT"), "new archive\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"SCHEMA.DAT"});
}

TEST_F(FilesTest, DiscardedOrDestroyedReplacementLeavesTheTargetAndNoFile) {
  Write("SCHEMA.DAT", "earlier\r\n");
  {
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Create(Path("SCHEMA.DAT")), 0);
    std::fputs("cut", replacement.file());
    replacement.Discard();
    EXPECT_EQ(replacement.file(), nullptr);
    // Discard left no stream, so there is nothing to commit and the target is not touched. The
    // destructor then discards again, with no effect.
    EXPECT_EQ(replacement.Commit(), EBADF);
  }
  {
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Create(Path("SCHEMA.DAT")), 0);
    // Leaving the scope with the file still open makes the destructor close and remove it.
    std::fputs("cut", replacement.file());
  }
  EXPECT_EQ(Read("SCHEMA.DAT"), "earlier\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"SCHEMA.DAT"});
}

// The target does not exist at first, which Create accepts. Both are open at once under different
// temporary names, and the later commit wins whole.
TEST_F(FilesTest, TwoReplacementsOfOneTargetNeverShareAFile) {
  ReplacementFile first;
  ReplacementFile second;
  ASSERT_EQ(first.Create(Path("SCHEMA.DAT")), 0);
  ASSERT_EQ(second.Create(Path("SCHEMA.DAT")), 0);
  std::fputs("first\r\n", first.file());
  std::fputs("second\r\n", second.file());
  EXPECT_EQ(first.Commit(), 0);
  EXPECT_EQ(Read("SCHEMA.DAT"), "first\r\n");
  EXPECT_EQ(second.Commit(), 0);
  EXPECT_EQ(Read("SCHEMA.DAT"), "second\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"SCHEMA.DAT"});
}

TEST_F(FilesTest, ReplacementRefusesTargetsThatAreNotRegularFiles) {
  fs::create_directory(Path("folder"));
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", Path("zero"));
  // The link resolves to a path in a missing folder. That passes as a new target, and ENOENT comes
  // from making the temporary file there.
  fs::create_symlink("missing/SCHEMA.DAT", Path("nowhere"));
  const struct {
    const char* name;
    int error;
  } cases[] = {{"folder", EISDIR}, {"fifo", EINVAL}, {"zero", EINVAL}, {"nowhere", ENOENT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReplacementFile replacement;
    EXPECT_EQ(replacement.Create(Path(c.name)), c.error);
    EXPECT_EQ(replacement.file(), nullptr);
  }
  EXPECT_TRUE(fs::is_fifo(Path("fifo")));
  // No temporary file is left by a refusal, and the links are still in place.
  EXPECT_EQ(Names(), (std::vector<std::string>{"fifo", "folder", "nowhere", "zero"}));
}

// The new file's descriptor swapped for one whose finishing step fails: the
// commit reports that step's errno and leaves the target and no new file.
TEST_F(FilesTest, CommitThatCannotFinishTheFileLeavesTheTargetAsItWas) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const struct {
    const char* what;
    int fd;     // takes the new file's place
    int error;  // of the commit
  } cases[] = {
      {"flush into a full device", open("/dev/full", O_WRONLY | O_CLOEXEC), ENOSPC},
      {"sync of a pipe", pipeEnds[1], EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.fd, 0) << std::strerror(errno);
    // Written afresh for each row, so each starts from the same target.
    Write("SCHEMA.DAT", "earlier\r\n");
    ReplacementFile replacement;
    ASSERT_EQ(replacement.Create(Path("SCHEMA.DAT")), 0);
    std::fputs("new archive\r\n", replacement.file());  // held in the stream until the flush
    // The stream keeps its descriptor number, which now leads to the device or the pipe. /dev/full
    // refuses the flush; the pipe takes the 13 bytes, and then the sync fails with EINVAL.
    ASSERT_GE(dup2(c.fd, fileno(replacement.file())), 0);
    EXPECT_EQ(replacement.Commit(), c.error);
    EXPECT_EQ(Read("SCHEMA.DAT"), "earlier\r\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"SCHEMA.DAT"});
    // The commit closed only the duplicate. For the second row this is the pipe's write end, so
    // just the read end remains to close after the loop; it must stay open until then, or the
    // flush would raise SIGPIPE.
    close(c.fd);
  }
  close(pipeEnds[0]);
}

TEST_F(FilesTest, ReplacementKeepsThePermissionsOfTheTarget) {
  Write("SCHEMA.DAT", "earlier\r\n");
  // 0604 differs from the 0600 that mkostemp gives and from the usual 0644, so the mode can only
  // match if it was copied from the target.
  fs::permissions(Path("SCHEMA.DAT"), static_cast<fs::perms>(0604));
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Create(Path("SCHEMA.DAT")), 0);
  ASSERT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(fs::status(Path("SCHEMA.DAT")).permissions(), static_cast<fs::perms>(0604));
}

}  // namespace
}  // namespace host
