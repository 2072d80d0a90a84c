// Two texts of one definition as directories served them (RFC 4512
// descriptions), compared field by field.
#pragma once

#include <string_view>
#include <vector>

#include "schdiff/plan.h"

namespace schdiff {

// How the optional attributes (MAY) of a class count.
enum class MayRule {
  kSet,         // as a set of names, as MUST
  kTreeExtras,  // only the tree's names beyond the file's (a base class: the restore adds the rest)
  kIgnored,     // not at all
};

// Every field in which the file's text and the tree's differ: "OID", each
// keyword that either text gives (NAME, DESC, SYNTAX, each X- extension, ...)
// and "kind" for ABSTRACT, STRUCTURAL or AUXILIARY. Keywords and names match
// in any letter case; SUP of a class, MUST and MAY are sets. A text that is
// no definition differs as a whole, in "served text".
// Each difference says whether the tree's kind of server writes it so
// (kind_rewrites.h).
std::vector<Difference> CompareServed(std::string_view file, std::string_view tree, bool isClass,
                                      MayRule may);

// The base definitions of two kinds of server, each shipping its own: the
// same when their texts give one OID, whatever else they say.
std::vector<Difference> CompareOids(std::string_view file, std::string_view tree);

}  // namespace schdiff
