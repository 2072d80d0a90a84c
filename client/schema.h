// The client's copy of the tree's schema: the definitions in the tree's
// order, and the position of each by its folded name, attributes and classes
// apart (two name spaces). Names are UTF-8; they match without regard to
// letter case (FoldName), and of two that fold alike the first is found.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "client/directory.h"

namespace nds {

class Schema {
 public:
  // Replaces the schema with the tree's, read a definition at a time. On
  // failure returns the directory's status and leaves the schema empty.
  NdsStatus Load(Directory* directory);

  const std::vector<AttrDef>& attrs() const { return attrs_; }
  const std::vector<ClassDef>& classes() const { return classes_; }

  // The position of the definition named utf8 in any letter case, if any.
  std::optional<std::size_t> FindAttr(std::string_view utf8) const;
  std::optional<std::size_t> FindClass(std::string_view utf8) const;

  // Each appends at the end of the tree's order.
  void AppendAttr(AttrDef def);
  void AppendClass(ClassDef def);
  // Appends attrName to the optional list of the class at position.
  void AppendOptional(std::size_t position, std::string attrName);

 private:
  class Loader;
  void Clear();

  std::vector<AttrDef> attrs_;
  std::vector<ClassDef> classes_;
  std::unordered_map<std::string, std::size_t> attrIndex_;  // folded name -> position
  std::unordered_map<std::string, std::size_t> classIndex_;
};

}  // namespace nds
