#include "tools/show_text.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "client/codepage.h"
#include "common/hex.h"

namespace nds::treetext {
namespace {

constexpr const char* kListKeys[kItemListCount] = {"super", "containment", "naming", "mandatory",
                                                   "optional"};

// Reads the 32 bits as two's complement, so 0xFFFFFFFF prints as -1 rather than 4294967295.
std::string Signed(std::uint32_t value) { return std::to_string(static_cast<std::int32_t>(value)); }

std::string Flags(std::uint32_t flags) {
  return Signed(flags) + ((flags & kNdsBaseFlag) != 0 ? " (base)" : " (extension)");
}

// An empty identifier becomes the word "none", so the field is never blank in the output.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  return bytes.empty() ? "none" : hex::Encode(bytes);
}

std::string Bounds(const AttrDef& def) { return Signed(def.lower) + ".." + Signed(def.upper); }

std::string Joined(const std::vector<std::string>& names, const char* separator) {
  if (names.empty()) return "none";
  std::string text;
  // The separator goes in only once text has content, so "a" and "b" with ", " give "a, b" with
  // nothing trailing.
  for (const std::string& name : names) text += (text.empty() ? "" : separator) + name;
  return text;
}

// By folded name, then by name, so the order does not hang on letter case alone.
bool Before(const std::string& left, const std::string& right) {
  const std::string a = FoldName(left);
  const std::string b = FoldName(right);
  return a != b ? a < b : left < right;
}

// Takes the list by value and sorts that copy, leaving the caller's definition in its own order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), Before);
  return names;
}

}  // namespace

std::string LabelledSchema(const Definitions& schema) {
  std::string text;
  for (const AttrDef& def : schema.attrs) {
    text += "attribute: " + def.name + "\n";
    text += "  flags: " + Flags(def.flags) + "\n";
    text += "  syntax: " + std::to_string(def.syntax) + "\n";
    text += "  bounds: " + Bounds(def) + "\n";
    text += "  identifier: " + Hex(def.asn1) + "\n";
  }
  for (const ClassDef& def : schema.classes) {
    text += "class: " + def.name + "\n";
    text += "  flags: " + Flags(def.flags) + "\n";
    text += "  identifier: " + Hex(def.asn1) + "\n";
    for (std::size_t list = 0; list < kItemListCount; ++list) {
      text +=
          std::string("  ") + kItemListNames[list] + ": " + Joined(def.items[list], ", ") + "\n";
    }
  }
  return text;
}

std::string SchemaLines(const Definitions& schema) {
  std::vector<const ClassDef*> classes;
  for (const ClassDef& def : schema.classes) classes.push_back(&def);
  std::vector<const AttrDef*> attrOrder;
  for (const AttrDef& def : schema.attrs) attrOrder.push_back(&def);
  // Sorting pointers avoids copying definitions and leaves schema untouched. Entries with
  // identical names compare equal, and the stable sort keeps them in schema order.
  std::stable_sort(attrOrder.begin(), attrOrder.end(),
                   [](const AttrDef* a, const AttrDef* b) { return Before(a->name, b->name); });
  std::stable_sort(classes.begin(), classes.end(),
                   [](const ClassDef* a, const ClassDef* b) { return Before(a->name, b->name); });
  std::string text;
  for (const AttrDef* def : attrOrder) {
    text += "attribute " + def->name + " | flags " + Signed(def->flags) + " | syntax " +
            std::to_string(def->syntax) + " | bounds " + Bounds(*def) + " | identifier " +
            Hex(def->asn1) + "\n";
  }
  for (const ClassDef* def : classes) {
    text +=
        "class " + def->name + " | flags " + Signed(def->flags) + " | identifier " + Hex(def->asn1);
    for (std::size_t list = 0; list < kItemListCount; ++list) {
      // Sorting each list first means that two classes differing only in list order print the same
      // line.
      text += std::string(" | ") + kListKeys[list] + " " + Joined(Sorted(def->items[list]), ",");
    }
    text += "\n";
  }
  return text;
}

Definitions SelectDefinitions(const Definitions& schema, const std::vector<std::string>& names,
                              std::vector<std::string>* unknown) {
  // Folding the requested names once makes each lookup below a single hash probe, and repeated
  // requests collapse into one key.
  std::unordered_set<std::string> wanted;
  for (const std::string& name : names) wanted.insert(FoldName(name));
  std::unordered_set<std::string> found;
  Definitions selected;
  for (const AttrDef& def : schema.attrs) {
    const std::string key = FoldName(def.name);
    if (wanted.contains(key)) {
      selected.attrs.push_back(def);
      found.insert(key);
    }
  }
  // Classes are checked against the full wanted set, even for keys an attribute already matched,
  // so one name can select both an attribute and a class.
  for (const ClassDef& def : schema.classes) {
    const std::string key = FoldName(def.name);
    if (wanted.contains(key)) {
      selected.classes.push_back(def);
      found.insert(key);
    }
  }
  // Walks names rather than the set to keep the caller's order and spelling; a missing name given
  // twice is reported twice. Results are appended without clearing *unknown, which must point to a
  // vector whenever a name goes unmatched.
  for (const std::string& name : names) {
    if (!found.contains(FoldName(name))) unknown->push_back(name);
  }
  return selected;
}

}  // namespace nds::treetext
