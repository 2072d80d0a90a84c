// The tree store on SQLite. Layout, version 2:
//   meta(key, value)              "format" = kFormatMarker, "version" = layout version
//   settings(one row)             server, tree, directory server, country, code page, login
//   rights(identity, rights)
//   attrs(position, name, flags, syntax, lower, upper, asn1)
//   classes(position, name, flags, asn1, items)
//   faults(id, call, occurrence, onward, status, fired)
// A class's items are its five lists in ItemList order, each a u32 count and
// then its names, each a u32 byte length and the UTF-8 bytes (little-endian),
// so a class is one row and adding an optional attribute one row update.
// Version 1 kept a row per item in a table of its own.
// Positions give the tree's order. 32-bit fields are held as their unsigned
// values. The file is in WAL mode with synchronous=NORMAL: a committed change
// survives the process being killed; only a power loss may take back the last
// commits, never leaving the file damaged.
#include "client/store.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "client/codepage.h"
#include "client/notices.h"
#include "client/store_overlay.h"
#include "host/files.h"

namespace nds {
namespace {

constexpr char kFormatMarker[] = "kestrova tree store";
constexpr int kLayoutVersion = 2;
constexpr int kFirstLayoutVersion = 1;
constexpr int kBusyTimeoutMs = 5000;
// SQLite's page cache for an opened store (a negative size is in KiB). The
// programs read each page about once, and a change appends one row, touching
// only the path to the last leaf; eight pages measured no slower than
// SQLite's 2 MiB default at any size, which only grows a small run's peak.
constexpr char kCacheSizePragma[] = "PRAGMA cache_size=-32";

constexpr char kLayout[] = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE settings(
  id INTEGER PRIMARY KEY CHECK (id = 1),
  server TEXT NOT NULL,
  tree TEXT NOT NULL,
  directory_server INTEGER NOT NULL,
  country INTEGER NOT NULL,
  codepage INTEGER NOT NULL,
  login TEXT NOT NULL);
CREATE TABLE rights(identity TEXT PRIMARY KEY, rights INTEGER NOT NULL);
CREATE TABLE attrs(
  position INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  flags INTEGER NOT NULL,
  syntax INTEGER NOT NULL,
  lower INTEGER NOT NULL,
  upper INTEGER NOT NULL,
  asn1 BLOB NOT NULL);
CREATE TABLE classes(
  position INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  flags INTEGER NOT NULL,
  asn1 BLOB NOT NULL,
  items BLOB NOT NULL);
CREATE TABLE faults(
  id INTEGER PRIMARY KEY,
  call TEXT NOT NULL,
  occurrence INTEGER NOT NULL,
  onward INTEGER NOT NULL,
  status INTEGER NOT NULL,
  fired INTEGER NOT NULL DEFAULT 0);
)sql";

// One prepared statement; finalized when it goes out of scope.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) {
    status_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool prepared() const { return stmt_ != nullptr; }
  bool ok() const {
    return status_ == SQLITE_OK || status_ == SQLITE_ROW || status_ == SQLITE_DONE;
  }
  int status() const { return status_; }

  Statement& Bind(int index, std::int64_t value) {
    Record(sqlite3_bind_int64(stmt_, index, value));
    return *this;
  }
  Statement& Bind(int index, const std::string& text) {
    Record(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT));
    return *this;
  }
  Statement& Bind(int index, const std::vector<std::uint8_t>& blob) {
    Record(blob.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                        : sqlite3_bind_blob(stmt_, index, blob.data(),
                                            static_cast<int>(blob.size()), SQLITE_TRANSIENT));
    return *this;
  }

  Statement& BindBytes(int index, std::string_view bytes) {
    Record(sqlite3_bind_blob(stmt_, index, bytes.empty() ? "" : bytes.data(),
                             static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
    return *this;
  }

  // Returns true while a row is ready; false at the end or on failure (see ok()).
  bool Step() {
    if (!ok()) return false;
    status_ = sqlite3_step(stmt_);
    return status_ == SQLITE_ROW;
  }
  // Runs a statement that returns no rows; true when it completed.
  bool Run() {
    Step();
    return status_ == SQLITE_DONE;
  }
  // Makes the statement ready for the next row of bindings.
  void Reset() {
    if (stmt_ == nullptr) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    status_ = SQLITE_OK;
  }

  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text == nullptr
               ? std::string()
               : std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::vector<std::uint8_t> Blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data == nullptr ? std::vector<std::uint8_t>()
                           : std::vector<std::uint8_t>(data, data + size);
  }
  // The column's bytes, valid until the next step or reset.
  std::string_view Bytes(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return data == nullptr ? std::string_view() : std::string_view(data, size);
  }

 private:
  void Record(int status) {
    if (status != SQLITE_OK && ok()) status_ = status;
  }
  sqlite3_stmt* stmt_ = nullptr;
  int status_;
};

std::uint32_t U32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

std::size_t NameHash(std::string_view name) { return std::hash<std::string_view>{}(name); }

constexpr char kInsertAttr[] =
    "INSERT INTO attrs(name, flags, syntax, lower, upper, asn1) VALUES(?, ?, ?, ?, ?, ?)";
constexpr char kInsertClass[] = "INSERT INTO classes(name, flags, asn1, items) VALUES(?, ?, ?, ?)";
constexpr char kClassAt[] = "SELECT name, items FROM classes WHERE position = ?";
constexpr char kWriteItems[] = "UPDATE classes SET items = ? WHERE position = ?";
constexpr char kReadRights[] = "SELECT identity, rights FROM rights ORDER BY rowid";

}  // namespace

// The statements every change and rights check uses, each prepared at its
// first use and then reset for the next; one that failed to prepare is tried
// again next time.
struct StoreStatements {
  explicit StoreStatements(sqlite3* handle) : db(handle) {}

  Statement& Get(std::unique_ptr<Statement>* slot, const char* sql) {
    if (*slot == nullptr || !(*slot)->prepared()) *slot = std::make_unique<Statement>(db, sql);
    (*slot)->Reset();
    return **slot;
  }
  Statement& InsertAttr() { return Get(&insertAttr, kInsertAttr); }
  Statement& InsertClass() { return Get(&insertClass, kInsertClass); }
  Statement& ClassAt() { return Get(&classAt, kClassAt); }
  Statement& DataVersion() { return Get(&dataVersion, "PRAGMA data_version"); }
  Statement& WriteItems() { return Get(&writeItems, kWriteItems); }
  Statement& ReadRights() { return Get(&readRights, kReadRights); }
  Statement& Begin() { return Get(&begin, "BEGIN IMMEDIATE"); }
  Statement& Commit() { return Get(&commit, "COMMIT"); }
  Statement& Rollback() { return Get(&rollback, "ROLLBACK"); }

  sqlite3* db;
  std::unique_ptr<Statement> insertAttr;
  std::unique_ptr<Statement> insertClass;
  std::unique_ptr<Statement> classAt;
  std::unique_ptr<Statement> dataVersion;
  std::unique_ptr<Statement> writeItems;
  std::unique_ptr<Statement> readRights;
  std::unique_ptr<Statement> begin;
  std::unique_ptr<Statement> commit;
  std::unique_ptr<Statement> rollback;
};

namespace {

// BEGIN IMMEDIATE on construction, through statements kept for reuse; rolled
// back unless Commit() succeeded.
class Transaction {
 public:
  explicit Transaction(StoreStatements* statements) : statements_(statements) {
    begun_ = statements_->Begin().Run();
  }
  ~Transaction() {
    if (begun_ && !committed_) statements_->Rollback().Run();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool begun() const { return begun_; }
  bool Commit() {
    committed_ = statements_->Commit().Run();
    return committed_;
  }

 private:
  StoreStatements* statements_;
  bool begun_ = false;
  bool committed_ = false;
};

void AppendU32(std::uint32_t value, std::string* bytes) {
  for (int shift = 0; shift < 32; shift += 8) bytes->push_back(static_cast<char>(value >> shift));
}

bool TakeU32(std::string_view* bytes, std::uint32_t* value) {
  if (bytes->size() < 4) return false;
  *value = 0;
  for (int i = 0; i < 4; ++i) {
    *value |= std::uint32_t{static_cast<unsigned char>((*bytes)[i])} << (8 * i);
  }
  bytes->remove_prefix(4);
  return true;
}

void AppendItem(std::string_view name, std::string* bytes) {
  AppendU32(static_cast<std::uint32_t>(name.size()), bytes);
  bytes->append(name);
}

// A class's five item lists as its items column holds them.
std::string EncodeItems(const ClassDef& def) {
  std::size_t size = 0;
  for (const auto& list : def.items) {
    size += 4;
    for (const std::string& name : list) size += 4 + name.size();
  }
  std::string bytes;
  bytes.reserve(size);
  for (const auto& list : def.items) {
    AppendU32(static_cast<std::uint32_t>(list.size()), &bytes);
    for (const std::string& name : list) AppendItem(name, &bytes);
  }
  return bytes;
}

// Takes one item list off the front of *bytes, calling visit(name) for each
// of its names in order; false when the bytes end inside it.
template <typename Visit>
bool TakeList(std::string_view* bytes, Visit&& visit) {
  std::uint32_t count = 0;
  if (!TakeU32(bytes, &count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t length = 0;
    if (!TakeU32(bytes, &length) || bytes->size() < length) return false;
    visit(bytes->substr(0, length));
    bytes->remove_prefix(length);
  }
  return true;
}

// Fills def's lists from its items column; false unless it holds exactly
// five lists. The lists' strings keep their memory from one class to the next.
bool DecodeItems(std::string_view bytes, ClassDef* def) {
  for (auto& list : def->items) {
    std::size_t used = 0;
    const bool whole = TakeList(&bytes, [&list, &used](std::string_view name) {
      if (used == list.size()) list.emplace_back();
      list[used++].assign(name);
    });
    list.resize(used);
    if (!whole) return false;
  }
  return bytes.empty();
}

// Where the optional list's count stands in an items column, or npos when
// the column does not hold exactly five lists.
std::size_t OptionalCountAt(std::string_view bytes) {
  const auto skip = [](std::string_view) {};
  std::string_view rest = bytes;
  for (std::size_t list = 0; list < kOptionalAttrs; ++list) {
    if (!TakeList(&rest, skip)) return std::string_view::npos;
  }
  const std::size_t at = bytes.size() - rest.size();
  return TakeList(&rest, skip) && rest.empty() ? at : std::string_view::npos;
}

bool InsertAttr(StoreStatements* statements, const AttrDef& def) {
  Statement& insert = statements->InsertAttr();
  insert.Bind(1, def.name)
      .Bind(2, std::int64_t{def.flags})
      .Bind(3, std::int64_t{def.syntax})
      .Bind(4, std::int64_t{def.lower})
      .Bind(5, std::int64_t{def.upper})
      .Bind(6, def.asn1);
  return insert.Run();
}

bool InsertClass(StoreStatements* statements, const ClassDef& def) {
  Statement& insert = statements->InsertClass();
  insert.Bind(1, def.name)
      .Bind(2, std::int64_t{def.flags})
      .Bind(3, def.asn1)
      .BindBytes(4, EncodeItems(def));
  return insert.Run();
}

// Why an open failed, in words, from SQLite's result code.
std::string OpenFailure(const std::string& path, sqlite3* db, int status) {
  const int primary = status & 0xFF;
  if (primary == SQLITE_NOTADB) return path + ": not a tree store (not an SQLite database)";
  if (primary == SQLITE_CORRUPT) return path + ": damaged tree store (" + sqlite3_errmsg(db) + ")";
  if (primary == SQLITE_BUSY) {
    return path + ": locked by another program for longer than " +
           std::to_string(kBusyTimeoutMs / 1000) + " seconds";
  }
  return path + ": cannot read the tree store (" + sqlite3_errmsg(db) + ")";
}

// Checks, reading only, that db is an undamaged tree store of a layout this
// code reads. Returns an empty string or the reason for refusing it.
std::string CheckStore(const std::string& path, sqlite3* db) {
  {
    Statement check(db, "PRAGMA quick_check");
    if (!check.Step()) return OpenFailure(path, db, check.status());
    const std::string verdict = check.Text(0);
    if (verdict != "ok") return path + ": damaged tree store (" + verdict + ")";
  }
  Statement marker(db, "SELECT value FROM meta WHERE key = 'format'");
  if (!marker.ok()) {
    const int primary = marker.status() & 0xFF;
    if (primary == SQLITE_ERROR)
      return path + ": not a tree store (an SQLite database of another kind)";
    return OpenFailure(path, db, marker.status());
  }
  if (!marker.Step() || marker.Text(0) != kFormatMarker) {
    if (!marker.ok()) return OpenFailure(path, db, marker.status());
    return path + ": not a tree store (an SQLite database of another kind)";
  }
  Statement version(db, "SELECT value FROM meta WHERE key = 'version'");
  if (!version.Step()) {
    if (!version.ok()) return OpenFailure(path, db, version.status());
    return path + ": damaged tree store (no layout version)";
  }
  const std::string text = version.Text(0);
  const std::string known = std::to_string(kLayoutVersion);
  if (text == known) return {};
  char* end = nullptr;
  const long number = std::strtol(text.c_str(), &end, 10);
  const bool numbered = !text.empty() && *end == '\0';
  if (numbered && number > kLayoutVersion) {
    return path + ": tree store of a newer layout (version " + text + "; this program reads " +
           known + ")";
  }
  if (numbered && number >= kFirstLayoutVersion) {
    return path + ": tree store of an older layout (version " + text + "; this program reads " +
           known + "), made by an older ndstree: create it again";
  }
  return path + ": damaged tree store (layout version \"" + text + "\")";
}

// Opens path with flags; on failure closes the handle and sets *error.
sqlite3* OpenHandle(const std::string& path, int flags, std::string* error) {
  sqlite3* db = nullptr;
  // A store's connection is used by one thread alone: SQLite takes no mutex
  // for each of its calls.
  const int status = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (status != SQLITE_OK) {
    *error = path + ": cannot open the tree store (" +
             (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(status)) + ")";
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  return db;
}

bool Exec(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Writes the layout, the marker, default settings and the administrator's grant.
bool Initialise(sqlite3* db) {
  if (!Exec(db, "PRAGMA journal_mode=WAL") || !Exec(db, "PRAGMA synchronous=NORMAL")) return false;
  StoreStatements statements(db);
  Transaction transaction(&statements);
  if (!transaction.begun() || !Exec(db, kLayout)) return false;
  Statement meta(db, "INSERT INTO meta(key, value) VALUES('format', ?), ('version', ?)");
  meta.Bind(1, std::string(kFormatMarker)).Bind(2, std::to_string(kLayoutVersion));
  if (!meta.Run()) return false;
  const TreeSettings defaults;
  Statement settings(db,
                     "INSERT INTO settings(id, server, tree, directory_server, country, codepage, "
                     "login) VALUES(1, ?, ?, ?, ?, ?, ?)");
  settings.Bind(1, defaults.server)
      .Bind(2, defaults.tree)
      .Bind(3, std::int64_t{defaults.directoryServer})
      .Bind(4, std::int64_t{defaults.countryId})
      .Bind(5, std::int64_t{defaults.codePage})
      .Bind(6, defaults.login);
  if (!settings.Run()) return false;
  Statement rights(db, "INSERT INTO rights(identity, rights) VALUES(?, ?)");
  rights.Bind(1, defaults.login).Bind(2, std::int64_t{kAllRights});
  if (!rights.Run()) return false;
  return transaction.Commit();
}

// Sets *error to what went wrong, with SQLite's reason, and returns false.
bool Failed(sqlite3* db, std::string* error, const std::string& what) {
  *error = what + " (" + sqlite3_errmsg(db) + ")";
  return false;
}

// Failed, for the directory seam's methods: returns kStoreUnreadable.
NdsStatus Unreadable(sqlite3* db, std::string* error, const std::string& what) {
  Failed(db, error, what);
  return kStoreUnreadable;
}

// Whether the WAL beside db's file holds anything (commits not yet in the store file).
bool WalHoldsFrames(sqlite3* db) {
  const char* path = sqlite3_db_filename(db, "main");
  if (path == nullptr || *path == '\0') return false;
  return host::FileSize(std::string(path) + "-wal") > 0;
}

void RemoveStoreFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) host::RemoveFile(path + suffix);
}

}  // namespace

std::unique_ptr<TreeStore> TreeStore::Create(const std::string& path, std::string* error) {
  // Claim the name first, so an existing file is never opened, let alone changed.
  const int created = host::CreateNewFile(path);
  if (created != 0) {
    *error = created == EEXIST ? path + ": already exists; a tree store is never overwritten"
                               : path + ": cannot create (" + std::strerror(created) + ")";
    return nullptr;
  }
  sqlite3* db = OpenHandle(path, SQLITE_OPEN_READWRITE, error);
  if (db == nullptr) {
    RemoveStoreFiles(path);
    return nullptr;
  }
  if (!Initialise(db)) {
    *error = path + ": cannot create the tree store (" + sqlite3_errmsg(db) + ")";
    sqlite3_close_v2(db);
    RemoveStoreFiles(path);
    return nullptr;
  }
  return std::unique_ptr<TreeStore>(new TreeStore(db));
}

std::unique_ptr<TreeStore> TreeStore::Open(const std::string& path, std::string* error) {
  const host::FileKind kind = host::KindOf(path);
  if (kind == host::FileKind::kMissing) {
    *error = path + ": no such tree store";
    return nullptr;
  }
  if (kind != host::FileKind::kRegular) {
    *error = path + ": not a tree store (not a file)";
    return nullptr;
  }
  sqlite3* db = OpenHandle(path, SQLITE_OPEN_READWRITE, error);
  if (db == nullptr) return nullptr;
  const std::string refusal = CheckStore(path, db);
  if (!refusal.empty()) {
    *error = refusal;
    sqlite3_close_v2(db);
    return nullptr;
  }
  Exec(db, "PRAGMA synchronous=NORMAL");
  Exec(db, kCacheSizePragma);
  return std::unique_ptr<TreeStore>(new TreeStore(db));
}

TreeStore::TreeStore(sqlite3* db) : db_(db), statements_(std::make_unique<StoreStatements>(db)) {}

// The WAL's changes are copied into the store file first, without waiting on
// other programs attached (a passive checkpoint takes what their reads allow);
// closed by the last program attached, SQLite then removes the WAL, so a
// closed store is one file.
TreeStore::~TreeStore() {
  statements_.reset();  // finalized before the handle closes
  if (overlaid_ && !changed_) {
    // Under a dry run that nothing followed, the store file takes nothing: a
    // WAL holding commits stays as it is, and only an empty one is closed
    // and removed as usual.
    if (WalHoldsFrames(db_)) sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  } else {
    Exec(db_, "PRAGMA wal_checkpoint(PASSIVE)");
  }
  sqlite3_close_v2(db_);
}

NdsStatus TreeStore::ReadSettings(TreeSettings* settings) {
  return Told(ReadSettingsRow(settings));
}

NdsStatus TreeStore::ReadSettingsRow(TreeSettings* settings) {
  Statement read(db_,
                 "SELECT server, tree, directory_server, country, codepage, login FROM settings "
                 "WHERE id = 1");
  if (!read.Step()) {
    if (!read.ok()) return Unreadable(db_, &error_, "cannot read the settings");
    error_ = "the tree store holds no settings";
    return kStoreUnreadable;
  }
  settings->server = read.Text(0);
  settings->tree = read.Text(1);
  settings->directoryServer = read.Int(2) != 0;
  settings->countryId = static_cast<std::uint16_t>(read.Int(3));
  settings->codePage = static_cast<std::uint16_t>(read.Int(4));
  settings->login = read.Text(5);
  return kNdsOk;
}

bool TreeStore::WriteSettings(const TreeSettings& settings) {
  Transaction transaction(statements_.get());
  if (!transaction.begun()) return Failed(db_, &error_, "cannot write the settings");
  Statement write(db_,
                  "UPDATE settings SET server = ?, tree = ?, directory_server = ?, country = ?, "
                  "codepage = ?, login = ? WHERE id = 1");
  write.Bind(1, settings.server)
      .Bind(2, settings.tree)
      .Bind(3, std::int64_t{settings.directoryServer})
      .Bind(4, std::int64_t{settings.countryId})
      .Bind(5, std::int64_t{settings.codePage})
      .Bind(6, settings.login);
  if (!write.Run() || !transaction.Commit())
    return Failed(db_, &error_, "cannot write the settings");
  return true;
}

NdsStatus TreeStore::ReadRootRights(std::uint32_t* rights) {
  TreeSettings settings;
  const NdsStatus status = ReadSettingsRow(&settings);
  if (status != kNdsOk) return Told(status);
  return Told(ReadRights(settings.login.empty() ? kPublicIdentity : settings.login, rights));
}

NdsStatus TreeStore::ReadRootRightsOf(const std::string& identity, std::uint32_t* rights) {
  return Told(ReadRights(identity, rights));
}

NdsStatus TreeStore::ReadRights(const std::string& identity, std::uint32_t* rights) {
  std::optional<std::string> held;
  if (!FindGrant(identity, &held, rights)) {
    return Unreadable(db_, &error_, "cannot read the rights of <" + identity + ">");
  }
  if (!held) *rights = 0;
  return kNdsOk;
}

// Identities match as directory names do, without regard to letter case; of
// two grants that match (a store made by an older ndstree may hold both), the
// one spelled as asked wins, then the older.
bool TreeStore::FindGrant(const std::string& identity, std::optional<std::string>* held,
                          std::uint32_t* rights) {
  const std::string folded = FoldName(identity);
  Statement& read = statements_->ReadRights();
  held->reset();
  while (read.Step()) {
    const std::string name = read.Text(0);
    if (name == identity || (!*held && FoldName(name) == folded)) {
      *held = name;
      *rights = U32(read.Int(1));
      if (name == identity) break;
    }
  }
  const bool ok = read.ok();
  read.Reset();  // ends the read, so the store is not held open between calls
  return ok;
}

bool TreeStore::WriteRights(const std::string& identity, std::uint32_t rights) {
  const std::string what = "cannot grant rights to <" + identity + ">";
  Transaction transaction(statements_.get());
  if (!transaction.begun()) return Failed(db_, &error_, what);
  std::optional<std::string> held;
  std::uint32_t current = 0;
  if (!FindGrant(identity, &held, &current)) return Failed(db_, &error_, what);
  Statement write(db_,
                  "INSERT INTO rights(identity, rights) VALUES(?, ?) "
                  "ON CONFLICT(identity) DO UPDATE SET rights = excluded.rights");
  write.Bind(1, held.value_or(identity)).Bind(2, std::int64_t{rights});
  if (!write.Run() || !transaction.Commit()) return Failed(db_, &error_, what);
  return true;
}

bool TreeStore::ReadAllRights(std::vector<std::pair<std::string, std::uint32_t>>* grants) {
  Statement read(db_, "SELECT identity, rights FROM rights ORDER BY identity");
  std::vector<std::pair<std::string, std::uint32_t>> result;
  while (read.Step()) result.emplace_back(read.Text(0), U32(read.Int(1)));
  if (!read.ok()) return Failed(db_, &error_, "cannot read the rights");
  *grants = std::move(result);
  return true;
}

bool TreeStore::LoadSchema(std::vector<AttrDef>* attrs, std::vector<ClassDef>* classes) {
  struct Collect : SchemaSink {
    void Counts(std::size_t attrCount, std::size_t classCount) override {
      attrs.reserve(attrCount);
      classes.reserve(classCount);
    }
    void Attr(const AttrDef& def) override { attrs.push_back(def); }
    void Class(const ClassDef& def) override { classes.push_back(def); }
    std::vector<AttrDef> attrs;
    std::vector<ClassDef> classes;
  } collect;
  if (LoadRows(&collect, false) != kNdsOk) return false;
  *attrs = std::move(collect.attrs);
  *classes = std::move(collect.classes);
  return true;
}

NdsStatus TreeStore::LoadSchema(SchemaSink* sink) { return Told(LoadRows(sink, false)); }

// The snapshot of a dry run is the schema the client read, when it read one:
// a store changed since then fails the read, as it would fail a change.
NdsStatus TreeStore::ReadSnapshot(SchemaSink* sink) {
  return Told(LoadRows(sink, loadedVersion_.has_value()));
}

NdsStatus TreeStore::CheckUnchanged(const std::string& what) {
  return Told(UnchangedSinceLoad(what) ? kNdsOk : kStoreUnreadable);
}

std::unique_ptr<Directory> TreeStore::DryRun() {
  overlaid_ = true;
  return std::make_unique<StoreOverlay>(
      *this, StoreOverlay::Hooks{
                 .readSchema = [this](SchemaSink* sink) { return ReadSnapshot(sink); },
                 .checkUnchanged = [this](const std::string& what) { return CheckUnchanged(what); },
             });
}

NdsStatus TreeStore::LoadRows(SchemaSink* sink, bool asLoaded) {
  // One read transaction, so the scans see the same tree.
  if (!Exec(db_, "BEGIN")) return Unreadable(db_, &error_, "cannot read the schema");
  struct EndRead {
    sqlite3* db;
    ~EndRead() { Exec(db, "COMMIT"); }
  } endRead{db_};
  if (asLoaded) {
    if (!UnchangedSinceLoad("cannot read the schema")) return kStoreUnreadable;
  } else if (!ReadDataVersion(&loadedVersion_)) {
    return Unreadable(db_, &error_, "cannot read the schema");
  }

  Statement counts(db_, "SELECT (SELECT count(*) FROM attrs), (SELECT count(*) FROM classes)");
  if (!counts.Step()) return Unreadable(db_, &error_, "cannot read the schema");
  sink->Counts(static_cast<std::size_t>(counts.Int(0)), static_cast<std::size_t>(counts.Int(1)));

  // One definition object of each kind, its memory reused from row to row.
  AttrDef attr;
  Statement attrScan(db_,
                     "SELECT name, flags, syntax, lower, upper, asn1 FROM attrs ORDER BY position");
  while (attrScan.Step()) {
    attr.name.assign(attrScan.Bytes(0));
    attr.flags = U32(attrScan.Int(1));
    attr.syntax = U32(attrScan.Int(2));
    attr.lower = U32(attrScan.Int(3));
    attr.upper = U32(attrScan.Int(4));
    const std::string_view asn1 = attrScan.Bytes(5);
    attr.asn1.assign(asn1.begin(), asn1.end());
    sink->Attr(attr);
  }
  if (!attrScan.ok()) return Unreadable(db_, &error_, "cannot read the attribute definitions");

  ClassDef cls;
  Statement classScan(db_, "SELECT name, flags, asn1, items FROM classes ORDER BY position");
  while (classScan.Step()) {
    cls.name.assign(classScan.Bytes(0));
    cls.flags = U32(classScan.Int(1));
    const std::string_view asn1 = classScan.Bytes(2);
    cls.asn1.assign(asn1.begin(), asn1.end());
    if (!DecodeItems(classScan.Bytes(3), &cls)) {
      error_ = "damaged tree store: the item lists of class <" + cls.name + "> are cut or overlong";
      return kStoreUnreadable;
    }
    sink->Class(cls);
  }
  if (!classScan.ok()) return Unreadable(db_, &error_, "cannot read the class definitions");
  return kNdsOk;
}

bool TreeStore::ReadDataVersion(std::optional<std::int64_t>* version) {
  Statement& read = statements_->DataVersion();
  if (!read.Step()) return false;
  *version = read.Int(0);
  read.Reset();
  return true;
}

bool TreeStore::UnchangedSinceLoad(const std::string& what) {
  if (!loadedVersion_) return true;
  std::optional<std::int64_t> now;
  if (!ReadDataVersion(&now)) return Failed(db_, &error_, what);
  if (now == loadedVersion_) return true;
  error_ = what + ": the tree store was changed by another program since its schema was read";
  return false;
}

// A failed method's reason reaches the operator after the call's failure line.
NdsStatus TreeStore::Told(NdsStatus status) const {
  if (status != kNdsOk) AddReason(error_);
  return status;
}

NdsStatus TreeStore::DefineAttr(const AttrDef& def) {
  return Told(AddAll({&def, 1}, {}, false) ? kNdsOk : kStoreUnreadable);
}

NdsStatus TreeStore::DefineClass(const ClassDef& def) {
  if (!AddAll({}, {&def, 1}, false)) return Told(kStoreUnreadable);
  if (classRowsRead_) {
    classRows_.emplace(NameHash(def.name), sqlite3_last_insert_rowid(db_));
  }
  return kNdsOk;
}

bool TreeStore::AddDefinitions(const std::vector<AttrDef>& attrs,
                               const std::vector<ClassDef>& classes) {
  if (!classes.empty()) classRowsRead_ = false;  // read again at the next AddOptional
  return AddAll(attrs, classes, true);
}

// Attribute and class names are two name spaces. Names match byte for byte:
// a store is loaded as its files stand, without the client's checks.
bool TreeStore::NamesAreNew(std::span<const AttrDef> attrs, std::span<const ClassDef> classes) {
  const auto check = [this](const char* table, const char* kind, auto defs) {
    std::unordered_set<std::string> held;
    Statement scan(db_, std::string("SELECT name FROM ") + table);
    while (scan.Step()) held.emplace(scan.Bytes(0));
    if (!scan.ok()) return Failed(db_, &error_, "cannot add definitions");
    for (const auto& def : defs) {
      if (!held.insert(def.name).second) {
        error_ = std::string("cannot add ") + kind + " <" + def.name +
                 "> (the tree already has one of that name)";
        return false;
      }
    }
    return true;
  };
  return check("attrs", "attribute", attrs) && check("classes", "class", classes);
}

bool TreeStore::AddAll(std::span<const AttrDef> attrs, std::span<const ClassDef> classes,
                       bool checkNames) {
  Transaction transaction(statements_.get());
  if (!transaction.begun()) return Failed(db_, &error_, "cannot add definitions");
  if (!UnchangedSinceLoad("cannot add definitions")) return false;
  if (checkNames && !NamesAreNew(attrs, classes)) return false;
  for (const AttrDef& def : attrs) {
    if (!InsertAttr(statements_.get(), def))
      return Failed(db_, &error_, "cannot add attribute <" + def.name + ">");
  }
  for (const ClassDef& def : classes) {
    if (!InsertClass(statements_.get(), def)) {
      return Failed(db_, &error_, "cannot add class <" + def.name + ">");
    }
  }
  if (!transaction.Commit()) return Failed(db_, &error_, "cannot add definitions");
  changed_ = true;
  return true;
}

NdsStatus TreeStore::AddOptional(const std::string& className, const std::string& attrName) {
  return Told(AddOptionalToRow(className, attrName));
}

NdsStatus TreeStore::AddOptionalToRow(const std::string& className, const std::string& attrName) {
  const std::string what = OptionalChangeName(className, attrName);
  Transaction transaction(statements_.get());
  if (!transaction.begun()) return Unreadable(db_, &error_, what);
  if (!UnchangedSinceLoad(what)) return kStoreUnreadable;
  std::int64_t row = 0;
  std::string items;
  if (!FindClassRow(className, what, &row, &items)) return kStoreUnreadable;
  const std::size_t countAt = OptionalCountAt(items);
  if (countAt == std::string_view::npos) {
    error_ = what + ": damaged tree store (the class's item lists are cut or overlong)";
    return kStoreUnreadable;
  }
  std::string_view countBytes(items);
  countBytes.remove_prefix(countAt);
  std::uint32_t count = 0;
  TakeU32(&countBytes, &count);
  std::string patched;
  AppendU32(count + 1, &patched);
  items.replace(countAt, 4, patched);
  AppendItem(attrName, &items);
  Statement& write = statements_->WriteItems();
  write.BindBytes(1, items).Bind(2, row);
  if (!write.Run() || !transaction.Commit()) return Unreadable(db_, &error_, what);
  changed_ = true;
  return kNdsOk;
}

// Names are unique, so the row is the one whose name is className; the rows
// of a name's hash were read once, and are read again when none bears it
// (another program may have defined it since, without a schema loaded here).
bool TreeStore::FindClassRow(const std::string& className, const std::string& what,
                             std::int64_t* row, std::string* items) {
  bool found = false;
  for (const bool again : {false, true}) {
    if ((again || !classRowsRead_) && !ReadClassRows()) return Failed(db_, &error_, what);
    if (!FindIndexedClassRow(className, what, row, items, &found)) return false;
    if (found) return true;
  }
  error_ = NoSuchClassLine(what);
  return false;
}

bool TreeStore::FindIndexedClassRow(const std::string& className, const std::string& what,
                                    std::int64_t* row, std::string* items, bool* found) {
  const auto [begin, end] = classRows_.equal_range(NameHash(className));
  for (auto at = begin; at != end && !*found; ++at) {
    Statement& read = statements_->ClassAt();
    read.Bind(1, at->second);
    if (!read.Step()) {
      if (!read.ok()) return Failed(db_, &error_, what);
      continue;
    }
    if (read.Bytes(0) == className) {
      *found = true;
      *row = at->second;
      items->assign(read.Bytes(1));
    }
    read.Reset();
  }
  return true;
}

bool TreeStore::ReadClassRows() {
  Statement scan(db_, "SELECT position, name FROM classes");
  std::unordered_multimap<std::size_t, std::int64_t> rows;
  while (scan.Step()) rows.emplace(NameHash(scan.Bytes(1)), scan.Int(0));
  if (!scan.ok()) return false;
  classRows_ = std::move(rows);
  classRowsRead_ = true;
  return true;
}

std::string OptionalChangeName(const std::string& className, const std::string& attrName) {
  return "cannot add <" + attrName + "> to class <" + className + ">";
}

std::string NoSuchClassLine(const std::string& what) { return what + ": no such class"; }

bool TreeStore::ReadFaults(std::vector<FaultRule>* rules) {
  Statement read(db_, "SELECT id, call, occurrence, onward, status, fired FROM faults ORDER BY id");
  std::vector<FaultRule> result;
  while (read.Step()) {
    FaultRule rule;
    rule.id = read.Int(0);
    rule.call = read.Text(1);
    rule.occurrence = U32(read.Int(2));
    rule.onward = read.Int(3) != 0;
    rule.status = static_cast<std::int32_t>(read.Int(4));
    rule.fired = U32(read.Int(5));
    result.push_back(std::move(rule));
  }
  if (!read.ok()) return Failed(db_, &error_, "cannot read the fault plan");
  *rules = std::move(result);
  return true;
}

bool TreeStore::AddFault(const FaultRule& rule) {
  Transaction transaction(statements_.get());
  if (!transaction.begun()) return Failed(db_, &error_, "cannot add the fault");
  Statement insert(db_,
                   "INSERT INTO faults(call, occurrence, onward, status, fired) "
                   "VALUES(?, ?, ?, ?, ?)");
  insert.Bind(1, rule.call)
      .Bind(2, std::int64_t{rule.occurrence})
      .Bind(3, std::int64_t{rule.onward})
      .Bind(4, std::int64_t{rule.status})
      .Bind(5, std::int64_t{rule.fired});
  if (!insert.Run() || !transaction.Commit()) return Failed(db_, &error_, "cannot add the fault");
  return true;
}

bool TreeStore::ClearFaults() {
  Transaction transaction(statements_.get());
  if (!transaction.begun()) return Failed(db_, &error_, "cannot clear the fault plan");
  Statement clear(db_, "DELETE FROM faults");
  if (!clear.Run() || !transaction.Commit())
    return Failed(db_, &error_, "cannot clear the fault plan");
  return true;
}

bool TreeStore::CountFired(std::int64_t id) {
  Transaction transaction(statements_.get());
  if (!transaction.begun()) return Failed(db_, &error_, "cannot count a fired fault");
  Statement count(db_, "UPDATE faults SET fired = fired + 1 WHERE id = ?");
  count.Bind(1, id);
  if (!count.Run()) return Failed(db_, &error_, "cannot count a fired fault");
  if (sqlite3_changes(db_) == 0) {
    error_ = "no fault rule " + std::to_string(id);
    return false;
  }
  if (!transaction.Commit()) return Failed(db_, &error_, "cannot count a fired fault");
  return true;
}

}  // namespace nds
