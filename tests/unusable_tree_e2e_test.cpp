// A tree named by NDS_TREE that cannot be used: the programs say that a
// connection is required, and on the next line, on the console and in the run
// log, which tree the client could not use and why; the tree is untouched.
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

// Runs program against tree and checks the whole console and run log, the
// reason after the failure line, and nothing on standard error.
void ExpectNoConnection(Workspace& ws, const std::string& program, const std::string& tree,
                        const std::string& reason, const RunOptions& options = {}) {
  const RunResult result = ws.Run(program, tree, options);
  const StoppedRunText expected = NoConnectionRun(program, reason);
  ExpectExit(result, kExitFailed);
  EXPECT_EQ(ws.Normalize(result.console), expected.console);
  EXPECT_EQ(ws.Normalize(ws.Read(program == "scharch" ? "SCHARCH.LOG" : "SCHREST.LOG")),
            expected.runLog);
  EXPECT_EQ(result.errors, "");
}

// Runs scharch and schrest against trees that the client must refuse, and checks exit, console and
// standard error. The parameterised test takes its damage from the table: a row's function
// prepares the tree, and its reason completes the expected error line. A baseline run without a
// tree gives the console that the refused run must match. The remaining tests cover an unset or
// empty NDS_TREE, a tree locked from this process, and a read-only file. Each run gets a Workspace
// of its own, except that the baseline shares one with the run compared to it.
struct UnusableCase {
  const char* name;
  std::function<void(Workspace&)> make;  // makes "bad.tree" in the folder
  std::string reason;                    // after "NDS_TREE: $DIR/bad.tree: "
};

// Returns void because the ASSERT_ macros need it; a failure leaves only this helper, not the
// calling test. sqlite3_open creates an absent file, which is how the OtherSqliteFile row gets its
// database.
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
       // A complete store is made first and then loses one row, so the file is still an SQLite
       // database with the store's tables, and the refusal has to come from the missing row.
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

TEST_P(UnusableTreeTest, ProgramsSayNoConnectionAndWhyInTheirLines) {
  for (const char* program : {"scharch", "schrest"}) {
    SCOPED_TRACE(program);
    Workspace ws;
    ws.Write("SCHEMA.DAT", "[Attributes]\r\n[Classes]\r\n[EOF]\r\n");
    GetParam().make(ws);
    const std::string before = ws.Read("bad.tree");

    ExpectNoConnection(ws, program, "bad.tree", "NDS_TREE: $DIR/bad.tree: " + GetParam().reason);

    EXPECT_EQ(ws.Read("bad.tree"), before);
    EXPECT_FALSE(ws.Exists("bad.tree-wal"));
  }
}

// The row's name becomes the test's suffix, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Trees, UnusableTreeTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// NDS_TREE unset or empty: no connection, and the reason says what NDS_TREE names.
TEST(UnsetTreeTest, ProgramsSayNoConnectionAndWhatNamesTheTree) {
  const struct {
    const char* label;
    std::vector<std::string> env;
    const char* how;
  } settings[] = {{"unset", {}, "not set"}, {"empty", {"NDS_TREE="}, "empty"}};
  for (const auto& setting : settings) {
    for (const char* program : {"scharch", "schrest"}) {
      SCOPED_TRACE(std::string(program) + ", NDS_TREE " + setting.label);
      Workspace ws;
      ws.Write("SCHEMA.DAT", "[Attributes]\r\n[Classes]\r\n[EOF]\r\n");

      ExpectNoConnection(ws, program, "",
                         "NDS_TREE: " + std::string(setting.how) +
                             "; it names the tree: a tree store's path or an LDAP URL (ldap://, "
                             "ldaps://, ldapi://)",
                         RunOptions{setting.env});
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
  EXPECT_EQ(ws.Normalize(result.console),
            NoConnectionRun("scharch",
                            "NDS_TREE: $DIR/office.tree: locked by another program "
                            "for longer than 5 seconds")
                .console);
  EXPECT_EQ(result.errors, "");
}

// A tree the client may not write is refused before anything opens it.
TEST(UnusableTreeReadOnlyTest, ReadOnlyTreeIsNamedAndLeftAlone) {
  Workspace ws;
  if (!ws.RunUnprivileged()) {
    GTEST_SKIP() << "root may write a read-only file, and there is no unprivileged user to run as";
  }
  ws.CreateTree("office.tree");
  ASSERT_EQ(chmod(ws.Path("office.tree").c_str(), 0444), 0);

  ExpectNoConnection(ws, "scharch", "office.tree",
                     "NDS_TREE: $DIR/office.tree: read-only; the client writes every change to "
                     "the tree store");
  EXPECT_FALSE(ws.Exists("office.tree-shm"));
}

// A store whose settings read but whose schema does not: the context's
// failure, then the store's reason, on the console and in the run log, and
// in schdiff's message.
TEST(UnreadableSchemaTest, ContextFailureIsFollowedByTheStoresReason) {
  const std::string failure =
      "NWDSCreateContext() = <-328>\n"
      "damaged tree store: the item lists of class <User> are cut or overlong\n";
  Workspace ws;
  ws.Write("SCHEMA.DAT", "[Attributes]\r\n[Classes]\r\n[EOF]\r\n");
  ws.CreateTree("office.tree");
  Sql(ws.Path("office.tree"), "UPDATE classes SET items = x'01000000' WHERE name = 'User'");
  const std::string before = ws.Read("office.tree");
  for (const char* program : {"scharch", "schrest"}) {
    SCOPED_TRACE(program);

    const RunResult result = ws.Run(program, "office.tree");

    const StoppedRunText expected =
        StoppedRun(program, "NDS server is <KESTROVA-FS1>\nTree is <KESTROVA_TREE>\n" + failure);
    ExpectExit(result, kExitFailed);
    EXPECT_EQ(ws.Normalize(result.console), expected.console);
    EXPECT_EQ(
        ws.Normalize(ws.Read(std::string(program) == "scharch" ? "SCHARCH.LOG" : "SCHREST.LOG")),
        expected.runLog);
    EXPECT_EQ(result.errors, "");
  }
  const RunResult preview = ws.RunWithArgs("schdiff", {"SCHEMA.DAT"}, "office.tree");
  EXPECT_EQ(preview.exitStatus, 3);
  EXPECT_EQ(preview.console, "");
  EXPECT_EQ(preview.errors, "schdiff: cannot read the tree: " + failure);
  EXPECT_EQ(ws.Read("office.tree"), before);
}

}  // namespace
}  // namespace e2e
