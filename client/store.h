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
#include <utility>
#include <vector>

#include "client/directory.h"

struct sqlite3;

namespace nds {

struct StoreStatements;  // the store's prepared statements, kept for reuse

// "The occurrence-th call of `call` in a process returns `status` and does
// nothing else"; with `onward`, that call and every later one.
struct FaultRule {
  std::int64_t id = 0;  // set by ReadFaults
  std::string call;
  std::uint32_t occurrence = 1;
  bool onward = false;
  std::int32_t status = 0;
  std::uint32_t fired = 0;  // how often it has fired, over all processes
  bool operator==(const FaultRule&) const = default;
};

// The rights a new store grants its administrator: every right.
inline constexpr std::uint32_t kAllRights = 0xFFFFFFFFu;

class TreeStore {
 public:
  // Makes a new store at path with default settings, the default login
  // granted kAllRights, and an empty schema. Refuses an existing file.
  static std::unique_ptr<TreeStore> Create(const std::string& path, std::string* error);
  // Opens an existing store. Refuses, untouched, a file that is not a tree
  // store, is damaged, or has an older or a newer layout.
  static std::unique_ptr<TreeStore> Open(const std::string& path, std::string* error);

  ~TreeStore();
  TreeStore(const TreeStore&) = delete;
  TreeStore& operator=(const TreeStore&) = delete;

  // Each returns false on failure, with error() saying why; a failed change
  // leaves the store as it was.
  bool ReadSettings(TreeSettings* settings);
  bool WriteSettings(const TreeSettings& settings);
  bool ReadRights(const std::string& identity, std::uint32_t* rights);  // 0 without a grant
  bool WriteRights(const std::string& identity, std::uint32_t rights);
  // Every identity with a grant and its rights, in identity order (ndstree show).
  bool ReadAllRights(std::vector<std::pair<std::string, std::uint32_t>>* grants);

  // The schema in the tree's order. From then on every change of the schema
  // first checks that no other program has changed the store since, and
  // fails, writing nothing, if one has: the caller's copy would be stale.
  bool LoadSchema(std::vector<AttrDef>* attrs, std::vector<ClassDef>* classes);
  // The same, handed to sink a definition at a time; a failure may come after some.
  bool LoadSchema(SchemaSink* sink);
  // Each appends at the end of the tree's order. The caller has made sure
  // that the name is new: the client checks its copy of the schema, which
  // the check above keeps current. (The store holds no index on names, so
  // that a change writes no more than its own row.)
  bool AddAttr(const AttrDef& def);
  bool AddClass(const ClassDef& def);
  // Many definitions in one transaction, in the order given (ndstree create
  // --from); refuses a name the tree or the batch already has, byte for byte.
  bool AddDefinitions(const std::vector<AttrDef>& attrs, const std::vector<ClassDef>& classes);
  // Appends attr at the end of the optional list of the class at position
  // (from 0, in the tree's order), which must be named className; the class
  // keeps its place.
  bool AddOptional(std::size_t position, const std::string& className, const std::string& attrName);

  bool ReadFaults(std::vector<FaultRule>* rules);
  bool AddFault(const FaultRule& rule);
  bool ClearFaults();
  // Adds one to the fired count of the rule with this id.
  bool CountFired(std::int64_t id);

  const std::string& error() const { return error_; }

 private:
  explicit TreeStore(sqlite3* db);
  bool AddAll(std::span<const AttrDef> attrs, std::span<const ClassDef> classes, bool checkNames);
  bool NamesAreNew(std::span<const AttrDef> attrs, std::span<const ClassDef> classes);
  bool ReadDataVersion(std::optional<std::int64_t>* version);
  // True when no other connection has committed since the schema was loaded
  // (or none was loaded); otherwise false with error() set.
  bool UnchangedSinceLoad(const std::string& what);
  sqlite3* db_;
  std::string error_;
  std::optional<std::int64_t> loadedVersion_;  // PRAGMA data_version at LoadSchema
  std::unique_ptr<StoreStatements> statements_;
};

}  // namespace nds
