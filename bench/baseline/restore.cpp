// baseline_restore: the least a restore run must do. Reads the archive and
// makes one single-row SQLite transaction per extended definition in it, with
// the durability settings of the tree store, and nothing else.
//
//   baseline_restore ARCHIVE DB_FILE   (DB_FILE must not exist)
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "bench/gen/schema_model.h"

namespace {

// The tree store's durability settings (client/store.cpp).
constexpr char kSettings[] = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
// There is no IF NOT EXISTS, so a DB_FILE that already holds this table makes Prepare fail instead
// of adding rows to old ones.
constexpr char kTable[] =
    "CREATE TABLE definition(id INTEGER PRIMARY KEY, kind INTEGER NOT NULL,"
    " name TEXT NOT NULL, body TEXT NOT NULL)";

// One connection and one reused insert statement. The first failure clears ok_, after which
// Prepare and Insert return false without touching SQLite. Prepare must succeed before the first
// Insert, as it creates the statement.
class Database {
 public:
  explicit Database(const char* path) {
    if (sqlite3_open_v2(path, &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      Fail("open");
    }
  }
  ~Database() {
    // The statement goes first: sqlite3_close refuses to close a connection that still has
    // unfinalized statements.
    if (insert_ != nullptr) sqlite3_finalize(insert_);
    sqlite3_close(db_);
  }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool Prepare() {
    if (!ok_) return false;
    // The journal mode is set before the table is made, outside a transaction, because SQLite
    // cannot switch to WAL inside one.
    if (sqlite3_exec(db_, kSettings, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db_, kTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
      return Fail("prepare");
    }
    if (sqlite3_prepare_v2(db_, "INSERT INTO definition(kind, name, body) VALUES(?, ?, ?)", -1,
                           &insert_, nullptr) != SQLITE_OK) {
      return Fail("prepare");
    }
    return true;
  }

  // One committed transaction holding one row.
  bool Insert(int kind, const std::string& name, const std::string& body) {
    if (!ok_) return false;
    // IMMEDIATE takes the write lock here, so a lock conflict is reported as "begin" and not at
    // the insert.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return Fail("begin");
    }
    sqlite3_bind_int(insert_, 1, kind);
    // SQLITE_STATIC makes SQLite keep the pointer without a copy. Both strings outlive the step
    // below, and each call binds all three values anew before stepping.
    sqlite3_bind_text(insert_, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert_, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
    const int step = sqlite3_step(insert_);
    // Reset runs even after a failed step, so that the statement can be bound again and is no
    // longer active at COMMIT.
    sqlite3_reset(insert_);
    if (step != SQLITE_DONE) return Fail("insert");
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      return Fail("commit");
    }
    return true;
  }

 private:
  bool Fail(const char* what) {
    std::fprintf(stderr, "baseline_restore: %s: %s\n", what, sqlite3_errmsg(db_));
    ok_ = false;
    return false;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  bool ok_ = true;
};

// Joins a class's lists into one body, a line per list with a comma after each name: {A, B}
// followed by an empty list gives "A,B,\n\n".
std::string ItemText(const bench::GenClass& cls) {
  std::string text;
  for (const std::vector<std::string>& list : cls.items) {
    for (const std::string& name : list) text += name + ',';
    text += '\n';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: baseline_restore ARCHIVE DB_FILE\n", stderr);
    return 2;
  }
  bench::GenSchema schema;
  std::string error;
  if (!bench::ReadArchiveFile(argv[1], &schema, &error)) {
    std::fprintf(stderr, "baseline_restore: %s\n", error.c_str());
    return 1;
  }
  Database db(argv[2]);
  // A failed open in the constructor also ends the run here, through ok_.
  if (!db.Prepare()) return 1;
  std::size_t transactions = 0;
  for (const bench::GenAttr& attr : schema.attrs) {
    if (attr.base) continue;
    if (!db.Insert(0, attr.name, attr.line)) return 1;
    // Counted only after Insert has committed, so the total leaves out base definitions.
    ++transactions;
  }
  for (const bench::GenClass& cls : schema.classes) {
    if (cls.base) continue;
    if (!db.Insert(1, cls.name, ItemText(cls))) return 1;
    ++transactions;
  }
  std::printf("transactions=%zu\n", transactions);
  return 0;
}
