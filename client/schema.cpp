#include "client/schema.h"

#include <utility>

#include "client/codepage.h"

namespace nds {

namespace {

std::optional<std::size_t> Find(const std::unordered_map<std::string, std::size_t>& index,
                                std::string_view utf8) {
  const auto found = index.find(FoldName(utf8));
  if (found == index.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// Takes the tree's definitions straight into the schema.
class Schema::Loader : public SchemaSink {
 public:
  explicit Loader(Schema* schema) : schema_(schema) {}
  void Counts(std::size_t attrs, std::size_t classes) override {
    schema_->attrs_.reserve(attrs);
    schema_->classes_.reserve(classes);
    schema_->attrIndex_.reserve(attrs);
    schema_->classIndex_.reserve(classes);
  }
  void Attr(const AttrDef& def) override { schema_->AppendAttr(def); }
  void Class(const ClassDef& def) override { schema_->AppendClass(def); }

 private:
  Schema* schema_;
};

NdsStatus Schema::Load(Directory* directory) {
  Clear();
  Loader loader(this);
  const NdsStatus status = directory->LoadSchema(&loader);
  if (status != kNdsOk) Clear();
  return status;
}

void Schema::Clear() {
  attrs_.clear();
  classes_.clear();
  attrIndex_.clear();
  classIndex_.clear();
}

std::optional<std::size_t> Schema::FindAttr(std::string_view utf8) const {
  return Find(attrIndex_, utf8);
}

std::optional<std::size_t> Schema::FindClass(std::string_view utf8) const {
  return Find(classIndex_, utf8);
}

void Schema::AppendAttr(AttrDef def) {
  attrIndex_.emplace(FoldName(def.name), attrs_.size());  // an earlier one keeps the name
  attrs_.push_back(std::move(def));
}

void Schema::AppendClass(ClassDef def) {
  classIndex_.emplace(FoldName(def.name), classes_.size());
  classes_.push_back(std::move(def));
}

void Schema::AppendOptional(std::size_t position, std::string attrName) {
  classes_[position].items[kOptionalAttrs].push_back(std::move(attrName));
}

}  // namespace nds
