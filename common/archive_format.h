// The text format of SCHEMA.DAT, written once for every reader and writer of
// it (scharch's writer, schrest's reader, ndstree's archive text): the
// markers, the line end, the field split, the number and identifier fields,
// the letter-case rule of the markers and what a name may hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace archive_format {

inline constexpr std::string_view kAttributesMarker = "[Attributes]";
inline constexpr std::string_view kClassesMarker = "[Classes]";
inline constexpr std::string_view kEofMarker = "[EOF]";
// Every line ends so when written, on every host; readers take LF alone too.
inline constexpr std::string_view kLineEnd = "\r\n";

inline constexpr std::size_t kMaxNameLength = 32;        // characters of a schema name
inline constexpr std::size_t kMaxIdentifierLength = 32;  // bytes of a schema identifier
// The longest line a reader takes, in bytes before its line end: a class's
// item list is one line, so this bounds every definition an archive can hold.
inline constexpr std::size_t kMaxLineLength = 1024 * 1024;

// The pieces of a line cut at every comma, empty pieces dropped, blanks kept;
// at most the first `most` of them.
std::vector<std::string_view> SplitFields(
    std::string_view line, std::size_t most = std::numeric_limits<std::size_t>::max());

// Calls visit(field) for each piece of the line, as SplitFields cuts it,
// without gathering them.
template <typename Visit>
void ForEachField(std::string_view line, Visit&& visit) {
  std::size_t start = 0;
  while (start <= line.size()) {
    std::size_t end = line.find(',', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) visit(line.substr(start, end - start));
    start = end + 1;
  }
}

// Equal without regard to the case of the letters A to Z; no other character
// folds. Markers are compared so.
bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right);

// A number field as written: the 32 bits as a signed decimal, so 4294967295
// is "-1".
std::string NumberText(std::uint32_t value);

// A number field as read: blanks or tabs, an optional sign, decimal digits,
// blanks or tabs, with a value from -2147483648 to 4294967295. Returns its 32
// bits, or nothing for any other text.
std::optional<std::uint32_t> ParseNumber(std::string_view field);

// Two lower-case hex digits per identifier byte, in order; "" for length 0.
// Reads no further than kMaxIdentifierLength bytes whatever the length says.
std::string IdentifierText(std::uint32_t length, const std::uint8_t* bytes);

// Decodes the first 2 x length characters of hexDigits, digits of either
// case, into bytes. Returns false, leaving bytes untouched, when there are
// fewer or one of them is not a hex digit. length is at most kMaxIdentifierLength.
bool DecodeIdentifier(std::string_view hexDigits, std::size_t length, std::uint8_t* bytes);

// True when the format can hold the name as a field: no comma, CR or LF.
bool FitsArchive(std::string_view name);

// Why a name cannot be written into SCHEMA.DAT, or kFits.
enum class NameFault {
  kFits,
  kEmpty,      // a reader drops empty fields: the line would shift
  kMarker,     // [Attributes], [Classes] or [EOF] in any letter case ends a section
  kSeparator,  // a comma, CR or LF splits the field or the line
  kControl,    // any other control character, which every reader refuses
};
// A definition's name: the first field of its line, where readers look for a marker.
NameFault DefinitionNameFault(std::string_view name);
// An item of a class's list: a marker there is only a name.
NameFault ItemNameFault(std::string_view name);

// True when the name holds a control character (a byte below 0x20, or 0x7F),
// which must not reach a console or a run log raw.
bool HasControlCharacter(std::string_view name);

}  // namespace archive_format
