/*
 * Turns schema definitions in RFC 4512's form into an ordered list of keyword fields, and such a
 * list back into text. ParseDescription drops the ordering prefix, gives libldap a NUL-terminated
 * copy, and has one of the From functions copy the parsed structure through FieldList into a
 * SchemaDescription before that structure is freed. WriteDescription goes the other way, led by
 * each field's form. The escape functions stand apart: neither reading nor writing calls them, so
 * a caller applies them to the values whose escapes carry meaning.
 */
#include "client/ldap/schema_text.h"

#include <ldap.h>
#include <ldap_schema.h>

#include <memory>

#include "common/ascii.h"
#include "common/hex.h"

namespace nds::ldap {
namespace {

// The values of a field that a description lacks.
const std::vector<std::string> kNoValues;

// Room made at once for a description's fields: few descriptions hold more.
constexpr std::size_t kUsualFields = 8;

// Schema text is ASCII outside quoted values: no locale is asked.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool SameKeyword(std::string_view a, std::string_view b) { return ascii::EqualsIgnoringCase(a, b); }

// libldap allocates the structure with its nested strings and arrays, so its own free function
// must release it; a plain delete, which unique_ptr would use by default, would not match.
struct AttributeTypeFree {
  void operator()(LDAPAttributeType* type) const { ldap_attributetype_free(type); }
};
struct ObjectClassFree {
  void operator()(LDAPObjectClass* cls) const { ldap_objectclass_free(cls); }
};
struct ContentRuleFree {
  void operator()(LDAPContentRule* rule) const { ldap_contentrule_free(rule); }
};

// Appends the fields that libldap's structures hold, in RFC 4512's order.
class FieldList {
 public:
  // The description is borrowed, not owned: it must outlive this object.
  explicit FieldList(SchemaDescription* d) : d_(d) {}

  void Flag(const char* keyword, bool present) {
    if (present) Add(keyword, SchemaField::Form::kFlag);
  }
  void Word(const char* keyword, const char* value) {
    if (value != nullptr) Add(keyword, SchemaField::Form::kWord).values.emplace_back(value);
  }
  void Quoted(const char* keyword, const char* value) {
    if (value != nullptr) Add(keyword, SchemaField::Form::kQuoted).values.emplace_back(value);
  }
  // A list of one is written without parentheses, as the server serves it.
  void Words(const char* keyword, char** values) {
    List(keyword, values, SchemaField::Form::kWord, SchemaField::Form::kWordList);
  }
  void QuotedValues(const char* keyword, char** values) {
    List(keyword, values, SchemaField::Form::kQuoted, SchemaField::Form::kQuotedList);
  }
  // The array ends at a null pointer and may itself be null. List adds nothing for an extension
  // without values, so the check after QuotedValues adds that field here; the two never both add
  // one.
  void Extensions(LDAPSchemaExtensionItem** items) {
    for (; items != nullptr && *items != nullptr; ++items) {
      QuotedValues((*items)->lsei_name, (*items)->lsei_values);
      // An extension of no values, "X-A ( )", is kept as an empty list.
      if ((*items)->lsei_values == nullptr || (*items)->lsei_values[0] == nullptr) {
        Add((*items)->lsei_name, SchemaField::Form::kQuotedList);
      }
    }
  }

 private:
  // A new field of no values yet, last in the list.
  SchemaField& Add(const char* keyword, SchemaField::Form form) {
    // The reference holds only until the next field is appended, since the vector may then move
    // its elements. Callers fill the field's values at once and keep no reference.
    SchemaField& field = d_->fields.emplace_back();
    field.keyword = keyword;
    field.form = form;
    return field;
  }
  void List(const char* keyword, char** values, SchemaField::Form one, SchemaField::Form many) {
    if (values == nullptr || values[0] == nullptr) return;
    SchemaField& field = Add(keyword, one);
    for (char** v = values; *v != nullptr; ++v) field.values.emplace_back(*v);
    // The form is settled after counting: MUST with "sn" alone stays a kWord, MUST with "sn" and
    // "cn" becomes a kWordList.
    if (field.values.size() > 1) field.form = many;
  }

  SchemaDescription* d_;
};

// A null result makes FieldList::Word leave USAGE out altogether.
const char* UsageWord(int usage) {
  switch (usage) {
    case LDAP_SCHEMA_DIRECTORY_OPERATION:
      return "directoryOperation";
    case LDAP_SCHEMA_DISTRIBUTED_OPERATION:
      return "distributedOperation";
    case LDAP_SCHEMA_DSA_OPERATION:
      return "dSAOperation";
    default:
      return nullptr;  // userApplications, the default, is left out as the server does
  }
}

// The order of the calls becomes the order of the fields, and so of the text WriteDescription
// makes. Null pointers and zero flags in libldap's structure leave their keywords out. Every
// string is copied, so the result does not depend on the structure's life.
SchemaDescription FromAttributeType(const LDAPAttributeType& at) {
  SchemaDescription d;
  d.fields.reserve(kUsualFields);
  d.oid = at.at_oid != nullptr ? at.at_oid : "";
  FieldList fields(&d);
  fields.QuotedValues("NAME", at.at_names);
  fields.Quoted("DESC", at.at_desc);
  fields.Flag("OBSOLETE", at.at_obsolete != 0);
  fields.Word("SUP", at.at_sup_oid);
  fields.Word("EQUALITY", at.at_equality_oid);
  fields.Word("ORDERING", at.at_ordering_oid);
  fields.Word("SUBSTR", at.at_substr_oid);
  if (at.at_syntax_oid != nullptr) {
    std::string syntax = at.at_syntax_oid;
    // libldap keeps the length apart from the OID, so the two are joined again: an OID ending in
    // .15 with length 64 gives ".15{64}". A length of 0 adds no braces.
    if (at.at_syntax_len > 0) syntax += "{" + std::to_string(at.at_syntax_len) + "}";
    fields.Word("SYNTAX", syntax.c_str());
  }
  fields.Flag("SINGLE-VALUE", at.at_single_value != 0);
  fields.Flag("COLLECTIVE", at.at_collective != 0);
  fields.Flag("NO-USER-MODIFICATION", at.at_no_user_mod != 0);
  fields.Word("USAGE", UsageWord(at.at_usage));
  fields.Extensions(at.at_extensions);
  return d;
}

SchemaDescription FromObjectClass(const LDAPObjectClass& oc) {
  SchemaDescription d;
  d.fields.reserve(kUsualFields);
  d.oid = oc.oc_oid != nullptr ? oc.oc_oid : "";
  FieldList fields(&d);
  fields.QuotedValues("NAME", oc.oc_names);
  fields.Quoted("DESC", oc.oc_desc);
  fields.Flag("OBSOLETE", oc.oc_obsolete != 0);
  fields.Words("SUP", oc.oc_sup_oids);
  // oc_kind holds a single value, so at most one of these three flags is added.
  fields.Flag("ABSTRACT", oc.oc_kind == LDAP_SCHEMA_ABSTRACT);
  fields.Flag("STRUCTURAL", oc.oc_kind == LDAP_SCHEMA_STRUCTURAL);
  fields.Flag("AUXILIARY", oc.oc_kind == LDAP_SCHEMA_AUXILIARY);
  fields.Words("MUST", oc.oc_at_oids_must);
  fields.Words("MAY", oc.oc_at_oids_may);
  fields.Extensions(oc.oc_extensions);
  return d;
}

SchemaDescription FromContentRule(const LDAPContentRule& cr) {
  SchemaDescription d;
  d.oid = cr.cr_oid != nullptr ? cr.cr_oid : "";
  FieldList fields(&d);
  fields.QuotedValues("NAME", cr.cr_names);
  fields.Quoted("DESC", cr.cr_desc);
  fields.Flag("OBSOLETE", cr.cr_obsolete != 0);
  fields.Words("AUX", cr.cr_oc_oids_aux);
  fields.Words("MUST", cr.cr_at_oids_must);
  fields.Words("MAY", cr.cr_at_oids_may);
  fields.Words("NOT", cr.cr_at_oids_not);
  fields.Extensions(cr.cr_extensions);
  return d;
}

// The offset is added only when libldap's pointer lies within text, end included. It counts from
// the start of the copy without its ordering prefix: for "{3}( 1.2" an error at the "(" is offset
// 0, not 3.
std::string ParseError(int code, const char* at, const std::string& text) {
  std::string what = ldap_scherr2str(code);
  if (at != nullptr && at >= text.c_str() && at <= text.c_str() + text.size()) {
    what += " at offset " + std::to_string(at - text.c_str());
  }
  return what;
}

}  // namespace

// The first match wins, so a later field with the same keyword is not found. The pointer leads
// into fields and is lost when that vector grows or shrinks.
const SchemaField* SchemaDescription::Find(std::string_view keyword) const {
  for (const SchemaField& field : fields) {
    if (SameKeyword(field.keyword, keyword)) return &field;
  }
  return nullptr;
}

SchemaField* SchemaDescription::Find(std::string_view keyword) {
  for (SchemaField& field : fields) {
    if (SameKeyword(field.keyword, keyword)) return &field;
  }
  return nullptr;
}

// An absent keyword gives the shared empty list, which lives as long as the program, so a
// reference can be returned in both cases.
const std::vector<std::string>& SchemaDescription::Values(std::string_view keyword) const {
  const SchemaField* field = Find(keyword);
  return field == nullptr ? kNoValues : field->values;
}

// "{0}" is the shortest prefix, hence the size check. "{12}(" reads 1, then 1 * 10 + 2 = 12, and
// stops at the brace; "{}" has no digit and gives nothing.
std::optional<unsigned> OrderingPrefix(std::string_view text) {
  if (text.size() < 3 || text[0] != '{') return std::nullopt;
  unsigned value = 0;
  std::size_t i = 1;
  // The index stops at 10, so at most nine digits are read and the value stays within 999999999,
  // which a 32-bit unsigned holds. A tenth digit then stands where the brace must be, and the text
  // counts as having no prefix.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 10; ++i) {
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (i == 1 || i >= text.size() || text[i] != '}') return std::nullopt;
  return value;
}

std::string_view DescriptionOid(std::string_view text) {
  text = WithoutOrderingPrefix(text);
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  if (at == text.size() || text[at] != '(') return {};
  ++at;
  while (at < text.size() && IsSpace(text[at])) ++at;
  const std::size_t start = at;
  while (at < text.size() && !IsSpace(text[at]) && text[at] != ')') ++at;
  return text.substr(start, at - start);
}

std::string_view WithoutOrderingPrefix(std::string_view text) {
  if (!OrderingPrefix(text)) return text;
  // OrderingPrefix has accepted only digits before the brace, so the first "}" is the prefix's own
  // and find cannot fail.
  return text.substr(text.find('}') + 1);
}

std::optional<SchemaDescription> ParseDescription(std::string_view text, SchemaKind kind,
                                                  std::string* error) {
  const std::string copy(WithoutOrderingPrefix(text));  // libldap reads up to a NUL
  // A string_view may hold a NUL, at which libldap would stop and take the part before it for the
  // whole definition.
  if (copy.find('\0') != std::string::npos) {
    *error = "a NUL byte at offset " + std::to_string(copy.find('\0'));
    return std::nullopt;
  }
  int code = 0;
  const char* at = nullptr;
  if (kind == SchemaKind::kAttributeType) {
    const std::unique_ptr<LDAPAttributeType, AttributeTypeFree> type(
        ldap_str2attributetype(copy.c_str(), &code, &at, LDAP_SCHEMA_ALLOW_ALL));
    if (type == nullptr) {
      *error = ParseError(code, at, copy);
      return std::nullopt;
    }
    // The result is built before the unique_ptr frees the structure, which is why FieldList copies
    // the strings.
    return FromAttributeType(*type);
  }
  if (kind == SchemaKind::kContentRule) {
    const std::unique_ptr<LDAPContentRule, ContentRuleFree> rule(
        ldap_str2contentrule(copy.c_str(), &code, &at, LDAP_SCHEMA_ALLOW_ALL));
    if (rule == nullptr) {
      *error = ParseError(code, at, copy);
      return std::nullopt;
    }
    return FromContentRule(*rule);
  }
  const std::unique_ptr<LDAPObjectClass, ObjectClassFree> cls(
      ldap_str2objectclass(copy.c_str(), &code, &at, LDAP_SCHEMA_ALLOW_ALL));
  if (cls == nullptr) {
    *error = ParseError(code, at, copy);
    return std::nullopt;
  }
  return FromObjectClass(*cls);
}

std::string WriteDescription(const SchemaDescription& description) {
  std::string text = "( " + description.oid;
  for (const SchemaField& field : description.fields) {
    text += ' ';
    text += field.keyword;
    switch (field.form) {
      case SchemaField::Form::kFlag:
        break;
      case SchemaField::Form::kWord:
        // A kWord or kQuoted field must hold a value: at(0) throws std::out_of_range on an empty
        // list, and values after the first are not written.
        text += ' ' + field.values.at(0);
        break;
      case SchemaField::Form::kQuoted:
        text += " '" + field.values.at(0) + "'";
        break;
      case SchemaField::Form::kWordList:
        text += " (";
        for (std::size_t i = 0; i < field.values.size(); ++i) {
          // The dollar sign stands between words only: "sn" and "cn" give "( sn $ cn )".
          text += i == 0 ? " " : " $ ";
          text += field.values[i];
        }
        text += " )";
        break;
      case SchemaField::Form::kQuotedList:
        text += " (";
        for (const std::string& value : field.values) text += " '" + value + "'";
        text += " )";
        break;
    }
  }
  return text + " )";
}

std::string EscapedValue(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (char c : value) {
    if (c == '\'') {
      escaped += "\\27";
    } else if (c == '\\') {
      escaped += "\\5C";
    } else {
      escaped.push_back(c);
    }
  }
  return escaped;
}

std::optional<std::string> UnescapedValue(std::string_view value, std::string* error) {
  std::string plain;
  plain.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      plain.push_back(value[i]);
      continue;
    }
    // Both digits must lie within the value: "\27" has size 3 and 0 + 2 < 3, while "\2" fails.
    // Without room the digits stay -1 and take the same refusal as characters that are not hex.
    const bool room = i + 2 < value.size();
    const int high = room ? hex::DigitValue(value[i + 1]) : -1;
    const int low = room ? hex::DigitValue(value[i + 2]) : -1;
    if (high < 0 || low < 0) {
      *error = "a \\ not followed by two hex digits";
      return std::nullopt;
    }
    // For "\27" this is 2 * 16 + 7 = 39, the apostrophe. The index then skips the two digits, and
    // the loop's own step passes the last place of the escape.
    plain.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return plain;
}

}  // namespace nds::ldap
