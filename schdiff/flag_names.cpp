/*
 * Names the set bits of a flag word from one table that attributes and classes share, each reading
 * only its own rows. FlagChangeOf parses a difference's two texts with ParseFlagWord, masks each
 * word by the other and passes what remains to FlagNames.
 */
#include "schdiff/flag_names.h"

#include <charconv>
#include <cstdio>

#include "client/ldap/definitions.h"
#include "common/nwclient.h"
#include "schdiff/plan.h"

namespace schdiff {
namespace {

struct FlagName {
  FlagOwner owner;
  std::uint32_t bit;
  const char* name;
};

// Lowest bit first within each owner.
constexpr FlagName kFlagNames[] = {
    {FlagOwner::kAttribute, nds::ldap::kSingleValuedFlag, "single-valued"},
    {FlagOwner::kAttribute, nds::ldap::kSizedFlag, "sized"},
    {FlagOwner::kAttribute, kNdsBaseFlag, "base"},
    {FlagOwner::kClass, nds::ldap::kEffectiveFlag, "effective"},
    {FlagOwner::kClass, kNdsBaseFlag, "base"},
    {FlagOwner::kClass, nds::ldap::kAuxiliaryFlag, "auxiliary"},
};

std::string HexWord(std::uint32_t bits) {
  // The prefix, at most eight digits and the end mark take 11 characters.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(bits));
  return text;
}

}  // namespace

std::vector<std::string> FlagNames(FlagOwner owner, std::uint32_t flags) {
  std::vector<std::string> names;
  std::uint32_t unnamed = flags;
  // The result is not sorted afterwards: its order is the table's.
  for (const FlagName& flag : kFlagNames) {
    if (flag.owner != owner || (flags & flag.bit) == 0) continue;
    names.emplace_back(flag.name);
    unnamed &= ~flag.bit;
  }
  // For an attribute, 35 loses 1 and 2 by name and leaves 0x20.
  if (unnamed != 0) names.push_back(HexWord(unnamed));
  return names;
}

std::optional<std::uint32_t> ParseFlagWord(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so "3x" yields 3 without an error; only
  // at falling short of end gives it away.
  if (text.empty() || error != std::errc() || at != end) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::optional<FlagChange> FlagChangeOf(const Difference& difference, FlagOwner owner) {
  if (difference.field != "flags" || difference.utf8) return std::nullopt;
  const std::optional<std::uint32_t> file = ParseFlagWord(difference.file);
  const std::optional<std::uint32_t> tree = ParseFlagWord(difference.tree);
  if (!file || !tree) return std::nullopt;
  // With 14 in the file and 6 in the tree, 14 & ~6 leaves 8 for the file, and 6 & ~14 leaves 0, an
  // empty list.
  return FlagChange{FlagNames(owner, *file & ~*tree), FlagNames(owner, *tree & ~*file)};
}

}  // namespace schdiff
