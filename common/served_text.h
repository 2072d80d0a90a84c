// The section after "[EOF]" in which the archive of a directory that serves
// its own definition texts (an LDAP server) keeps each one byte for byte:
//
//   [Served definitions]
//   attributeTypes,<name>,<text>
//   objectClasses,<name>,<text>
//   ldapSyntaxes,<OID>,<text>      (a syntax a schema entry defines)
//
// <name> is the name the lines above the end marker give the definition;
// <text> is the server's value with every byte that a line cannot hold as it
// stands (below 0x20, 0x7F) and the backslash written as \ and two hex
// digits. Readers of the lines above stop at "[EOF]", so they never see it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace archive_format {

inline constexpr std::string_view kServedMarker = "[Served definitions]";
inline constexpr std::string_view kServedAttribute = "attributeTypes";
inline constexpr std::string_view kServedClass = "objectClasses";
inline constexpr std::string_view kServedSyntax = "ldapSyntaxes";

std::string EscapeServedText(std::string_view text);
// Nothing when text holds a \ not followed by two hex digits, or a byte that
// EscapeServedText would have escaped.
std::optional<std::string> UnescapeServedText(std::string_view text);

std::string ServedLine(bool isClass, std::string_view name, std::string_view text);
// kind: kServedAttribute, kServedClass or kServedSyntax.
std::string ServedLine(std::string_view kind, std::string_view name, std::string_view text);

struct ServedDefinition {
  bool isClass = false;
  bool isSyntax = false;  // name is then the syntax's OID
  std::string name;
  std::string text;  // unescaped
};
// Nothing, with *error saying what is wrong, for a line that is not one.
std::optional<ServedDefinition> ReadServedLine(std::string_view line, std::string* error);

}  // namespace archive_format
