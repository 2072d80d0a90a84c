// A schema as schdiff compares it: definitions with their fields and lists,
// names as 8-bit text in the workstation's code page, in their source's order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/nwclient.h"
#include "restore/records.h"

namespace schdiff {

enum ItemList : std::size_t {
  kSuperClasses,
  kContainmentClasses,
  kNamingAttrs,
  kMandatoryAttrs,
  kOptionalAttrs,
};
inline constexpr std::size_t kItemListCount = 5;

struct AttrDef {
  std::string name;
  std::uint32_t flags = 0;
  std::uint32_t syntax = 0;
  std::uint32_t lower = 0;
  std::uint32_t upper = 0;
  std::vector<std::uint8_t> id;
  bool base() const { return (flags & kNdsBaseFlag) != 0; }
};

struct ClassDef {
  std::string name;
  std::uint32_t flags = 0;
  std::vector<std::uint8_t> id;
  std::array<NameList, kItemListCount> lists;  // each in one block of text, as the reader keeps it
  bool base() const { return (flags & kNdsBaseFlag) != 0; }
};

struct Schema {
  std::vector<AttrDef> attrs;
  std::vector<ClassDef> classes;
};

// The words for each list in lines and documents.
inline constexpr const char* kListNames[kItemListCount] = {
    "super classes", "containment classes", "naming attributes", "mandatory attributes",
    "optional attributes"};

}  // namespace schdiff
