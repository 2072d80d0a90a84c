// Our attribute and class definitions as LDAP schema descriptions, and back.
//
// A definition the client writes carries the whole of ours in X-NDS-* words
// (X-NDS-NAME when the LDAP NAME differs, X-NDS-FLAGS, X-NDS-SYNTAX,
// X-NDS-BOUNDS 'lower upper', X-NDS-ID when the OID does not give the
// identifier bytes, X-NDS-CONTAINMENT, X-NDS-NAMING); they are the truth, and
// the LDAP keywords are derived from them. A definition no program of ours
// wrote is read by the syntax table backwards.
//
// Flag bits of ours that LDAP shows: attributes 1 single-valued, 2 sized,
// 4 base; classes 2 effective (STRUCTURAL), 8 auxiliary (AUXILIARY), 4 base;
// a class neither effective nor auxiliary is ABSTRACT.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/directory.h"
#include "client/ldap/schema_text.h"

namespace nds::ldap {

inline constexpr std::uint32_t kSingleValuedFlag = 1;
inline constexpr std::uint32_t kSizedFlag = 2;
inline constexpr std::uint32_t kEffectiveFlag = 2;
inline constexpr std::uint32_t kAuxiliaryFlag = 8;

// One row of the syntax table: our syntax and the LDAP syntax and matching
// rules a definition of ours gets for it.
struct SyntaxRule {
  std::uint32_t ours;
  const char* syntax;
  const char* equality;  // null: none
  const char* substr;
  const char* ordering;
};
// The row of our syntax (0 to 27); null for any other.
const SyntaxRule* RuleForSyntax(std::uint32_t ours);
// Our syntax for an LDAP syntax OID (without {length}) and equality rule, read backwards.
std::uint32_t SyntaxFromLdap(std::string_view syntaxOid, std::string_view equality);

enum class ClassKind { kAbstract, kStructural, kAuxiliary };

// True when the description carries our words (a program of ours wrote it).
bool IsOurs(const SchemaDescription& description);

// Our name for a description: X-NDS-NAME, else (also when its escapes do not
// read) the first NAME, else the OID.
std::string OurName(const SchemaDescription& description);

// Our name for an LDAP name (or OID) that may be longer than our names can
// be: itself when it has at most 32 characters, else its first 23, "-" and
// 8 hex digits of the SHA-1 of it in lower case, so the same LDAP name gives
// the same short name on every server and in every run.
inline constexpr std::size_t kShortNamePrefix = 23;
inline constexpr std::size_t kShortNameHashBytes = 4;
std::string ShortName(const std::string& ldapName);

// The description a new attribute of ours gets, under ldapName.
SchemaDescription AttrDescription(const AttrDef& def, const std::string& ldapName);

// What the class description needs of the schema: the LDAP name of each of
// our names, and the kind of a class.
struct ClassContext {
  std::function<std::optional<std::string>(const std::string& ourName)> classLdapName;
  std::function<std::optional<std::string>(const std::string& ourName)> attrLdapName;
  std::function<ClassKind(const std::string& ourName)> classKind;
};
// The description a new class of ours gets; nothing, with *missing naming the
// first super class or attribute that the schema lacks, and *missingClass
// saying which kind it is.
std::optional<SchemaDescription> ClassDescription(const ClassDef& def, const std::string& ldapName,
                                                  const ClassContext& context, std::string* missing,
                                                  bool* missingClass);
// The kind a class of these flags gets beside super classes of these kinds:
// a structural or auxiliary super class decides, so the server accepts it.
ClassKind KindFor(std::uint32_t flags, const std::vector<ClassKind>& superKinds);
ClassKind KindOf(const SchemaDescription& description);

// Our attribute for a description. syntaxOid is its SYNTAX or, without one,
// its nearest super type's (empty when none has one); base sets the base flag
// of one no program of ours wrote. Nothing, with *error naming the first
// X-NDS-* word that is missing or does not parse ("X-NDS-SYNTAX '28' is not
// a syntax from 0 to 27"), for a description whose words cannot be ours.
std::optional<AttrDef> AttrFromDescription(const SchemaDescription& description,
                                           std::string_view syntaxOid, std::string_view equality,
                                           bool base, std::string* error);

// Our class for a description; ourName maps a class (classes true) or
// attribute name or OID as the description gives it to our name. Nothing,
// with *error, as AttrFromDescription.
std::optional<ClassDef> ClassFromDescription(
    const SchemaDescription& description, bool base,
    const std::function<std::string(const std::string&, bool)>& ourName, std::string* error);

// The description with attrLdapName appended to its MAY list.
SchemaDescription WithOptional(SchemaDescription description, const std::string& attrLdapName);

}  // namespace nds::ldap
