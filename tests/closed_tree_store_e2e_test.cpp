// A closed tree store is one file: after a restore the changes are in the
// store file itself, so a copy of that file alone holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/harness.h"

namespace e2e {
namespace {

constexpr char kTree[] = "tree.db";
constexpr char kCopy[] = "copy.db";

TEST(ClosedTreeStoreTest, CopyOfTheStoreFileAloneHoldsTheRestore) {
  Workspace ws;
  ws.CreateTree(kTree, {"base.sch"});
  const std::string base = ws.Ndstree({"show", kTree, "--lines"});
  std::filesystem::copy_file(TreesFile("sample-extensions.sch"), ws.Path("SCHEMA.DAT"));

  ExpectCleanExit(ws.Run("schrest", kTree));

  EXPECT_FALSE(ws.Exists(std::string(kTree) + "-wal"));
  std::filesystem::copy_file(ws.Path(kTree), ws.Path(kCopy));
  const std::string copied = ws.Ndstree({"show", kCopy, "--lines"});
  EXPECT_TRUE(copied != base) << "the copy lacks the restore";
  EXPECT_EQ(copied, ws.Ndstree({"show", kTree, "--lines"}));
}

}  // namespace
}  // namespace e2e
