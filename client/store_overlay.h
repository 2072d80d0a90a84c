// The dry run of a tree store: a directory of its own over a snapshot of the
// store's schema, read once at its first need, that holds the run's changes
// in memory and writes nothing. Its changes make the store's own checks
// before a write (StoreChecks in client/store.h); what only the store's
// write can find (another program's change since the schema was read, a
// full disk) is left to the real run.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/directory.h"

namespace nds {

class StoreOverlay : public Directory {
 public:
  // What the store lends its dry run: the read of its snapshot (handed the
  // sink of the overlay's copy), and its check before every change, named
  // by what the change's failure line calls it. Each queues its reason.
  struct Hooks {
    std::function<NdsStatus(SchemaSink*)> readSchema;
    std::function<NdsStatus(const std::string&)> checkUnchanged;
  };
  // ReadSettings and the rights are base's; base outlives the overlay.
  StoreOverlay(Directory& base, Hooks hooks);
  // As above, reading the snapshot with base.LoadSchema and checking nothing
  // more before a change.
  explicit StoreOverlay(Directory& base);

  NdsStatus ReadSettings(TreeSettings* settings) override;
  NdsStatus ReadRootRights(std::uint32_t* rights) override;
  NdsStatus ReadRootRightsOf(const std::string& identity, std::uint32_t* rights) override;
  // The snapshot as the run's changes left it, in the tree's order.
  NdsStatus LoadSchema(SchemaSink* sink) override;
  NdsStatus DefineAttr(const AttrDef& def) override;
  NdsStatus DefineClass(const ClassDef& def) override;
  NdsStatus AddOptional(const std::string& className, const std::string& attrName) override;
  std::unique_ptr<Directory> DryRun() override;
  const std::string& error() const override { return error_; }

 private:
  // Reads the snapshot when it has not; its failure is the call's.
  NdsStatus Snapshot();
  NdsStatus Unchanged(const std::string& what);
  NdsStatus Failed(NdsStatus status, std::string line);

  Directory& base_;
  Hooks hooks_;
  struct Definitions {
    std::vector<AttrDef> attrs;
    std::vector<ClassDef> classes;
    std::unordered_map<std::string, std::size_t> classesByName;  // byte for byte, as the store
  };
  bool read_ = false;
  Definitions held_;  // the snapshot
  Definitions made_;  // the run's new definitions, in order
  std::string error_;
};

}  // namespace nds
