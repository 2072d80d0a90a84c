// The five name lists of a class definition, in the order every archive
// block, request buffer and result holds them; the one list of them for the
// client, its seam and schdiff.
#pragma once

#include <cstddef>

namespace nds {

enum ItemList : std::size_t {
  kSuperClasses,
  kContainmentClasses,
  kNamingAttrs,
  kMandatoryAttrs,
  kOptionalAttrs,
  kItemListCount
};

// Each list's words in lines, listings and documents, in the lists' order.
inline constexpr const char* kItemListNames[kItemListCount] = {
    "super classes", "containment classes", "naming attributes", "mandatory attributes",
    "optional attributes"};

}  // namespace nds
