// NDS_ARCHIVE_DIR end to end: the programs of an installed copy, in a folder
// they may not write, keep SCHEMA.DAT and their run logs in the folder it
// names, byte for byte as copies beside their files would; a folder that is
// missing or cannot take files is a failure that touches nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kSource[] = "source.tree";
constexpr char kEarlierArchive[] =
    "[Attributes]\r\nEarlier Code,2,3,1,32,0,\r\n[Classes]\r\n[EOF]\r\n";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Installs the programs with `cmake --install` into prefix; "" or what went wrong.
std::string Install(const std::string& prefix) {
  std::string output;
  const int status = nds::ldap::RunProgram(
      {KESTROVA_CMAKE, "--install", KESTROVA_BUILD_DIR, "--prefix", prefix}, {}, &output);
  return status == 0 ? "" : "cmake --install exited " + std::to_string(status) + ":\n" + output;
}

// The installed copy's folder may be made read-only for the length of a test.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string path) : path_(std::move(path)) {
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
  }
  ~ReadOnlyFolder() { fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add); }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  std::string path_;
};

// An archive and a restore from the copies beside their files, then the same
// from the installed copy with NDS_ARCHIVE_DIR: the same console and run-log
// lines but for the folder, the same archive, the same restored tree. Every
// run is an unprivileged user's where there is one, so that the read-only
// program folder binds also when the tests run as root.
TEST(ArchiveFolderTest, InstalledCopyKeepsItsFilesInTheFolderAsBesideTheProgram) {
  Workspace ws;
  ws.RunUnprivileged();
  ws.CreateTree(kSource, {"base.sch", "sample-extensions.sch"});
  ws.CreateTree("beside.tree");
  ws.CreateTree("installed.tree");
  ASSERT_EQ(Install(ws.Path("prefix")), "");
  ASSERT_EQ(NamesIn(ws.Path("prefix/bin")),
            (std::vector<std::string>{"ndstree", "scharch", "schdiff", "schprep", "schrest"}));
  fs::create_directory(ws.Path("archives"));
  const ReadOnlyFolder readOnly(ws.Path("prefix/bin"));
  const RunOptions inFolder{{"NDS_ARCHIVE_DIR=" + ws.Path("archives")}};

  const RunResult archiveBeside = ws.Run("scharch", kSource);
  const RunResult restoreBeside = ws.Run("schrest", "beside.tree");
  const RunResult archived = ws.Run("prefix/bin/scharch", kSource, inFolder);
  const RunResult restored = ws.Run("prefix/bin/schrest", "installed.tree", inFolder);

  for (const RunResult* run : {&archiveBeside, &restoreBeside, &archived, &restored}) {
    ExpectCleanExit(*run);
  }
  // The installed copy's lines name the folder where the others name their own.
  const auto inWorkspace = [&ws](const std::string& text) {
    return Replaced(ws.Normalize(text), "$DIR/archives/", "$DIR/");
  };
  EXPECT_EQ(inWorkspace(archived.console), ws.Normalize(archiveBeside.console));
  EXPECT_EQ(inWorkspace(restored.console), ws.Normalize(restoreBeside.console));
  EXPECT_THAT(ws.Normalize(archived.console),
              testing::HasSubstr("Logging output to <$DIR/archives/SCHARCH.LOG>\n"));
  EXPECT_EQ(inWorkspace(ws.Read("archives/SCHARCH.LOG")), ws.Normalize(ws.Read("SCHARCH.LOG")));
  EXPECT_EQ(inWorkspace(ws.Read("archives/SCHREST.LOG")), ws.Normalize(ws.Read("SCHREST.LOG")));
  EXPECT_EQ(ws.Read("archives/SCHEMA.DAT"), ws.Read("SCHEMA.DAT"));
  EXPECT_TRUE(ws.Read("SCHEMA.DAT").starts_with("[Attributes]\r\n"));
  EXPECT_EQ(NamesIn(ws.Path("archives")),
            (std::vector<std::string>{"SCHARCH.LOG", "SCHEMA.DAT", "SCHREST.LOG"}));
  EXPECT_EQ(NamesIn(ws.Path("prefix/bin")),
            (std::vector<std::string>{"ndstree", "scharch", "schdiff", "schprep", "schrest"}));
  EXPECT_EQ(ws.Ndstree({"show", "installed.tree", "--lines"}),
            ws.Ndstree({"show", "beside.tree", "--lines"}));
}

// Set to nothing, NDS_ARCHIVE_DIR names no folder: the files lie beside the program.
TEST(ArchiveFolderTest, EmptySettingKeepsTheFilesBesideTheProgram) {
  Workspace ws;
  ws.CreateTree(kSource);
  const RunResult run = ws.Run("scharch", kSource, RunOptions{{"NDS_ARCHIVE_DIR="}});
  ExpectCleanExit(run);
  EXPECT_THAT(ws.Normalize(run.console),
              testing::HasSubstr("Logging output to <$DIR/SCHARCH.LOG>\n"));
  EXPECT_TRUE(ws.Read("SCHEMA.DAT").starts_with("[Attributes]\r\n"));
}

// A folder that is missing, not a folder, or closed to this user: one line,
// on the console (the run log has nowhere to go), exit status 1, no tree
// reached, and no file written anywhere.
struct RefusedFolderCase {
  std::string label;
  std::string program;
  std::string folder;  // in the workspace
  void (*make)(Workspace&);
  int error;
  // Run as an unprivileged user when this process is root, whom no folder's
  // mode binds.
  bool unprivileged;
};
void PrintTo(const RefusedFolderCase& c, std::ostream* os) { *os << c.label; }

class RefusedFolderTest : public testing::TestWithParam<RefusedFolderCase> {};

TEST_P(RefusedFolderTest, FailsBeforeAnyFileOrTheTree) {
  const RefusedFolderCase& c = GetParam();
  Workspace ws;
  if (c.unprivileged && !ws.RunUnprivileged()) {
    GTEST_SKIP() << "root may write in any folder, and there is no unprivileged user to run as";
  }
  ws.CreateTree(kSource);
  ws.Write("SCHEMA.DAT", kEarlierArchive);
  if (c.make != nullptr) c.make(ws);
  const std::vector<std::string> before = NamesIn(ws.dir());

  const RunResult run =
      ws.Run(c.program, kSource, RunOptions{{"NDS_ARCHIVE_DIR=" + ws.Path(c.folder)}});

  ExpectExit(run, kExitFailed);
  const std::string log = c.program == "scharch" ? "SCHARCH.LOG" : "SCHREST.LOG";
  EXPECT_EQ(ws.Normalize(run.console),
            std::string(c.program == "scharch" ? "Kestrova NDS Schema Archive\n"
                                               : "Kestrova NDS Schema Restore\n") +
                "Copyright (c) 2026 Kestrova. All rights reserved.\n\n"
                "Logging output to <$DIR/" +
                c.folder + "/" + log + ">\n\nUnable to use folder <$DIR/" + c.folder +
                "> of NDS_ARCHIVE_DIR; errno = <" + std::to_string(c.error) + ">\n\n");
  EXPECT_EQ(ws.TakeTrace(),
            "NWFreeUnicodeTables -> 0\n"
            "exit buffers=0 iterations=0 contexts=0 tables=0\n");
  EXPECT_EQ(NamesIn(ws.dir()), before);
  EXPECT_EQ(ws.Read("SCHEMA.DAT"), kEarlierArchive);
}

void MakeFile(Workspace& ws) { ws.Write("plain", "not a folder\n"); }
void MakeClosedFolder(Workspace& ws) {
  fs::create_directory(ws.Path("closed"));
  fs::permissions(ws.Path("closed"), fs::perms::owner_read | fs::perms::owner_exec);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RefusedFolderTest,
    testing::Values(
        RefusedFolderCase{"ArchiveMissing", "scharch", "missing", nullptr, ENOENT, false},
        RefusedFolderCase{"RestoreMissing", "schrest", "missing", nullptr, ENOENT, false},
        RefusedFolderCase{"ArchiveNotAFolder", "scharch", "plain", MakeFile, ENOTDIR, false},
        RefusedFolderCase{"ArchiveClosed", "scharch", "closed", MakeClosedFolder, EACCES, true},
        RefusedFolderCase{"RestoreClosed", "schrest", "closed", MakeClosedFolder, EACCES, true}),
    [](const testing::TestParamInfo<RefusedFolderCase>& info) { return info.param.label; });

// The usage text names the files where the setting puts them.
TEST(ArchiveFolderTest, UsageTextNamesTheFolder) {
  Workspace ws;
  const RunResult help =
      ws.RunWithArgs("scharch", {"--help"}, "", RunOptions{{"NDS_ARCHIVE_DIR=/srv/archives"}});
  ExpectCleanExit(help);
  EXPECT_THAT(help.console, testing::HasSubstr(
                                "scharch takes no arguments and asks nothing. Its files lie in the "
                                "folder NDS_ARCHIVE_DIR names:\n"
                                "  /srv/archives/SCHEMA.DAT\n"
                                "  /srv/archives/SCHARCH.LOG (the run log; every run appends its "
                                "lines)\n"));
}

}  // namespace
}  // namespace e2e
