/*
 * Runs the file layer against a real Windows folder and compares both the errno values it returns
 * and the bytes left on disk. Each file test has its own fixture, so files made through Write and
 * checked through Read are not shared between tests. Where a test counts directory entries it
 * expects one, so a leftover temporary or probe file fails it. The last test needs no folder and
 * checks the program's own path.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/files.h"
#include "host/process.h"
#include "tests/scratch_folder.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The Win32 side where it differs from POSIX: devices by name, a move that
// must replace, the read-only attribute, file indexes and CR LF lines.
class Win32FilesTest : public testing::Test {
 protected:
  // With an empty dir(), Path("one") would be "\one", at the root of the current drive. A fatal
  // failure here keeps the test body from running.
  void SetUp() override { ASSERT_FALSE(scratch_.dir().empty()); }
  std::string Path(const std::string& name) const { return scratch_.dir() + "\\" + name; }
  // Binary mode keeps CR LF as given; text mode would write "\r\n" as "\r\r\n". The temporary
  // stream closes at the end of the statement, so the file is complete before the next call.
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  testing_support::ScratchFolder scratch_{"kestrova-win32"};
};

TEST_F(Win32FilesTest, DevicesAndFoldersAreRefusedBeforeAnyRead) {
  fs::create_directory(Path("folder"));
  // The device NUL is in every folder.
  for (const std::string& device : {std::string("NUL"), Path("NUL"), Path("nul.txt")}) {
    SCOPED_TRACE(device);
    FileKind kind = FileKind::kMissing;
    // Reset in each round, so that an EINVAL left by the round before cannot pass for this one's.
    errno = 0;
    EXPECT_EQ(OpenForReading(device, &kind), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(kind, FileKind::kCharacterDevice);
    AppendFile append;
    EXPECT_EQ(append.Open(device), EINVAL);
  }
  FileKind kind = FileKind::kMissing;
  errno = 0;
  EXPECT_EQ(OpenForReading(Path("folder"), &kind), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(kind, FileKind::kFolder);
  AppendFile append;
  EXPECT_EQ(append.Open(Path("folder")), EISDIR);
  EXPECT_EQ(OpenForReading(Path("absent"), &kind), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(Win32FilesTest, AppendsGoToTheEndWithCrLf) {
  EXPECT_EQ(kLineEnd, "\r\n");
  Write("RUN.LOG", "earlier\r\n");
  AppendFile first;
  AppendFile second;
  ASSERT_EQ(first.Open(Path("RUN.LOG")), 0);
  ASSERT_EQ(second.Open(Path("RUN.LOG")), 0);
  EXPECT_TRUE(first.Append("one", kLineEnd));
  EXPECT_TRUE(second.Append("two", kLineEnd));
  // Both files were opened at length 9. After "one" the first handle stands at 14, where "two" now
  // begins, so "three" lands behind it only if each append looks for the current end.
  EXPECT_TRUE(first.Append("three"));
  EXPECT_TRUE(first.Close());
  EXPECT_TRUE(second.Close());
  EXPECT_EQ(Read("RUN.LOG"), "earlier\r\none\r\ntwo\r\nthree");
}

// A rename onto an existing file fails on Windows: the commit must replace it.
TEST_F(Win32FilesTest, ReplacementTakesTheTargetsPlaceWhole) {
  Write("SCHEMA.DAT", "earlier\r\n");
  ReplacementFile replacement;
  ASSERT_EQ(replacement.Create(Path("SCHEMA.DAT")), 0);
  std::fputs("new archive\r\n", replacement.file());
  // Empties the stdio buffer, so the next check shows that text already written out still does not
  // reach the target before Commit.
  std::fflush(replacement.file());
  EXPECT_EQ(Read("SCHEMA.DAT"), "earlier\r\n");
  EXPECT_EQ(replacement.Commit(), 0);
  EXPECT_EQ(Read("SCHEMA.DAT"), "new archive\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.dir()), fs::directory_iterator()), 1);

  ReplacementFile discarded;
  ASSERT_EQ(discarded.Create(Path("SCHEMA.DAT")), 0);
  std::fputs("cut", discarded.file());
  discarded.Discard();
  EXPECT_EQ(Read("SCHEMA.DAT"), "new archive\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.dir()), fs::directory_iterator()), 1);
}

TEST_F(Win32FilesTest, AReadOnlyTargetIsRefused) {
  Write("SCHEMA.DAT", "earlier\r\n");
  const std::wstring wide = fs::path(Path("SCHEMA.DAT")).wstring();
  ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
  ReplacementFile replacement;
  EXPECT_EQ(replacement.Create(Path("SCHEMA.DAT")), EACCES);
  EXPECT_EQ(WriteAccess(Path("SCHEMA.DAT")), EACCES);
  // Only the attribute changes between the two WriteAccess calls, so it alone accounts for EACCES
  // turning into 0.
  SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(WriteAccess(Path("SCHEMA.DAT")), 0);
}

// st_ino is always 0 under MinGW: two files must still differ.
TEST_F(Win32FilesTest, SameFileUsesTheFileIndex) {
  Write("one", "1");
  Write("two", "1");
  EXPECT_TRUE(SameFile(Path("one"), Path("one")));
  // Another spelling of the same file, by slash, dot step and case, which comparing the path
  // strings would miss.
  EXPECT_TRUE(SameFile(Path("one"), scratch_.dir() + "/./ONE"));
  EXPECT_FALSE(SameFile(Path("one"), Path("two")));
  // A missing file has no index to compare, so even equal paths are not the same file.
  EXPECT_FALSE(SameFile(Path("absent"), Path("absent")));
}

TEST_F(Win32FilesTest, WritableFolderIsProbedByAFile) {
  Write("file", "1");
  EXPECT_EQ(CheckWritableFolder(scratch_.dir()), 0);
  EXPECT_EQ(CheckWritableFolder(Path("file")), ENOTDIR);
  EXPECT_EQ(CheckWritableFolder(Path("absent")), ENOENT);
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch_.dir()), fs::directory_iterator()), 1);
}

TEST(Win32ProcessTest, ProgramPathIsTheExecutable) {
  const std::optional<std::string> path = ProgramPath();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->ends_with("host_tests.exe")) << *path;
  EXPECT_EQ(path->find('/'), std::string::npos) << *path;
}

}  // namespace
}  // namespace host
