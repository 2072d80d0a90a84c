// The client's copy of the tree's schema: the definitions in the tree's
// order, and the position of each by its folded name, attributes and classes
// apart (two name spaces). Names are UTF-8; they match without regard to
// letter case (FoldName), and of two that fold alike the first is found.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/directory.h"

namespace nds {

// The identifier of a call's information block, at most kNdsMaxIdLength bytes of it.
inline std::vector<std::uint8_t> IdentifierBytes(std::uint32_t length, const std::uint8_t* bytes) {
  return std::vector<std::uint8_t>(bytes, bytes + std::min<std::uint32_t>(length, kNdsMaxIdLength));
}

// A class as the schema keeps it: the seam's ClassDef with its item names in
// one block of text rather than a string each, since a large tree's classes
// hold far more item names than the tree holds definitions.
struct SchemaClass {
  std::string name;
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> asn1;
  std::string itemText;                 // every item name, one after another, in ItemList order
  std::vector<std::uint32_t> itemEnds;  // where each name ends in itemText
  std::array<std::uint32_t, kItemListCount> listEnds{};  // where each list ends in itemEnds

  static SchemaClass From(const ClassDef& def);
  ClassDef Def() const;
  std::size_t ItemCount(ItemList list) const;
  // The i-th name of list, valid until the class next changes.
  std::string_view Item(ItemList list, std::size_t i) const;
  // Appends a name at the end of the optional list, the last.
  void AppendOptional(std::string_view attrName);
};

class Schema {
 public:
  // Replaces the schema with the tree's, read a definition at a time. On
  // failure returns the directory's status and leaves the schema empty.
  NdsStatus Load(Directory* directory);

  const std::vector<AttrDef>& attrs() const { return attrs_; }
  const std::vector<SchemaClass>& classes() const { return classes_; }

  // The position of the definition named utf8 in any letter case, if any.
  std::optional<std::size_t> FindAttr(std::string_view utf8) const;
  std::optional<std::size_t> FindClass(std::string_view utf8) const;

  // Each appends at the end of the tree's order.
  void AppendAttr(AttrDef def);
  void AppendClass(const ClassDef& def);
  // Appends attrName to the optional list of the class at position.
  void AppendOptional(std::size_t position, std::string_view attrName);

 private:
  class Loader;
  void Clear();

  std::vector<AttrDef> attrs_;
  std::vector<SchemaClass> classes_;
  std::unordered_map<std::string, std::size_t> attrIndex_;  // folded name -> position
  std::unordered_map<std::string, std::size_t> classIndex_;
};

}  // namespace nds
