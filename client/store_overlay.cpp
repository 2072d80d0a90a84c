/*
 * Keeps a directory's schema changes in memory, while settings and rights are read straight from
 * the base. The schema lives in two parts: held_, a copy of the base's schema read at most once
 * with success, and made_, the definitions added since. Each change first passes the
 * checkUnchanged hook, then alters one of the two parts. LoadSchema hands out both, held_ first.
 */
#include "client/store_overlay.h"

#include <utility>

#include "client/notices.h"
#include "client/store.h"

namespace nds {

StoreOverlay::StoreOverlay(Directory& base, Hooks hooks) : base_(base), hooks_(std::move(hooks)) {}

// The hook captures base, not this overlay, so a copy made by DryRun can still read its snapshot
// after the overlay it came from is gone.
StoreOverlay::StoreOverlay(Directory& base)
    : StoreOverlay(base, {.readSchema = [&base](SchemaSink* sink) { return base.LoadSchema(sink); },
                          .checkUnchanged = [](const std::string&) { return kNdsOk; }}) {}

NdsStatus StoreOverlay::ReadSettings(TreeSettings* settings) {
  return base_.ReadSettings(settings);
}

NdsStatus StoreOverlay::ReadRootRights(std::uint32_t* rights) {
  return base_.ReadRootRights(rights);
}

NdsStatus StoreOverlay::ReadRootRightsOf(const std::string& identity, std::uint32_t* rights) {
  return base_.ReadRootRightsOf(identity, rights);
}

NdsStatus StoreOverlay::Failed(NdsStatus status, std::string line) {
  error_ = std::move(line);
  AddReason(error_);
  return status;
}

// The base queued the reason of its failure already.
NdsStatus StoreOverlay::Unchanged(const std::string& what) {
  const NdsStatus status = hooks_.checkUnchanged(what);
  // error() answers from this object's own string, so the base's text has to be copied.
  if (status != kNdsOk) error_ = base_.error();
  return status;
}

NdsStatus StoreOverlay::Snapshot() {
  if (read_) return kNdsOk;
  // Gathers into a local first: a read that fails partway leaves held_ empty and read_ false, and
  // the next call tries again.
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
  // The base queued its reason already.
  if (const NdsStatus status = hooks_.readSchema(&collect); status != kNdsOk) {
    error_ = base_.error();
    return status;
  }
  held_.attrs = std::move(collect.attrs);
  held_.classes = std::move(collect.classes);
  for (std::size_t i = 0; i < held_.classes.size(); ++i) {
    held_.classesByName.emplace(held_.classes[i].name, i);
  }
  read_ = true;
  return kNdsOk;
}

NdsStatus StoreOverlay::LoadSchema(SchemaSink* sink) {
  // Comes before Counts, so a failed read hands the sink nothing.
  if (const NdsStatus status = Snapshot(); status != kNdsOk) return status;
  sink->Counts(held_.attrs.size() + made_.attrs.size(),
               held_.classes.size() + made_.classes.size());
  // Attributes of both parts go before any class, since a class in held_ may by now list an
  // attribute from made_.
  for (const Definitions* part : {&held_, &made_}) {
    for (const AttrDef& def : part->attrs) sink->Attr(def);
  }
  for (const Definitions* part : {&held_, &made_}) {
    for (const ClassDef& def : part->classes) sink->Class(def);
  }
  return kNdsOk;
}

// A definition joins the end of the tree's order, after the snapshot, which
// is read only when a read or an optional attribute needs it.
NdsStatus StoreOverlay::DefineAttr(const AttrDef& def) {
  if (const NdsStatus status = Unchanged("cannot add definitions"); status != kNdsOk) return status;
  made_.attrs.push_back(def);
  return kNdsOk;
}

NdsStatus StoreOverlay::DefineClass(const ClassDef& def) {
  if (const NdsStatus status = Unchanged("cannot add definitions"); status != kNdsOk) return status;
  // The index is the size before the push, so the first class gets 0. Positions, unlike pointers,
  // stay valid when the vector grows or the overlay is copied.
  made_.classesByName.emplace(def.name, made_.classes.size());
  made_.classes.push_back(def);
  return kNdsOk;
}

NdsStatus StoreOverlay::AddOptional(const std::string& className, const std::string& attrName) {
  const std::string what = OptionalChangeName(className, attrName);
  if (const NdsStatus status = Unchanged(what); status != kNdsOk) return status;
  // Looking in made_ first spares the snapshot read for a class defined in this run.
  Definitions* part = &made_;
  auto found = made_.classesByName.find(className);
  if (found == made_.classesByName.end()) {
    if (const NdsStatus status = Snapshot(); status != kNdsOk) return status;
    part = &held_;
    found = held_.classesByName.find(className);
    if (found == held_.classesByName.end()) {
      return Failed(kStoreUnreadable, NoSuchClassLine(what));
    }
  }
  // With held classes Top and Site, a change to Site misses made_, finds 1 in held_ and extends
  // held_.classes[1].
  part->classes[found->second].items[kOptionalAttrs].push_back(attrName);
  return kNdsOk;
}

// A dry run within a dry run starts from this one's changes.
std::unique_ptr<Directory> StoreOverlay::DryRun() { return std::make_unique<StoreOverlay>(*this); }

}  // namespace nds
