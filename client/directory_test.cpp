// Which directory a tree's name opens, and what a refused one says.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "client/open_directory.h"
#include "client/store.h"
#include "tests/scratch_folder.h"

namespace nds {
namespace {

namespace fs = std::filesystem;

class DirectoryTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no test builds its paths on an empty folder
  // name.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }
  testing_support::ScratchFolder scratch_{"directory-test"};
  // Bound from scratch_, so it must stay declared after it: members are initialised in declaration
  // order.
  const std::string& dir_ = scratch_.dir();
};

TEST_F(DirectoryTest, TreeStorePathOpensTheStoreWithItsFaultRules) {
  const std::string path = dir_ + "/office.tree";
  std::string error;
  {
    // The block destroys this store before OpenDirectory runs, so the rule found below was read
    // back from the path.
    std::unique_ptr<TreeStore> store = TreeStore::Create(path, &error);
    ASSERT_NE(store, nullptr) << error;
    // occurrence stays 1 and onward false, so the rule matches the first call alone.
    FaultRule rule;
    rule.call = "NWDSAllocBuf";
    rule.status = -601;
    ASSERT_TRUE(store->AddFault(rule)) << store->error();
  }
  std::unique_ptr<Directory> directory = OpenDirectory(path, &error);
  ASSERT_NE(directory, nullptr) << error;
  TreeSettings settings;
  // Changed before the read: where the default server is not empty, the comparison passes only if
  // ReadSettings filled it in.
  settings.server.clear();
  ASSERT_EQ(directory->ReadSettings(&settings), kNdsOk) << directory->error();
  EXPECT_EQ(settings, TreeSettings{});
  // Points into directory and owns nothing, so directory must outlive it.
  StoredFaults* stored = StoredFaultsOf(directory.get());
  ASSERT_NE(stored, nullptr);
  std::vector<FaultRule> rules;
  ASSERT_TRUE(stored->ReadFaults(&rules));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].call, "NWDSAllocBuf");
}

TEST_F(DirectoryTest, RefusedTreesSayWhichAndWhy) {
  fs::create_directory(dir_ + "/folder.tree");
  struct Case {
    std::string tree;
    std::string error;
  };
  const Case cases[] = {
    {dir_ + "/missing.tree", dir_ + "/missing.tree: no such tree store"},
    {dir_ + "/folder.tree", dir_ + "/folder.tree: not a tree store (not a file)"},
#if KESTROVA_LDAP
    {"ldap://127.0.0.1:1", "ldap://127.0.0.1:1: Can't contact LDAP server (-1)"},
    {"ldap://[bad", "ldap://[bad: Bad parameter to an ldap routine"},
#else
    {"LDAP://127.0.0.1:1",
     "LDAP://127.0.0.1:1: this build has no LDAP client; NDS_TREE must name a tree store"},
    {"ldapi://%2Frun%2Fslapd",
     "ldapi://%2Frun%2Fslapd: this build has no LDAP client; NDS_TREE "
     "must name a tree store"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    std::string error;
    EXPECT_EQ(OpenDirectory(c.tree, &error), nullptr);
    EXPECT_EQ(error, c.error);
  }
  // A refused open must not leave a new store behind at the missing path.
  EXPECT_FALSE(fs::exists(dir_ + "/missing.tree"));
}

}  // namespace
}  // namespace nds
