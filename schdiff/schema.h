// A schema as schdiff compares it: definitions with their fields and lists,
// names as 8-bit text in the workstation's code page, in their source's order.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/archive_records.h"
#include "common/item_lists.h"
#include "common/nwclient.h"

namespace schdiff {

using nds::ItemList;
using enum nds::ItemList;

// A schema identifier, its bytes held in place: at most kNdsMaxIdLength.
class Identifier {
 public:
  Identifier() = default;
  Identifier(const std::uint8_t* bytes, std::size_t length)
      : length_(std::min(length, kNdsMaxIdLength)) {
    std::copy_n(bytes, length_, bytes_.begin());
  }
  bool empty() const { return length_ == 0; }
  const std::uint8_t* begin() const { return bytes_.data(); }
  const std::uint8_t* end() const { return bytes_.data() + length_; }
  bool operator==(const Identifier& other) const {
    return std::equal(begin(), end(), other.begin(), other.end());
  }

 private:
  std::array<std::uint8_t, kNdsMaxIdLength> bytes_{};
  std::size_t length_ = 0;
};

struct AttrDef {
  std::string name;
  std::uint32_t flags = 0;
  std::uint32_t syntax = 0;
  std::uint32_t lower = 0;
  std::uint32_t upper = 0;
  Identifier id;
  bool base() const { return (flags & kNdsBaseFlag) != 0; }
};

struct ClassDef {
  std::string name;
  std::uint32_t flags = 0;
  Identifier id;
  std::array<NameList, kItemListCount> lists;  // each in one block of text, as the reader keeps it
  bool base() const { return (flags & kNdsBaseFlag) != 0; }
};

// Each definition's text as the source's directory served it (an LDAP
// server's own value), by the name its definition has above; empty for a
// source that keeps no such text (a tree store and its archives).
struct ServedTexts {
  std::unordered_map<std::string, std::string> attrs;
  std::unordered_map<std::string, std::string> classes;
  // The OID macros of its schema entries: lower-cased name to the OID it
  // resolves to (in load order), and to the name as spelled.
  std::unordered_map<std::string, std::string> macros;
  std::unordered_map<std::string, std::string> macroNames;
  // Its DIT content rules: lower-cased OID to the served text.
  std::unordered_map<std::string, std::string> contentRules;
  // Whether a text was held in a schema entry: OpenLDAP's cn=config. Texts
  // in none are a server's that keeps its schema behind its subschema entry
  // (389 Directory Server).
  bool inSchemaEntries = false;
};

struct Schema {
  std::vector<AttrDef> attrs;
  std::vector<ClassDef> classes;
  ServedTexts served;
};

// The words for each list in lines and documents.
using nds::kItemListNames;

}  // namespace schdiff
