#include "common/paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

struct PathCase {
  std::string programPath;
  PathRules rules;
  std::optional<std::string> runLog;
  std::optional<std::string> dataFile;
};
// Test names and failure messages show the program path of the case.
void PrintTo(const PathCase& c, std::ostream* os) {
  constexpr std::size_t kShown = 40;  // long paths are shown by their two ends
  const std::string& path = c.programPath;
  if (path.size() <= kShown) {
    *os << path;
  } else {
    *os << path.substr(0, kShown / 2) << "..." << path.substr(path.size() - kShown / 2);
  }
}

class PathsTest : public testing::TestWithParam<PathCase> {};

TEST_P(PathsTest, MakesRunLogAndDataFilePaths) {
  const PathCase& c = GetParam();
  EXPECT_EQ(MakeRunLogPath(c.programPath, c.rules), c.runLog);
  EXPECT_EQ(MakeDataFilePath(c.programPath, c.rules), c.dataFile);
}

const std::string kLongDirectory(300, 'd');

INSTANTIATE_TEST_SUITE_P(
    Dos, PathsTest,
    testing::Values(
        PathCase{"C:\\TOOLS\\SCHREST.EXE", PathRules::kDos, "C:\\TOOLS\\SCHREST.LOG",
                 "C:\\TOOLS\\SCHEMA.DAT"},
        // The first '.' of the whole path counts, even in a directory name.
        PathCase{"C:\\NW.41\\SCHREST.EXE", PathRules::kDos, "C:\\NW.LOG", "C:\\NW.41\\SCHEMA.DAT"},
        // The whole run-log path is upper-cased; the data-file path is not.
        PathCase{"c:\\tools\\schrest.exe", PathRules::kDos, "C:\\TOOLS\\SCHREST.LOG",
                 "c:\\tools\\SCHEMA.DAT"},
        PathCase{"A:SCHREST.EXE", PathRules::kDos, "A:SCHREST.LOG", "A:SCHEMA.DAT"},
        // Only a to z change case; other bytes stay.
        PathCase{"c:\\\xe4x_1\\sch-r\xe9st.exe", PathRules::kDos, "C:\\\xe4X_1\\SCH-R\xe9ST.LOG",
                 "c:\\\xe4x_1\\SCHEMA.DAT"},
        PathCase{"C:\\TOOLS\\SCHREST", PathRules::kDos, std::nullopt, "C:\\TOOLS\\SCHEMA.DAT"},
        PathCase{"SCHREST.EXE", PathRules::kDos, "SCHREST.LOG", std::nullopt},
        // '/' is no separator under DOS rules.
        PathCase{"tools/schrest.exe", PathRules::kDos, "TOOLS/SCHREST.LOG", std::nullopt}));

INSTANTIATE_TEST_SUITE_P(
    Posix, PathsTest,
    testing::Values(
        // A '.' in a directory name is no extension.
        PathCase{"/opt/x.1/bin/schrest", PathRules::kPosix, "/opt/x.1/bin/SCHREST.LOG",
                 "/opt/x.1/bin/SCHEMA.DAT"},
        PathCase{"/opt/bin/schrest.v2.bin", PathRules::kPosix, "/opt/bin/SCHREST.LOG",
                 "/opt/bin/SCHEMA.DAT"},
        // Only the file name is upper-cased.
        PathCase{"/Home/tools/scharch", PathRules::kPosix, "/Home/tools/SCHARCH.LOG",
                 "/Home/tools/SCHEMA.DAT"},
        PathCase{"/srv/SchArch", PathRules::kPosix, "/srv/SCHARCH.LOG", "/srv/SCHEMA.DAT"},
        PathCase{"/scharch", PathRules::kPosix, "/SCHARCH.LOG", "/SCHEMA.DAT"},
        PathCase{"/opt/.hidden", PathRules::kPosix, "/opt/.LOG", "/opt/SCHEMA.DAT"},
        // Backslashes and colons are ordinary bytes under POSIX rules.
        PathCase{"/a:b/c\\d", PathRules::kPosix, "/a:b/C\\D.LOG", "/a:b/SCHEMA.DAT"},
        PathCase{"scharch", PathRules::kPosix, "SCHARCH.LOG", std::nullopt},
        // Paths of any length are held whole.
        PathCase{"/" + kLongDirectory + "/scharch", PathRules::kPosix,
                 "/" + kLongDirectory + "/SCHARCH.LOG", "/" + kLongDirectory + "/SCHEMA.DAT"}));

// The same files in a folder of the user's: named as beside the program.
struct FolderCase {
  std::string folder;
  std::string programPath;
  PathRules rules;
  std::optional<std::string> runLog;
  std::string dataFile;
};
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.folder << " " << c.programPath; }

class PathsInFolderTest : public testing::TestWithParam<FolderCase> {};

TEST_P(PathsInFolderTest, NamesTheFilesAsBesideTheProgram) {
  const FolderCase& c = GetParam();
  EXPECT_EQ(MakeRunLogPathIn(c.folder, c.programPath, c.rules), c.runLog);
  EXPECT_EQ(MakeDataFilePathIn(c.folder, c.rules), c.dataFile);
}

INSTANTIATE_TEST_SUITE_P(
    Posix, PathsInFolderTest,
    testing::Values(
        FolderCase{"/var/backups/ldap1", "/usr/local/bin/scharch", PathRules::kPosix,
                   "/var/backups/ldap1/SCHARCH.LOG", "/var/backups/ldap1/SCHEMA.DAT"},
        // A separator at the folder's end is not doubled; the folder keeps its case.
        FolderCase{"/Var/Backups/", "/usr/bin/schrest", PathRules::kPosix,
                   "/Var/Backups/SCHREST.LOG", "/Var/Backups/SCHEMA.DAT"},
        FolderCase{"/", "/opt/bin/schrest.v2.bin", PathRules::kPosix, "/SCHREST.LOG",
                   "/SCHEMA.DAT"},
        // A relative folder stays relative, as the user gave it.
        FolderCase{"archives/east", "/opt/x.1/bin/scharch", PathRules::kPosix,
                   "archives/east/SCHARCH.LOG", "archives/east/SCHEMA.DAT"},
        FolderCase{"a.b", "scharch", PathRules::kPosix, "a.b/SCHARCH.LOG", "a.b/SCHEMA.DAT"},
        FolderCase{"", "/opt/bin/scharch", PathRules::kPosix, "SCHARCH.LOG", "SCHEMA.DAT"},
        FolderCase{"/" + kLongDirectory, "/bin/scharch", PathRules::kPosix,
                   "/" + kLongDirectory + "/SCHARCH.LOG", "/" + kLongDirectory + "/SCHEMA.DAT"}));

INSTANTIATE_TEST_SUITE_P(
    Dos, PathsInFolderTest,
    testing::Values(FolderCase{"D:\\BACKUP", "C:\\TOOLS\\SCHREST.EXE", PathRules::kDos,
                               "D:\\BACKUP\\SCHREST.LOG", "D:\\BACKUP\\SCHEMA.DAT"},
                    // The program's directory no longer cuts the name at its '.'.
                    FolderCase{"D:\\BACKUP\\", "C:\\NW.41\\SCHREST.EXE", PathRules::kDos,
                               "D:\\BACKUP\\SCHREST.LOG", "D:\\BACKUP\\SCHEMA.DAT"},
                    FolderCase{"D:", "c:\\tools\\schrest.exe", PathRules::kDos, "D:SCHREST.LOG",
                               "D:SCHEMA.DAT"},
                    FolderCase{"d:\\backup", "A:SCHARCH.EXE", PathRules::kDos,
                               "d:\\backup\\SCHARCH.LOG", "d:\\backup\\SCHEMA.DAT"},
                    FolderCase{"D:\\BACKUP", "C:\\TOOLS\\SCHREST", PathRules::kDos, std::nullopt,
                               "D:\\BACKUP\\SCHEMA.DAT"}));

}  // namespace
