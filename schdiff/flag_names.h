// The bits of a definition's flag word by name, for the lines that say how a
// file's definition and the tree's differ in their flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace schdiff {

// Attribute flags and class flags are different sets of bits.
enum class FlagOwner { kAttribute, kClass };

// The names of the bits set in flags, lowest bit first; the bits that have
// no name here together as one hex word ("0x20"), last.
std::vector<std::string> FlagNames(FlagOwner owner, std::uint32_t flags);

// A flag word as a difference holds it: a signed 32-bit decimal. Nothing for
// any other text.
std::optional<std::uint32_t> ParseFlagWord(std::string_view text);

struct Difference;

// What a difference in "flags" comes to: the named bits that only one side
// has. Nothing for a difference in another field or with other values.
struct FlagChange {
  std::vector<std::string> onlyInFile;
  std::vector<std::string> onlyInTree;
};
std::optional<FlagChange> FlagChangeOf(const Difference& difference, FlagOwner owner);

}  // namespace schdiff
