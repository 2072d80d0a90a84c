#include "client/schema.h"

#include <utility>

#include "client/codepage.h"

namespace nds {

namespace {

std::optional<std::size_t> Find(const std::unordered_map<std::string, std::size_t>& index,
                                std::string_view utf8) {
  // The folded name's memory is kept for the next look-up, as the code page
  // keeps its conversion's.
  thread_local std::string folded;
  FoldNameInto(utf8, &folded);
  const auto found = index.find(folded);
  if (found == index.end()) return std::nullopt;
  return found->second;
}

}  // namespace

// With superclass "Top" and containment class "Site", itemText is "TopSite", itemEnds is 3, 7 and
// listEnds starts 1, 2. The first pass only adds up sizes, so each array is allocated once.
SchemaClass SchemaClass::From(const ClassDef& def) {
  SchemaClass kept{def.name, def.flags, def.asn1, {}, {}, {}};
  std::size_t bytes = 0;
  std::size_t names = 0;
  for (const auto& list : def.items) {
    names += list.size();
    for (const std::string& item : list) bytes += item.size();
  }
  kept.itemText.reserve(bytes);
  kept.itemEnds.reserve(names);
  for (std::size_t list = 0; list < kItemListCount; ++list) {
    for (const std::string& item : def.items[list]) {
      kept.itemText += item;
      kept.itemEnds.push_back(static_cast<std::uint32_t>(kept.itemText.size()));
    }
    kept.listEnds[list] = static_cast<std::uint32_t>(kept.itemEnds.size());
  }
  return kept;
}

ClassDef SchemaClass::Def() const {
  ClassDef def;
  def.name = name;
  def.flags = flags;
  def.asn1 = asn1;
  for (std::size_t list = 0; list < kItemListCount; ++list) {
    const auto which = static_cast<ItemList>(list);
    for (std::size_t i = 0; i < ItemCount(which); ++i) def.items[list].emplace_back(Item(which, i));
  }
  return def;
}

// A list starts where the one before it ends, so an empty list has two equal ends and a count of
// 0.
std::size_t SchemaClass::ItemCount(ItemList list) const {
  const std::uint32_t start = list == 0 ? 0 : listEnds[list - 1];
  return listEnds[list] - start;
}

// i must be below ItemCount(list). The view points into itemText, so it must not be used after
// AppendOptional, which can move the text.
std::string_view SchemaClass::Item(ItemList list, std::size_t i) const {
  const std::size_t at = (list == 0 ? 0 : listEnds[list - 1]) + i;
  const std::uint32_t start = at == 0 ? 0 : itemEnds[at - 1];
  return std::string_view(itemText).substr(start, itemEnds[at] - start);
}

// Works only because the optional attributes are the last list: the new name goes at the end of
// the text and no other list's end has to move.
void SchemaClass::AppendOptional(std::string_view attrName) {
  itemText += attrName;
  itemEnds.push_back(static_cast<std::uint32_t>(itemText.size()));
  listEnds[kOptionalAttrs] = static_cast<std::uint32_t>(itemEnds.size());
}

// Takes the tree's definitions straight into the schema.
class Schema::Loader : public SchemaSink {
 public:
  explicit Loader(Schema* schema) : schema_(schema) {}
  // Reserving up front spares the vectors and indexes from growing while the definitions arrive.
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
  // A load that fails midway may have appended some definitions; clearing them leaves an empty
  // schema instead of a partial one.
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
  // The size before the append is the position the definition is about to get, and the name has to
  // be read before def is moved away.
  attrIndex_.emplace(FoldName(def.name), attrs_.size());  // an earlier one keeps the name
  attrs_.push_back(std::move(def));
}

void Schema::AppendClass(const ClassDef& def) {
  classIndex_.emplace(FoldName(def.name), classes_.size());
  classes_.push_back(SchemaClass::From(def));
}

// The position must be one FindClass returned since the last load.
void Schema::AppendOptional(std::size_t position, std::string_view attrName) {
  classes_[position].AppendOptional(attrName);
}

}  // namespace nds
