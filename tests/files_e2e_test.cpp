// The programs' files end to end: SCHEMA.DAT and the run log must be regular
// files, opened without blocking; scharch replaces SCHEMA.DAT only
// with a whole archive, through its symbolic links, and never replaces the
// tree store it reads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kTree[] = "files.tree";
constexpr char kCleanExit[] = "exit buffers=0 iterations=0 contexts=0 tables=0\n";
constexpr char kHeader[] = "- Run at TIME ------------------------------------------\n";
const std::string kEarlierArchive =
    DatText("[Attributes]\nEarlier Code,2,3,1,32,0,\n[Classes]\n[EOF]\n");
constexpr char kEmptySchema[] = "[Attributes]\n[Classes]\n[EOF]\n";

struct Program {
  std::string name;
  std::string title;
  std::string log;
};
const Program kArchive{"scharch", "Kestrova NDS Schema Archive", "SCHARCH.LOG"};
const Program kRestore{"schrest", "Kestrova NDS Schema Restore", "SCHREST.LOG"};

std::string Banner(const Program& program) {
  return program.title + "\nCopyright (c) 2026 Kestrova. All rights reserved.\n\n" +
         "Logging output to <$DIR/" + program.log + ">\n\n";
}

std::string UnableToOpen(const std::string& name, int error) {
  return "Unable to open <$DIR/" + name + ">; errno = <" + std::to_string(error) + ">\n";
}

void MakeFifo(Workspace& ws, const std::string& name) {
  ASSERT_EQ(mkfifo(ws.Path(name).c_str(), 0600), 0) << std::strerror(errno);
}

void LinkTo(Workspace& ws, const std::string& name, const std::string& target) {
  std::error_code error;
  fs::create_symlink(target, ws.Path(name), error);
  ASSERT_FALSE(error) << error.message();
}

// ---------------------------------------------------------------------------
// Files that are not regular files: refused at the open with an error number,
// the run goes on as after any open failure, and the file stays what it was.

struct RefusalCase {
  std::string label;
  Program program;
  std::string file;                      // SCHEMA.DAT or the program's run log
  std::function<void(Workspace&)> make;  // puts the odd file in place
  int error;
  std::function<bool(Workspace&)> still;  // the odd file is still there, unchanged
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.label; }

class RefusedFileTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedFileTest, OpenFailsWithItsErrorNumberAndNothingRuns) {
  const RefusalCase& c = GetParam();
  Workspace ws;
  ws.CreateTree(kTree);
  const std::string show = ws.Ndstree({"show", kTree});
  c.make(ws);

  const RunResult result = ws.Run(c.program.name, kTree);

  ExpectExit(result, kExitFailed);
  const std::string refused = UnableToOpen(c.file, c.error);
  if (c.file == "SCHEMA.DAT") {
    EXPECT_EQ(ws.Normalize(result.console),
              Banner(c.program) + kHeader + refused + "\n<$DIR/" + c.program.log + "> closed\n");
    EXPECT_EQ(ws.Normalize(ws.Read(c.program.log)), kHeader + refused);
  } else {
    EXPECT_EQ(ws.Normalize(result.console), Banner(c.program) + refused + "\n");
  }
  EXPECT_EQ(ws.TakeTrace(), std::string("NWFreeUnicodeTables -> 0\n") + kCleanExit);
  EXPECT_TRUE(c.still(ws)) << c.file << " was changed";
  EXPECT_EQ(ws.NamesStartingWith("SCHEMA.DAT."), std::vector<std::string>{});
  EXPECT_EQ(ws.Ndstree({"show", kTree}), show);
}

bool IsFifo(Workspace& ws, const std::string& name) {
  return fs::is_fifo(fs::symlink_status(ws.Path(name)));
}

bool LinksTo(Workspace& ws, const std::string& name, const std::string& target) {
  std::error_code error;
  return fs::is_symlink(fs::symlink_status(ws.Path(name))) &&
         fs::read_symlink(ws.Path(name), error) == target;
}

std::vector<RefusalCase> RefusalCases() {
  const auto fifo = [](const std::string& name) {
    return [name](Workspace& ws) { MakeFifo(ws, name); };
  };
  const auto link = [](const std::string& name, const std::string& target) {
    return [name, target](Workspace& ws) { LinkTo(ws, name, target); };
  };
  const auto isFifo = [](const std::string& name) {
    return [name](Workspace& ws) { return IsFifo(ws, name); };
  };
  const auto linksTo = [](const std::string& name, const std::string& target) {
    return [name, target](Workspace& ws) { return LinksTo(ws, name, target); };
  };
  const auto folder = [](Workspace& ws) { fs::create_directory(ws.Path("SCHEMA.DAT")); };
  const auto isFolder = [](Workspace& ws) {
    return fs::is_directory(ws.Path("SCHEMA.DAT")) && fs::is_empty(ws.Path("SCHEMA.DAT"));
  };
  return {
      // A FIFO would hold the open until a writer or reader came.
      {"ArchiveToFifo", kArchive, "SCHEMA.DAT", fifo("SCHEMA.DAT"), EINVAL, isFifo("SCHEMA.DAT")},
      {"RestoreFromFifo", kRestore, "SCHEMA.DAT", fifo("SCHEMA.DAT"), EINVAL, isFifo("SCHEMA.DAT")},
      // /dev/zero would be read for ever.
      {"ArchiveToDevZero", kArchive, "SCHEMA.DAT", link("SCHEMA.DAT", "/dev/zero"), EINVAL,
       linksTo("SCHEMA.DAT", "/dev/zero")},
      {"RestoreFromDevZero", kRestore, "SCHEMA.DAT", link("SCHEMA.DAT", "/dev/zero"), EINVAL,
       linksTo("SCHEMA.DAT", "/dev/zero")},
      {"ArchiveToFolder", kArchive, "SCHEMA.DAT", folder, EISDIR, isFolder},
      {"ArchiveLogToFifo", kArchive, "SCHARCH.LOG", fifo("SCHARCH.LOG"), EINVAL,
       isFifo("SCHARCH.LOG")},
      {"RestoreLogToFifo", kRestore, "SCHREST.LOG", fifo("SCHREST.LOG"), EINVAL,
       isFifo("SCHREST.LOG")},
      {"RestoreLogToDevNull", kRestore, "SCHREST.LOG", link("SCHREST.LOG", "/dev/null"), EINVAL,
       linksTo("SCHREST.LOG", "/dev/null")},
  };
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFileTest, testing::ValuesIn(RefusalCases()),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                           return info.param.label;
                         });

// ---------------------------------------------------------------------------
// NDS_TREE naming SCHEMA.DAT itself, directly or through a link: scharch
// refuses to open SCHEMA.DAT (the tree store is busy being read), so the
// tree store is neither emptied nor replaced by its own archive.

class TreeStoreAsArchiveTest : public testing::TestWithParam<const char*> {};

TEST_P(TreeStoreAsArchiveTest, ArchiveRefusesToReplaceTheTreeStore) {
  Workspace ws;
  ws.CreateTree("SCHEMA.DAT");
  const std::string show = ws.Ndstree({"show", "SCHEMA.DAT"});
  if (std::string(GetParam()) != "SCHEMA.DAT") LinkTo(ws, GetParam(), "SCHEMA.DAT");

  const RunResult result = ws.Run("scharch", GetParam());

  ExpectExit(result, kExitFailed);
  const std::string refused = UnableToOpen("SCHEMA.DAT", EBUSY);
  EXPECT_EQ(ws.Normalize(result.console),
            Banner(kArchive) + kHeader + refused + "\n<$DIR/SCHARCH.LOG> closed\n");
  EXPECT_EQ(ws.Normalize(ws.Read("SCHARCH.LOG")), kHeader + refused);
  EXPECT_EQ(ws.TakeTrace(), std::string("NWFreeUnicodeTables -> 0\n") + kCleanExit);
  EXPECT_EQ(ws.Ndstree({"show", "SCHEMA.DAT"}), show);
  EXPECT_EQ(ws.NamesStartingWith("SCHEMA.DAT."), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Trees, TreeStoreAsArchiveTest, testing::Values("SCHEMA.DAT", "tree.link"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.index == 0 ? "Directly" : "ThroughALink");
                         });

// ---------------------------------------------------------------------------
// A SCHEMA.DAT that is a symbolic link keeps pointing where it did; the file
// it leads to gets the new archive, or is left as it was by a failed run.

struct LinkCase {
  std::string label;
  std::vector<std::pair<std::string, std::string>> links;  // name, link text; made in order
  std::string target;                                      // the file the links lead to
  bool targetExists;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.label; }

class LinkedArchiveTest : public testing::TestWithParam<LinkCase> {
 protected:
  void SetUp() override {
    fs::create_directory(ws_.Path("store"));
    if (GetParam().targetExists) ws_.Write(GetParam().target, kEarlierArchive);
    for (const auto& [name, text] : GetParam().links) LinkTo(ws_, name, text);
  }

  void ExpectLinksAsTheyWere() {
    for (const auto& [name, text] : GetParam().links) {
      EXPECT_TRUE(LinksTo(ws_, name, text)) << name;
    }
    EXPECT_EQ(ws_.NamesStartingWith("SCHEMA.DAT."), std::vector<std::string>{});
    std::vector<std::string> inStore;
    for (const auto& entry : fs::directory_iterator(ws_.Path("store"))) {
      inStore.push_back(entry.path().filename().string());
    }
    for (const std::string& name : inStore) {
      EXPECT_EQ(name.find(".dat."), std::string::npos) << "left in store/: " << name;
    }
  }

  Workspace ws_;
};

TEST_P(LinkedArchiveTest, CleanRunReplacesTheFileTheLinkLeadsTo) {
  ws_.CreateTreeFromText(kTree, kEmptySchema);
  ExpectCleanExit(ws_.Run("scharch", kTree));
  EXPECT_EQ(ws_.Read(GetParam().target), DatText(kEmptySchema));
  ExpectLinksAsTheyWere();
}

TEST_P(LinkedArchiveTest, FailedRunLeavesTheFileTheLinkLeadsTo) {
  const RunResult result = ws_.Run("scharch", "");  // no directory connection
  ExpectExit(result, kExitFailed);
  EXPECT_THAT(
      ws_.Normalize(result.console),
      testing::HasSubstr("\n<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"));
  EXPECT_EQ(ws_.Exists(GetParam().target), GetParam().targetExists);
  if (GetParam().targetExists) {
    EXPECT_EQ(ws_.Read(GetParam().target), kEarlierArchive);
  }
  ExpectLinksAsTheyWere();
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedArchiveTest,
    testing::Values(
        LinkCase{"Relative", {{"SCHEMA.DAT", "store/kept.dat"}}, "store/kept.dat", true},
        LinkCase{"ChainOfTwo",
                 {{"store/inner.lnk", "kept.dat"}, {"SCHEMA.DAT", "store/inner.lnk"}},
                 "store/kept.dat",
                 true},
        LinkCase{"Dangling", {{"SCHEMA.DAT", "store/new.dat"}}, "store/new.dat", false}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.label; });

// The new archive takes the permissions of the file it replaces.
TEST(ReplacedArchiveTest, KeepsThePermissionsOfTheFileItReplaces) {
  Workspace ws;
  ws.CreateTreeFromText(kTree, kEmptySchema);
  ws.Write("SCHEMA.DAT", kEarlierArchive);
  fs::permissions(ws.Path("SCHEMA.DAT"), static_cast<fs::perms>(0640));

  ExpectCleanExit(ws.Run("scharch", kTree));

  EXPECT_EQ(ws.Read("SCHEMA.DAT"), DatText(kEmptySchema));
  EXPECT_EQ(fs::status(ws.Path("SCHEMA.DAT")).permissions(), static_cast<fs::perms>(0640));
}

}  // namespace
}  // namespace e2e
