/*
 * Turns a definition into one line of kind word, name and escaped text, and takes such a line
 * apart again. Writer and reader share the words of ServedKindWord and the byte rule of
 * MustEscape, which keeps the two directions in step. Reading splits at the first two commas,
 * looks up the kind, checks the name and unescapes the text last; the first check that fails sets
 * the message and ends the read.
 */
#include "common/served_text.h"

#include <algorithm>
#include <iterator>

#include "common/ascii.h"
#include "common/hex.h"

namespace archive_format {
namespace {

bool MustEscape(char c) { return ascii::IsControl(c) || c == '\\'; }

// ReadServedLine searches this list, so a kind left out of it is refused on reading even when
// ServedKindWord has a word for it.
constexpr ServedKind kKinds[] = {ServedKind::kAttribute, ServedKind::kClass,
                                 ServedKind::kSyntax,    ServedKind::kEntry,
                                 ServedKind::kMacro,     ServedKind::kContentRule};

}  // namespace

std::string_view ServedKindWord(ServedKind kind) {
  switch (kind) {
    case ServedKind::kClass:
      return kServedClass;
    case ServedKind::kSyntax:
      return kServedSyntax;
    case ServedKind::kEntry:
      return kServedEntry;
    case ServedKind::kMacro:
      return kServedMacro;
    case ServedKind::kContentRule:
      return kServedContentRule;
    default:
      return kServedAttribute;
  }
}

// Both copy each run of bytes that stand as they are whole.

std::string EscapeServedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;  // where the bytes not copied yet start
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!MustEscape(text[i])) continue;
    out.append(text.substr(run, i - run));
    hex::AppendEscaped(static_cast<unsigned char>(text[i]), hex::DigitCase::kUpper, &out);
    // For a, tab, b: at i = 1 the "a" is copied and \09 added, run becomes 2, and the "b" follows
    // after the loop.
    run = i + 1;
  }
  out.append(text.substr(run));
  return out;
}

std::optional<std::string> UnescapeServedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;  // where the bytes not copied yet start
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      if (MustEscape(text[i])) return std::nullopt;
      continue;
    }
    // Both digits must lie inside text: in "bad \5" the backslash is at 4 of 6 bytes, and 4 + 2
    // reaches the end.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex::DigitValue(text[i + 1]);
    const int low = hex::DigitValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.append(text.substr(run, i - run));
    // "5C" gives 5 * 16 + 12 = 92, the backslash itself.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
    run = i + 1;
  }
  out.append(text.substr(run));
  return out;
}

std::string ServedLine(bool isClass, std::string_view name, std::string_view text) {
  return ServedLine(isClass ? ServedKind::kClass : ServedKind::kAttribute, name, text);
}

std::string ServedLine(ServedKind kind, std::string_view name, std::string_view text) {
  std::string line(ServedKindWord(kind));
  line += ',';
  // The name goes in unescaped, so it must hold no comma, or the reader would split the line too
  // early.
  line += name;
  line += ',';
  line += EscapeServedText(text);
  return line;
}

std::optional<ServedDefinition> ReadServedLine(std::string_view line, std::string* error) {
  const std::size_t first = line.find(',');
  // A missing first comma passes its npos on, so the one check below covers both commas.
  const std::size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
  if (second == std::string_view::npos) {
    *error = "a served definition needs its kind, name and text";
    return std::nullopt;
  }
  ServedDefinition d;
  const std::string_view word = line.substr(0, first);
  const ServedKind* kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                        [word](ServedKind k) { return ServedKindWord(k) == word; });
  if (kind == std::end(kKinds)) {
    *error =
        "a served definition's kind must be attributeTypes, objectClasses, ldapSyntaxes, "
        "schemaEntry, olcObjectIdentifier or dITContentRules";
    return std::nullopt;
  }
  d.kind = *kind;
  d.name = std::string(line.substr(first + 1, second - first - 1));
  const bool layout = d.kind == ServedKind::kEntry || d.kind == ServedKind::kMacro ||
                      d.kind == ServedKind::kContentRule;
  if (layout && d.name.empty()) {
    *error = "a served " + std::string(word) + " line's name is empty";
    return std::nullopt;
  }
  if (d.kind == ServedKind::kEntry && second + 1 != line.size()) {
    *error = "a schemaEntry line holds nothing after its name";
    return std::nullopt;
  }
  // Commas after the second belong to the text. When the second comma ends the line, substr starts
  // at the line's size and gives an empty text.
  std::optional<std::string> text = UnescapeServedText(line.substr(second + 1));
  if (!text) {
    *error = "a served definition's text holds a \\ not followed by two hex digits";
    return std::nullopt;
  }
  d.text = std::move(*text);
  return d;
}

}  // namespace archive_format
