// LDAP schema definitions as text (RFC 4512 attribute type, object class and
// DIT content rule descriptions), read with libldap's own parser (as slapd reads them) into an
// ordered list of fields and written back, so a definition that the client
// changes keeps every field it does not touch.
//
// Quoted values are kept as the text holds them: slapd takes a backslash in a
// quoted value as itself, so DESC 'a \\ b' is served and read back unchanged.
// Values whose escapes mean something (our X-NDS-* words) are escaped and
// read by EscapedValue and UnescapedValue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nds::ldap {

struct SchemaField {
  enum class Form {
    kFlag,        // a keyword alone: SINGLE-VALUE, STRUCTURAL
    kWord,        // a word: SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32}, SUP top
    kWordList,    // ( a $ b )
    kQuoted,      // 'text'
    kQuotedList,  // ( 'a' 'b' )
  };
  std::string keyword;
  Form form = Form::kFlag;
  std::vector<std::string> values;  // quoted values without their quotes, as written
  bool operator==(const SchemaField&) const = default;
};

struct SchemaDescription {
  std::string oid;
  std::vector<SchemaField> fields;

  // The field with this keyword (any letter case), or null.
  const SchemaField* Find(std::string_view keyword) const;
  SchemaField* Find(std::string_view keyword);
  // A field's values, held by this description; empty when it is absent. A
  // one-word and a one-quoted value read as a list of one, as the server
  // writes one-item lists.
  const std::vector<std::string>& Values(std::string_view keyword) const;
  bool Has(std::string_view keyword) const { return Find(keyword) != nullptr; }
  bool operator==(const SchemaDescription&) const = default;
};

enum class SchemaKind { kAttributeType, kObjectClass, kContentRule };

// Reads one description of this kind; text may start with an "{n}" ordering
// prefix, which is dropped. Fields come in the order RFC 4512 gives them,
// extensions last in the text's order. Nothing, with *error saying where and
// what, for text that is not one.
std::optional<SchemaDescription> ParseDescription(std::string_view text, SchemaKind kind,
                                                  std::string* error);

// The description as text: fields in their order, quoted values as they are,
// one-item lists of quoted values in parentheses.
std::string WriteDescription(const SchemaDescription& description);

// A value for quotes: ' as \27 and \ as \5C.
std::string EscapedValue(std::string_view value);
// The value with every \HH as its byte; nothing, with *error saying what,
// for a \ not followed by two hex digits.
std::optional<std::string> UnescapedValue(std::string_view value, std::string* error);

// An "{n}" prefix's number, or nothing when text has none.
std::optional<unsigned> OrderingPrefix(std::string_view text);
std::string_view WithoutOrderingPrefix(std::string_view text);
// The OID of a description without reading the rest; empty when it has none.
std::string_view DescriptionOid(std::string_view text);

}  // namespace nds::ldap
