// The section after "[EOF]" in which the archive of a directory that serves
// its own definition texts (an LDAP server) keeps each one byte for byte:
//
//   [Served definitions]
//   attributeTypes,<name>,<text>       (built in: held by no schema entry)
//   objectClasses,<name>,<text>
//   schemaEntry,<entry>,               (a schema entry, in load order; the
//   olcObjectIdentifier,<macro>,<text>  lines up to the next schemaEntry line
//   ldapSyntaxes,<OID>,<text>           are its values, in the order it
//   attributeTypes,<name>,<text>        loads them)
//   objectClasses,<name>,<text>
//   dITContentRules,<OID>,<text>
//
// <name> is the name the lines above the end marker give the definition;
// <entry> the schema entry's name as the server holds it, without its {n};
// <text> is the server's value (a macro's as its entry holds it, without
// {n}) with every byte that a line cannot hold as it stands (below 0x20,
// 0x7F) and the backslash written as \ and two hex digits. Readers of the
// lines above stop at "[EOF]", so they never see it; an archive without
// schemaEntry lines (an older one) holds every definition as built in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace archive_format {

inline constexpr std::string_view kServedMarker = "[Served definitions]";
inline constexpr std::string_view kServedAttribute = "attributeTypes";
inline constexpr std::string_view kServedClass = "objectClasses";
inline constexpr std::string_view kServedSyntax = "ldapSyntaxes";
inline constexpr std::string_view kServedEntry = "schemaEntry";
inline constexpr std::string_view kServedMacro = "olcObjectIdentifier";
inline constexpr std::string_view kServedContentRule = "dITContentRules";

enum class ServedKind { kAttribute, kClass, kSyntax, kEntry, kMacro, kContentRule };

// The first field of a line of kind.
std::string_view ServedKindWord(ServedKind kind);

std::string EscapeServedText(std::string_view text);
// Nothing when text holds a \ not followed by two hex digits, or a byte that
// EscapeServedText would have escaped.
std::optional<std::string> UnescapeServedText(std::string_view text);

std::string ServedLine(bool isClass, std::string_view name, std::string_view text);
std::string ServedLine(ServedKind kind, std::string_view name, std::string_view text);

struct ServedDefinition {
  ServedKind kind = ServedKind::kAttribute;
  std::string name;  // a syntax's or a content rule's OID; a macro's name; an entry's name
  std::string text;  // unescaped; empty for an entry
  std::string
      entry;  // the schema entry whose value it is (empty: built in); set by the section's reader
};
// Nothing, with *error saying what is wrong, for a line that is not one.
std::optional<ServedDefinition> ReadServedLine(std::string_view line, std::string* error);

}  // namespace archive_format
