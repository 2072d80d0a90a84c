/*
 * Turns a served definition into one archive line and back. Writing escapes the text field alone;
 * reading splits at the first two commas, checks the kind and unescapes the rest, so commas in the
 * text need no escape. Both directions share MustEscape, so the reader refuses a raw byte that the
 * writer would have escaped.
 */
#include "common/served_text.h"

namespace archive_format {
namespace {

bool MustEscape(unsigned char byte) { return byte < 0x20 || byte == 0x7F || byte == '\\'; }

// Gives -1 for a character that is no hex digit. Lower case is accepted too, though
// EscapeServedText writes upper case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EscapeServedText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!MustEscape(byte)) {
      out.push_back(c);
      continue;
    }
    out.push_back('\\');
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0xF]);
  }
  return out;
}

std::optional<std::string> UnescapeServedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte != '\\') {
      if (MustEscape(byte)) return std::nullopt;
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: in "bad \5" the backslash is at 4 and the size is 6,
    // so 4 + 2 >= 6 refuses it.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // For \5C this is 5 * 16 + 12 = 92, the backslash itself.
    out.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return out;
}

std::string ServedLine(bool isClass, std::string_view name, std::string_view text) {
  return ServedLine(isClass ? kServedClass : kServedAttribute, name, text);
}

std::string ServedLine(std::string_view kind, std::string_view name, std::string_view text) {
  std::string line(kind);
  line += ',';
  // The name goes in unescaped, so it must hold no comma or line end.
  line += name;
  line += ',';
  line += EscapeServedText(text);
  return line;
}

std::optional<ServedDefinition> ReadServedLine(std::string_view line, std::string* error) {
  const std::size_t first = line.find(',');
  // With no first comma, second is npos as well, so one test covers either comma missing.
  const std::size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
  if (second == std::string_view::npos) {
    *error = "a served definition needs its kind, name and text";
    return std::nullopt;
  }
  ServedDefinition d;
  const std::string_view kind = line.substr(0, first);
  if (kind != kServedAttribute && kind != kServedClass && kind != kServedSyntax) {
    *error = "a served definition's kind must be attributeTypes, objectClasses or ldapSyntaxes";
    return std::nullopt;
  }
  d.isClass = kind == kServedClass;
  d.isSyntax = kind == kServedSyntax;
  // In "ldapSyntaxes,1.2.3,..." the commas are at 12 and 18, so the name is the 5 characters from
  // 13.
  d.name = std::string(line.substr(first + 1, second - first - 1));
  std::optional<std::string> text = UnescapeServedText(line.substr(second + 1));
  if (!text) {
    *error = "a served definition's text holds a \\ not followed by two hex digits";
    return std::nullopt;
  }
  d.text = std::move(*text);
  return d;
}

}  // namespace archive_format
