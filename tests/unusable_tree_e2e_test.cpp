// A tree named by NDS_TREE that cannot be used: the programs say only that a
// connection is required, as without NDS_TREE, and the client says on
// standard error which tree it could not use and why; the tree is untouched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace e2e {
namespace {

struct UnusableCase {
  const char* name;
  std::function<void(Workspace&)> make;  // makes "bad.tree" in the folder
  std::string reason;                    // after "NDS_TREE: $DIR/bad.tree: "
};

void Sql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

const UnusableCase kCases[] = {
    {"Missing", [](Workspace&) {}, "no such tree store"},
    {"Folder", [](Workspace& ws) { std::filesystem::create_directory(ws.Path("bad.tree")); },
     "not a tree store (not a file)"},
    {"TextFile", [](Workspace& ws) { ws.Write("bad.tree", "[Attributes]\r\n[EOF]\r\n"); },
     "not a tree store (not an SQLite database)"},
    {"OtherSqliteFile",
     [](Workspace& ws) { Sql(ws.Path("bad.tree"), "CREATE TABLE notes(text TEXT)"); },
     "not a tree store (an SQLite database of another kind)"},
    {"NoLayoutVersion",
     [](Workspace& ws) {
       ws.CreateTree("bad.tree");
       Sql(ws.Path("bad.tree"), "DELETE FROM meta WHERE key = 'version'");
     },
     "damaged tree store (no layout version)"},
    {"NoSettings",
     [](Workspace& ws) {
       ws.CreateTree("bad.tree");
       Sql(ws.Path("bad.tree"), "DELETE FROM settings");
     },
     "the tree store holds no settings"},
};

class UnusableTreeTest : public testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableTreeTest, ProgramsSayNoConnectionAndTheClientSaysWhy) {
  for (const char* program : {"scharch", "schrest"}) {
    SCOPED_TRACE(program);
    Workspace ws;
    const RunResult without = ws.Run(program, "");
    ws.Remove(std::string(program) == std::string("scharch") ? "SCHARCH.LOG" : "SCHREST.LOG");
    GetParam().make(ws);
    const std::string before = ws.Read("bad.tree");

    const RunResult result = ws.Run(program, "bad.tree");

    ExpectExit(result, kExitFailed);
    EXPECT_EQ(ws.Normalize(result.console), ws.Normalize(without.console));
    EXPECT_EQ(ws.Normalize(result.errors), "NDS_TREE: $DIR/bad.tree: " + GetParam().reason + "\n");
    EXPECT_EQ(ws.Read("bad.tree"), before);
    EXPECT_FALSE(ws.Exists("bad.tree-wal"));
  }
}

INSTANTIATE_TEST_SUITE_P(Trees, UnusableTreeTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// NDS_TREE unset or empty: no connection, and the client says what NDS_TREE names.
TEST(UnsetTreeTest, ProgramsSayNoConnectionAndTheClientSaysWhatNamesTheTree) {
  const struct {
    const char* program;
    const char* console;
  } programs[] = {
      {"scharch",
       "Kestrova NDS Schema Archive\n"
       "Copyright (c) 2026 Kestrova. All rights reserved.\n\n"
       "Logging output to <$DIR/SCHARCH.LOG>\n\n"
       "- Run at TIME ------------------------------------------\n"
       "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n"
       "An NDS connection is required.\n\n"
       "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"
       "<$DIR/SCHEMA.DAT> closed\n"
       "<$DIR/SCHARCH.LOG> closed\n"},
      {"schrest",
       "Kestrova NDS Schema Restore\n"
       "Copyright (c) 2026 Kestrova. All rights reserved.\n\n"
       "Logging output to <$DIR/SCHREST.LOG>\n\n"
       "- Run at TIME ------------------------------------------\n"
       "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n"
       "An NDS connection is required.\n\n"
       "<$DIR/SCHEMA.DAT> closed\n"
       "<$DIR/SCHREST.LOG> closed\n"},
  };
  const struct {
    const char* label;
    std::vector<std::string> env;
    const char* how;
  } settings[] = {{"unset", {}, "not set"}, {"empty", {"NDS_TREE="}, "empty"}};
  for (const auto& setting : settings) {
    for (const auto& p : programs) {
      SCOPED_TRACE(std::string(p.program) + ", NDS_TREE " + setting.label);
      Workspace ws;
      ws.Write("SCHEMA.DAT", "[Attributes]\r\n[Classes]\r\n[EOF]\r\n");

      const RunResult result = ws.Run(p.program, "", RunOptions{setting.env});

      ExpectExit(result, kExitFailed);
      EXPECT_EQ(ws.Normalize(result.console), p.console);
      EXPECT_EQ(result.errors, "NDS_TREE: " + std::string(setting.how) +
                                   "; it names the tree: a tree store's path or an LDAP URL "
                                   "(ldap://, ldaps://, ldapi://)\n");
    }
  }
}

// A tree another program holds locked is waited for, then refused.
TEST(UnusableTreeLockTest, TreeLockedPastTheWaitIsNamed) {
  Workspace ws;
  ws.CreateTree("office.tree");
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(ws.Path("office.tree").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE", nullptr, nullptr,
                         nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(holder);

  const RunResult result = ws.Run("scharch", "office.tree");

  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  ExpectExit(result, kExitFailed);
  EXPECT_THAT(result.console, testing::HasSubstr("An NDS connection is required.\n"));
  EXPECT_EQ(ws.Normalize(result.errors),
            "NDS_TREE: $DIR/office.tree: locked by another program for longer than 5 seconds\n");
}

// A tree the client may not write is refused before anything opens it.
TEST(UnusableTreeReadOnlyTest, ReadOnlyTreeIsNamedAndLeftAlone) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  Workspace ws;
  ws.CreateTree("office.tree");
  ASSERT_EQ(chmod(ws.Path("office.tree").c_str(), 0444), 0);

  const RunResult result = ws.Run("scharch", "office.tree");

  ExpectExit(result, kExitFailed);
  EXPECT_THAT(result.console, testing::HasSubstr("An NDS connection is required.\n"));
  EXPECT_EQ(ws.Normalize(result.errors),
            "NDS_TREE: $DIR/office.tree: read-only; the client writes every change to the tree "
            "store\n");
  EXPECT_FALSE(ws.Exists("office.tree-shm"));
}

}  // namespace
}  // namespace e2e
