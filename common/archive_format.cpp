/*
 * Cuts, parses and writes the fields of archive lines and decides which names a line can hold. The
 * reading and writing halves mirror each other: ParseNumber returns the 32 bits that NumberText
 * wrote, and DecodeIdentifier the bytes that IdentifierText wrote. DefinitionNameFault adds the
 * marker test and leaves the rest to ItemNameFault. No function keeps state between calls.
 */
#include "common/archive_format.h"

#include <algorithm>

#include "common/ascii.h"
#include "common/hex.h"

namespace archive_format {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<std::string_view> SplitFields(std::string_view line, std::size_t most) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // With <=, a line that ends in a comma makes a last pass over an empty piece, which is dropped;
  // after the last piece start is size + 1 and the loop ends.
  while (start <= line.size() && fields.size() < most) {
    std::size_t end = line.find(',', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) {
  return ascii::EqualsIgnoringCase(left, right);
}

std::string NumberText(std::uint32_t value) {
  return std::to_string(static_cast<std::int32_t>(value));
}

std::optional<std::uint32_t> ParseNumber(std::string_view field) {
  while (!field.empty() && IsBlank(field.front())) field.remove_prefix(1);
  while (!field.empty() && IsBlank(field.back())) field.remove_suffix(1);
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  constexpr std::uint64_t kMostPositive = 4294967295u;
  constexpr std::uint64_t kMostNegative = 2147483648u;
  std::uint64_t magnitude = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps magnitude far below the 64-bit limit however many digits
    // follow.
    if (magnitude > kMostPositive) return std::nullopt;
  }
  if (negative && magnitude > kMostNegative) return std::nullopt;
  const auto bits = static_cast<std::uint32_t>(magnitude);
  // Unsigned subtraction wraps to two's complement: "-7" gives 0xFFFFFFF9.
  return negative ? 0u - bits : bits;
}

std::string IdentifierText(std::uint32_t length, const std::uint8_t* bytes) {
  const std::size_t count = std::min<std::size_t>(length, kMaxIdentifierLength);
  return hex::Encode({bytes, count});
}

bool DecodeIdentifier(std::string_view hexDigits, std::size_t length, std::uint8_t* bytes) {
  // The length test comes first, so 2 * length cannot overflow.
  if (length > kMaxIdentifierLength || hexDigits.size() < 2 * length) return false;
  return hex::DecodeInto(hexDigits.substr(0, 2 * length), {bytes, length});
}

bool FitsArchive(std::string_view name) {
  return std::none_of(name.begin(), name.end(), IsSeparator);
}

// One pass over the name: a separator outranks any other control character.
// A byte that is neither a comma nor a control byte, as most are, is passed
// after those two tests.
NameFault ItemNameFault(std::string_view name) {
  if (name.empty()) return NameFault::kEmpty;
  NameFault fault = NameFault::kFits;
  for (const char c : name) {
    if (c == ',') return NameFault::kSeparator;
    if (!ascii::IsControl(c)) continue;
    if (IsSeparator(c)) return NameFault::kSeparator;
    // The scan goes on, since a later separator still wins: a tab followed by a comma gives
    // kSeparator.
    fault = NameFault::kControl;
  }
  return fault;
}

NameFault DefinitionNameFault(std::string_view name) {
  // Only a whole name matches a marker, so "[EOF],x" passes here and gets kSeparator below.
  for (const std::string_view marker : {kAttributesMarker, kClassesMarker, kEofMarker}) {
    if (EqualsIgnoringAsciiCase(name, marker)) return NameFault::kMarker;
  }
  return ItemNameFault(name);
}

bool HasControlCharacter(std::string_view name) { return ascii::HasControl(name); }

}  // namespace archive_format
