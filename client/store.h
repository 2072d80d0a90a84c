// The tree store: one SQLite file holding a tree's settings, identities and
// rights, schema definitions in the tree's own order, and the fault plan.
// Names are held as UTF-8. Every change is one committed transaction.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/directory.h"
#include "client/faults.h"

struct sqlite3;

namespace nds {

struct StoreStatements;  // the store's prepared statements, kept for reuse

// The rights a new store grants its administrator: every right.
inline constexpr std::uint32_t kAllRights = 0xFFFFFFFFu;

// The embedded directory: a tree store implements the directory seam, keeps
// the fault rules of every process attached to it, and has the
// administrative methods of ndstree and the tests besides.
class TreeStore : public Directory, public StoredFaults {
 public:
  // Makes a new store at path with default settings, the default login
  // granted kAllRights, and an empty schema. Refuses an existing file.
  static std::unique_ptr<TreeStore> Create(const std::string& path, std::string* error);
  // Opens an existing store. Refuses, untouched, a file that is not a tree
  // store, is damaged, or has an older or a newer layout.
  static std::unique_ptr<TreeStore> Open(const std::string& path, std::string* error);

  ~TreeStore() override;
  TreeStore(const TreeStore&) = delete;
  TreeStore& operator=(const TreeStore&) = delete;

  // The directory seam (client/directory.h). A store fails only with
  // kStoreUnreadable: it cannot be read or written, or another program has
  // changed the schema since LoadSchema; the reason of each failure is queued
  // (client/notices.h) as error() gives it. The client checks every change
  // against its copy of the schema first; the store holds no index on
  // names, so that a change writes no more than its own row.
  NdsStatus ReadSettings(TreeSettings* settings) override;
  // The login is the one the settings name at the call.
  NdsStatus ReadRootRights(std::uint32_t* rights) override;
  NdsStatus ReadRootRightsOf(const std::string& identity, std::uint32_t* rights) override;
  NdsStatus LoadSchema(SchemaSink* sink) override;
  NdsStatus DefineAttr(const AttrDef& def) override;
  NdsStatus DefineClass(const ClassDef& def) override;
  NdsStatus AddOptional(const std::string& className, const std::string& attrName) override;
  // The dry run (client/store_overlay.h) checks, before each change, that no
  // other program changed the store since LoadSchema, and its snapshot is the
  // schema as then loaded; a store under a dry run that it never wrote
  // after is closed without copying its WAL into the store file. The store
  // is still opened for writing: a read-only one is refused as before
  // (SQLite would leave its WAL files beside it).
  std::unique_ptr<Directory> DryRun() override;
  const std::string& error() const override { return error_; }

  // The fault plan's rules (StoredFaults), and their planning.
  bool ReadFaults(std::vector<FaultRule>* rules) override;
  bool CountFired(std::int64_t id) override;
  bool AddFault(const FaultRule& rule);
  bool ClearFaults();

  // Administration. Each returns false on failure, with error() saying
  // why; a failed change leaves the store as it was.
  bool WriteSettings(const TreeSettings& settings);
  // Sets the rights of identity, or of the grant whose identity matches it
  // in any letter case (which keeps its spelling).
  bool WriteRights(const std::string& identity, std::uint32_t rights);
  // Every identity with a grant and its rights, in identity order (ndstree show).
  bool ReadAllRights(std::vector<std::pair<std::string, std::uint32_t>>* grants);
  // The whole schema in the tree's order; on failure *attrs and *classes
  // are as they were, and error() alone says why. As LoadSchema(SchemaSink*)
  // for later changes.
  bool LoadSchema(std::vector<AttrDef>* attrs, std::vector<ClassDef>* classes);
  // Many definitions in one transaction, in the order given (ndstree create
  // --from); refuses a name the tree or the batch already has, byte for byte.
  bool AddDefinitions(const std::vector<AttrDef>& attrs, const std::vector<ClassDef>& classes);

 private:
  // Queues error() as the reason of a failure when status is not 0; returns
  // status. Every method of the directory seam ends through it.
  NdsStatus Told(NdsStatus status) const;
  // The seam's reads, without their reason queued.
  NdsStatus ReadSettingsRow(TreeSettings* settings);
  NdsStatus ReadRights(const std::string& identity, std::uint32_t* rights);
  // asLoaded: the schema as LoadSchema read it, failing when another
  // program changed it since; otherwise a new LoadSchema.
  NdsStatus LoadRows(SchemaSink* sink, bool asLoaded);
  NdsStatus ReadSnapshot(SchemaSink* sink);
  NdsStatus CheckUnchanged(const std::string& what);
  NdsStatus AddOptionalToRow(const std::string& className, const std::string& attrName);
  explicit TreeStore(sqlite3* db);
  bool AddAll(std::span<const AttrDef> attrs, std::span<const ClassDef> classes, bool checkNames);
  bool NamesAreNew(std::span<const AttrDef> attrs, std::span<const ClassDef> classes);
  bool ReadDataVersion(std::optional<std::int64_t>* version);
  // The grant whose identity matches identity: its identity as held in
  // *held and its rights in *rights; *held empty when none matches. False
  // when the rights cannot be read.
  bool FindGrant(const std::string& identity, std::optional<std::string>* held,
                 std::uint32_t* rights);
  // True when no other connection has committed since the schema was loaded
  // (or none was loaded); otherwise false with error() set.
  bool UnchangedSinceLoad(const std::string& what);
  // The row of the class named className and its items column; false with
  // error() set when it has none or cannot be read.
  bool FindClassRow(const std::string& className, const std::string& what, std::int64_t* row,
                    std::string* items);
  bool FindIndexedClassRow(const std::string& className, const std::string& what, std::int64_t* row,
                           std::string* items, bool* found);
  bool ReadClassRows();
  sqlite3* db_;
  std::string error_;
  std::optional<std::int64_t> loadedVersion_;  // PRAGMA data_version at LoadSchema
  bool overlaid_ = false;                      // a dry run was made over it
  bool changed_ = false;                       // a change of the seam was committed
  // The rows of the classes, by a hash of their names: read at the first
  // AddOptional (one scan of the names) and kept as classes are defined.
  std::unordered_multimap<std::size_t, std::int64_t> classRows_;
  bool classRowsRead_ = false;
  std::unique_ptr<StoreStatements> statements_;
};

// The store's own rules of a change, which its dry run keeps too: the name
// of an optional attribute's change in its failure lines, and the line of a
// class the store lacks (byte for byte).
std::string OptionalChangeName(const std::string& className, const std::string& attrName);
std::string NoSuchClassLine(const std::string& what);

}  // namespace nds
