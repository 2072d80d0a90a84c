/*
 * Translates attribute and class definitions into LDAP schema descriptions and back.
 * AttrDescription and ClassDescription choose the LDAP words and add X-NDS-* words for what those
 * cannot express. AttrFromDescription and ClassFromDescription go the other way: when X-NDS-FLAGS
 * is present they take the flags from it, and otherwise they derive them from the LDAP words.
 * OurWords latches its first failure, so they can read several words and test ok() once before
 * returning a definition. One syntax table serves both directions, with kBackward settling cases
 * where several rows share an LDAP syntax.
 */
#include "client/ldap/definitions.h"

#include <charconv>
#include <span>

#include "client/ldap/identifiers.h"
#include "client/ldap/sha1.h"
#include "common/ascii.h"
#include "common/hex.h"

namespace nds::ldap {
namespace {

constexpr char kDirectoryString[] = "1.3.6.1.4.1.1466.115.121.1.15";
constexpr char kOctetString[] = "1.3.6.1.4.1.1466.115.121.1.40";
constexpr char kDn[] = "1.3.6.1.4.1.1466.115.121.1.12";
constexpr char kInteger[] = "1.3.6.1.4.1.1466.115.121.1.27";

// Our syntaxes 0 to 27, in order.
constexpr SyntaxRule kSyntaxTable[] = {
    {0, kOctetString, "octetStringMatch", nullptr, nullptr},  // unknown
    {1, kDn, "distinguishedNameMatch", nullptr, nullptr},     // distinguished name
    {2, kDirectoryString, "caseExactMatch", "caseExactSubstringsMatch", nullptr},
    {3, kDirectoryString, "caseIgnoreMatch", "caseIgnoreSubstringsMatch", nullptr},
    {4, "1.3.6.1.4.1.1466.115.121.1.44", "caseIgnoreMatch", "caseIgnoreSubstringsMatch",
     nullptr},  // printable string
    {5, "1.3.6.1.4.1.1466.115.121.1.36", "numericStringMatch", "numericStringSubstringsMatch",
     nullptr},  // numeric string
    {6, "1.3.6.1.4.1.1466.115.121.1.41", "caseIgnoreListMatch", nullptr, nullptr},  // list
    {7, "1.3.6.1.4.1.1466.115.121.1.7", "booleanMatch", nullptr, nullptr},
    {8, kInteger, "integerMatch", nullptr, "integerOrderingMatch"},
    {9, kOctetString, "octetStringMatch", nullptr, nullptr},
    {10, "1.3.6.1.4.1.1466.115.121.1.50", "telephoneNumberMatch", "telephoneNumberSubstringsMatch",
     nullptr},
    {11, "1.3.6.1.4.1.1466.115.121.1.22", nullptr, nullptr, nullptr},  // facsimile number
    {12, kOctetString, "octetStringMatch", nullptr, nullptr},          // network address
    {13, kOctetString, "octetStringMatch", nullptr, nullptr},          // octet list
    {14, "1.3.6.1.4.1.1466.115.121.1.26", "caseIgnoreIA5Match", "caseIgnoreIA5SubstringsMatch",
     nullptr},                                                                      // mail address
    {15, kDirectoryString, "caseExactMatch", "caseExactSubstringsMatch", nullptr},  // path
    {16, kOctetString, "octetStringMatch", nullptr, nullptr},  // replica pointer
    {17, kOctetString, "octetStringMatch", nullptr, nullptr},  // access control item
    {18, "1.3.6.1.4.1.1466.115.121.1.41", "caseIgnoreListMatch", nullptr, nullptr},    // postal
    {19, kOctetString, "octetStringMatch", nullptr, nullptr},                          // time stamp
    {20, "1.3.6.1.4.1.1466.115.121.1.38", "objectIdentifierMatch", nullptr, nullptr},  // class
    {21, kOctetString, "octetStringMatch", nullptr, nullptr},                          // stream
    {22, kInteger, "integerMatch", nullptr, "integerOrderingMatch"},                   // counter
    {23, kDn, "distinguishedNameMatch", nullptr, nullptr},                             // back link
    {24, "1.3.6.1.4.1.1466.115.121.1.24", "generalizedTimeMatch", nullptr,
     "generalizedTimeOrderingMatch"},                                 // time
    {25, kOctetString, "octetStringMatch", nullptr, nullptr},         // typed name
    {26, kOctetString, "octetStringMatch", nullptr, nullptr},         // hold
    {27, kInteger, "integerMatch", nullptr, "integerOrderingMatch"},  // interval
};

// LDAP syntaxes read backwards that the table does not give first.
struct Backward {
  const char* syntax;
  std::uint32_t ours;
};
// Searched before the table, where the first match would win: octet string would stop at row 0 and
// come out as unknown, but gives 9 here, and the list syntax gives 18 rather than 6.
constexpr Backward kBackward[] = {
    {kOctetString, 9},
    {kDn, 1},
    {kInteger, 8},
    {"1.3.6.1.4.1.1466.115.121.1.41", 18},
    {"1.3.6.1.4.1.1466.115.121.1.11", 4},  // country string
    {"1.3.6.1.4.1.1466.115.121.1.34", 1},  // name and optional UID
    {"1.3.6.1.4.1.1466.115.121.1.5", 9},   // binary
};

bool SameText(std::string_view a, std::string_view b) { return ascii::EqualsIgnoringCase(a, b); }

void AddWord(SchemaDescription* d, const char* keyword, std::string value) {
  d->fields.push_back({keyword, SchemaField::Form::kWord, {std::move(value)}});
}
// Our X-NDS-* values are quoted with their escapes; an LDAP name needs none.
void AddQuoted(SchemaDescription* d, const char* keyword, std::string_view value) {
  d->fields.push_back({keyword, SchemaField::Form::kQuoted, {EscapedValue(value)}});
}
void AddFlag(SchemaDescription* d, const char* keyword) {
  d->fields.push_back({keyword, SchemaField::Form::kFlag, {}});
}
// An empty list adds no field at all. One value is a bare word, two or more a list. The braces are
// evaluated left to right, so the size is read before values is moved from.
void AddWords(SchemaDescription* d, const char* keyword, std::vector<std::string> values) {
  if (values.empty()) return;
  d->fields.push_back({keyword,
                       values.size() == 1 ? SchemaField::Form::kWord : SchemaField::Form::kWordList,
                       std::move(values)});
}
// Unlike AddWords this keeps the list form even for one value. Each value is escaped, as
// OurWords::List unescapes them on the way back.
void AddQuotedList(SchemaDescription* d, const char* keyword,
                   const std::vector<std::string>& values) {
  if (values.empty()) return;
  SchemaField field{keyword, SchemaField::Form::kQuotedList, {}};
  for (const std::string& value : values) field.values.push_back(EscapedValue(value));
  d->fields.push_back(std::move(field));
}

// The bytes of an X-NDS-ID value: hex digits of 0 to kNdsMaxIdLength bytes.
std::optional<std::vector<std::uint8_t>> IdentifierBytes(std::string_view text) {
  if (text.size() > 2 * kNdsMaxIdLength) return std::nullopt;
  return hex::Decode(text);
}

// Takes only decimal digits that fill the whole text. from_chars accepts no sign or leading blank
// here, and the end check refuses anything left over: "12" gives 12, while "", "-1", "12 " and
// "4294967296" (one past the range) give nothing.
std::optional<std::uint32_t> Number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads our X-NDS-* words of one description. The first word that does not
// parse is kept in *error ("X-NDS-FLAGS 'abc' is not a number from 0 to
// 4294967295"); every later read then gives nothing.
class OurWords {
 public:
  OurWords(const SchemaDescription& d, std::string* error) : d_(d), error_(error) {}

  bool ok() const { return ok_; }

  // The one value of a word, unescaped; nothing when it is absent (a failure
  // when required) or does not read.
  std::optional<std::string> One(std::string_view keyword, bool required) {
    if (!ok_) return std::nullopt;
    const SchemaField* field = d_.Find(keyword);
    if (field == nullptr) {
      if (required) Fail(std::string(keyword) + " is missing");
      return std::nullopt;
    }
    // A flag word has no values and a list can have several; either fails here, even when the word
    // is optional.
    if (field->values.size() != 1) {
      Fail(std::string(keyword) + " holds " + std::to_string(field->values.size()) +
           " values, not one");
      return std::nullopt;
    }
    return Unescaped(keyword, field->values[0]);
  }

  // A list word's values, unescaped; empty when absent.
  std::vector<std::string> List(std::string_view keyword) {
    // An empty result can mean absent or failed, and ok() tells them apart. One bad value drops
    // the whole list, so a caller does not get part of it.
    std::vector<std::string> values;
    const SchemaField* field = d_.Find(keyword);
    if (!ok_ || field == nullptr) return values;
    for (const std::string& value : field->values) {
      std::optional<std::string> plain = Unescaped(keyword, value);
      if (!plain) return {};
      values.push_back(std::move(*plain));
    }
    return values;
  }

  // A number of 0 to most; 0 once a word has failed.
  std::uint32_t Number(std::string_view keyword, std::uint32_t most, std::string_view what) {
    // The word is required, so its absence is a failure too. Since 0 can also be a good value,
    // callers test ok() rather than the result.
    const std::optional<std::string> text = One(keyword, true);
    if (!text) return 0;
    // Qualified because this member hides the free function of the same name.
    const std::optional<std::uint32_t> value = ldap::Number(*text);
    if (!value || *value > most) {
      Fail(Quoted(keyword, *text) + " is not " + std::string(what) + " from 0 to " +
           std::to_string(most));
      return 0;
    }
    return *value;
  }

  // X-NDS-BOUNDS 'lower upper'.
  void Bounds(std::uint32_t* lower, std::uint32_t* upper) {
    const std::optional<std::string> text = One("X-NDS-BOUNDS", true);
    if (!text) return;
    // '0 64' splits at the first blank into 0 and 64. '64' has no blank, and a second blank would
    // stay in front of the upper number, so both forms fail; *lower and *upper then keep what they
    // held.
    const std::size_t space = text->find(' ');
    const std::optional<std::uint32_t> low =
        space == std::string::npos ? std::nullopt : ldap::Number(text->substr(0, space));
    const std::optional<std::uint32_t> high =
        space == std::string::npos ? std::nullopt : ldap::Number(text->substr(space + 1));
    if (!low || !high) {
      Fail(Quoted("X-NDS-BOUNDS", *text) + " is not two numbers from 0 to 4294967295");
      return;
    }
    *lower = *low;
    *upper = *high;
  }

  // X-NDS-ID's bytes; nothing when the word is absent or does not read.
  std::optional<std::vector<std::uint8_t>> Identifier() {
    const std::optional<std::string> text = One("X-NDS-ID", false);
    if (!text) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> bytes = IdentifierBytes(*text);
    if (!bytes) {
      Fail(Quoted("X-NDS-ID", *text) + " is not the hex digits of 0 to " +
           std::to_string(kNdsMaxIdLength) + " bytes");
    }
    return bytes;
  }

 private:
  static std::string Quoted(std::string_view keyword, std::string_view value) {
    return std::string(keyword) + " '" + std::string(value) + "'";
  }

  std::optional<std::string> Unescaped(std::string_view keyword, const std::string& value) {
    std::string why;
    std::optional<std::string> plain = UnescapedValue(value, &why);
    if (!plain) Fail(Quoted(keyword, value) + " holds " + why);
    return plain;
  }

  void Fail(std::string what) {
    // Keeps the message of the first failure, which a later one would otherwise overwrite.
    if (!ok_) return;
    ok_ = false;
    *error_ = std::move(what);
  }

  const SchemaDescription& d_;
  std::string* error_;
  bool ok_ = true;
};

// Our identifier bytes: X-NDS-ID when there, else the BER of the OID.
std::vector<std::uint8_t> Identifier(const SchemaDescription& d, OurWords* words) {
  // The result is empty when the OID has no BER form or one longer than kNdsMaxIdLength. An
  // X-NDS-ID that does not read gives empty bytes as well, but it leaves words failed, and callers
  // test that before they return the definition.
  if (d.Has("X-NDS-ID")) return words->Identifier().value_or(std::vector<std::uint8_t>());
  std::optional<std::vector<std::uint8_t>> ber = BerFromOid(d.oid);
  if (!ber || ber->size() > kNdsMaxIdLength) return {};
  return *ber;
}

void AddOurWords(SchemaDescription* d, const std::string& name, const std::string& ldapName,
                 std::uint32_t flags, const LdapIdentifier& id,
                 const std::vector<std::uint8_t>& bytes) {
  if (name != ldapName) AddQuoted(d, "X-NDS-NAME", name);
  AddQuoted(d, "X-NDS-FLAGS", std::to_string(flags));
  if (id.carryBytes) AddQuoted(d, "X-NDS-ID", hex::Encode(bytes));
}

// The LDAP name of a description: its first NAME, else its OID.
std::string LdapNameOf(const SchemaDescription& d) {
  const std::vector<std::string>& names = d.Values("NAME");
  return names.empty() ? d.oid : names[0];
}

}  // namespace

// The number is used as the index, so row n of the table must describe syntax n. With 28 rows, 28
// and above give null.
const SyntaxRule* RuleForSyntax(std::uint32_t ours) {
  return ours < std::size(kSyntaxTable) ? &kSyntaxTable[ours] : nullptr;
}

// syntaxOid must come without its {length}. Directory string is decided first because syntaxes 2,
// 3 and 15 share it: the equality rule picks 2 or 3, and 15 is not recovered this way. An OID
// found in neither table gives 0, unknown.
std::uint32_t SyntaxFromLdap(std::string_view syntaxOid, std::string_view equality) {
  if (syntaxOid == kDirectoryString) return SameText(equality, "caseExactMatch") ? 2 : 3;
  for (const Backward& row : kBackward) {
    if (syntaxOid == row.syntax) return row.ours;
  }
  for (const SyntaxRule& rule : kSyntaxTable) {
    if (syntaxOid == rule.syntax) return rule.ours;
  }
  return 0;
}

bool IsOurs(const SchemaDescription& description) { return description.Has("X-NDS-FLAGS"); }

std::string OurName(const SchemaDescription& description) {
  // An X-NDS-NAME that cannot be read is no error here: the message is dropped and the shortened
  // LDAP name is used.
  std::string ignored;
  OurWords words(description, &ignored);
  std::optional<std::string> ours = words.One("X-NDS-NAME", false);
  return ours ? std::move(*ours) : ShortName(LdapNameOf(description));
}

// A name that is too long keeps its first kShortNamePrefix characters, followed by '-' and the hex
// of the start of its SHA-1, so long names with a common beginning stay apart. The hash is taken
// over the lower-cased name because LDAP ignores case in names. Changing the prefix, hash or
// lengths would give existing definitions new names.
std::string ShortName(const std::string& ldapName) {
  if (ldapName.size() <= kNdsMaxNameLength) return ldapName;
  const Sha1Digest digest = Sha1(ascii::Lowered(ldapName));
  std::string name = ldapName.substr(0, kShortNamePrefix);
  name.push_back('-');
  hex::AppendEncoded(std::span(digest).first<kShortNameHashBytes>(), &name);
  return name;
}

SchemaDescription AttrDescription(const AttrDef& def, const std::string& ldapName) {
  const LdapIdentifier id = IdentifierFor(DefinitionKind::kAttribute, def.name, def.asn1);
  const SyntaxRule* rule = RuleForSyntax(def.syntax);
  // A syntax outside the table is described as octet string, while X-NDS-SYNTAX still carries its
  // own number.
  if (rule == nullptr) rule = RuleForSyntax(0);
  SchemaDescription d;
  d.oid = id.oid;
  AddQuoted(&d, "NAME", ldapName);
  if (rule->equality != nullptr) AddWord(&d, "EQUALITY", rule->equality);
  if (rule->ordering != nullptr) AddWord(&d, "ORDERING", rule->ordering);
  if (rule->substr != nullptr) AddWord(&d, "SUBSTR", rule->substr);
  std::string syntax = rule->syntax;
  // With upper 64 a directory string becomes 1.3.6.1.4.1.1466.115.121.1.15{64}. An upper of 0 adds
  // no length. The lower bound has no place in SYNTAX, so X-NDS-BOUNDS holds both.
  if ((def.flags & kSizedFlag) != 0 && def.upper != 0)
    syntax += "{" + std::to_string(def.upper) + "}";
  AddWord(&d, "SYNTAX", syntax);
  if ((def.flags & kSingleValuedFlag) != 0) AddFlag(&d, "SINGLE-VALUE");
  AddOurWords(&d, def.name, ldapName, def.flags, id, def.asn1);
  AddQuoted(&d, "X-NDS-SYNTAX", std::to_string(def.syntax));
  AddQuoted(&d, "X-NDS-BOUNDS", std::to_string(def.lower) + " " + std::to_string(def.upper));
  return d;
}

// Superclasses count before flags because LDAP lets neither a structural nor an auxiliary class
// derive from the other. The first one that is not abstract decides: with an abstract and a
// structural superclass, a class that has just kAuxiliaryFlag still comes out structural. If none
// decides, kEffectiveFlag wins over kAuxiliaryFlag.
ClassKind KindFor(std::uint32_t flags, const std::vector<ClassKind>& superKinds) {
  for (ClassKind kind : superKinds) {
    if (kind != ClassKind::kAbstract) return kind;
  }
  if ((flags & kEffectiveFlag) != 0) return ClassKind::kStructural;
  if ((flags & kAuxiliaryFlag) != 0) return ClassKind::kAuxiliary;
  return ClassKind::kAbstract;
}

ClassKind KindOf(const SchemaDescription& description) {
  if (description.Has("ABSTRACT")) return ClassKind::kAbstract;
  if (description.Has("AUXILIARY")) return ClassKind::kAuxiliary;
  return ClassKind::kStructural;  // the default of RFC 4512
}

// All names the definition mentions are resolved before the description is built. The first
// unknown one ends the work, with the name in *missing and *missingClass telling a class from an
// attribute; on success neither is written.
std::optional<SchemaDescription> ClassDescription(const ClassDef& def, const std::string& ldapName,
                                                  const ClassContext& context, std::string* missing,
                                                  bool* missingClass) {
  const LdapIdentifier id = IdentifierFor(DefinitionKind::kClass, def.name, def.asn1);
  std::vector<std::string> supers;
  std::vector<ClassKind> superKinds;
  for (const std::string& name : def.items[kSuperClasses]) {
    std::optional<std::string> ldap = context.classLdapName(name);
    if (!ldap) {
      *missing = name;
      *missingClass = true;
      return std::nullopt;
    }
    supers.push_back(*ldap);
    superKinds.push_back(context.classKind(name));
  }
  // These classes are only checked to exist, as no LDAP keyword is written for them; their names
  // go into X-NDS-CONTAINMENT. The naming attributes below are treated the same way.
  for (const std::string& name : def.items[kContainmentClasses]) {
    if (!context.classLdapName(name)) {
      *missing = name;
      *missingClass = true;
      return std::nullopt;
    }
  }
  // lists[0] becomes MUST and lists[1] MAY, in the order of attrLists.
  std::vector<std::string> lists[2];
  const ItemList attrLists[2] = {kMandatoryAttrs, kOptionalAttrs};
  for (int i = 0; i < 2; ++i) {
    for (const std::string& name : def.items[attrLists[i]]) {
      std::optional<std::string> ldap = context.attrLdapName(name);
      if (!ldap) {
        *missing = name;
        *missingClass = false;
        return std::nullopt;
      }
      lists[i].push_back(*ldap);
    }
  }
  for (const std::string& name : def.items[kNamingAttrs]) {
    if (!context.attrLdapName(name)) {
      *missing = name;
      *missingClass = false;
      return std::nullopt;
    }
  }
  SchemaDescription d;
  d.oid = id.oid;
  AddQuoted(&d, "NAME", ldapName);
  AddWords(&d, "SUP", std::move(supers));
  // The kind can differ from what the flags say, since a superclass may decide it. AddOurWords
  // writes def.flags unaltered, so reading the description back restores them.
  switch (KindFor(def.flags, superKinds)) {
    case ClassKind::kAbstract:
      AddFlag(&d, "ABSTRACT");
      break;
    case ClassKind::kStructural:
      AddFlag(&d, "STRUCTURAL");
      break;
    case ClassKind::kAuxiliary:
      AddFlag(&d, "AUXILIARY");
      break;
  }
  AddWords(&d, "MUST", std::move(lists[0]));
  AddWords(&d, "MAY", std::move(lists[1]));
  AddOurWords(&d, def.name, ldapName, def.flags, id, def.asn1);
  // These two lists carry our names, which ClassFromDescription takes back as they are. SUP, MUST
  // and MAY carry LDAP names and have to be translated there.
  AddQuotedList(&d, "X-NDS-CONTAINMENT", def.items[kContainmentClasses]);
  AddQuotedList(&d, "X-NDS-NAMING", def.items[kNamingAttrs]);
  return d;
}

// syntaxOid and equality are given by the caller and not looked up in d. They and base matter only
// for a description without X-NDS-FLAGS.
std::optional<AttrDef> AttrFromDescription(const SchemaDescription& d, std::string_view syntaxOid,
                                           std::string_view equality, bool base,
                                           std::string* error) {
  OurWords words(d, error);
  AttrDef def;
  def.name = words.One("X-NDS-NAME", false).value_or(ShortName(LdapNameOf(d)));
  def.asn1 = Identifier(d, &words);
  // In our own descriptions SYNTAX and SINGLE-VALUE are not consulted, because they say less than
  // our words: syntax 12 is described as octet string, and going by that would turn it into 9.
  if (IsOurs(d)) {
    def.flags = words.Number("X-NDS-FLAGS", 0xFFFFFFFFu, "a number");
    def.syntax = words.Number("X-NDS-SYNTAX", kNdsMaxSyntax, "a syntax");
    words.Bounds(&def.lower, &def.upper);
    if (!words.ok()) return std::nullopt;
    return def;
  }
  // A description without X-NDS-FLAGS can still hold X-NDS-NAME or X-NDS-ID, so a failure to read
  // those has to be caught here too.
  if (!words.ok()) return std::nullopt;
  std::string_view oid = syntaxOid;
  // 1.3.6.1.4.1.1466.115.121.1.15{64} gives the length 64, so upper becomes 64 with kSizedFlag
  // set, and the OID looked up ends in .15. A length that is not a number sets no bound but is
  // still cut off.
  const std::size_t brace = oid.find('{');
  if (brace != std::string_view::npos) {
    std::string_view length = oid.substr(brace + 1);
    if (!length.empty() && length.back() == '}') length.remove_suffix(1);
    if (std::optional<std::uint32_t> upper = Number(length)) {
      def.flags |= kSizedFlag;
      def.upper = *upper;
    }
    oid = oid.substr(0, brace);
  }
  def.syntax = SyntaxFromLdap(oid, equality);
  if (d.Has("SINGLE-VALUE")) def.flags |= kSingleValuedFlag;
  if (base) def.flags |= kNdsBaseFlag;
  return def;
}

// ourName turns an LDAP name into ours; its second argument is true for a class and false for an
// attribute. SUP, MUST and MAY go through it whether or not the description is ours.
std::optional<ClassDef> ClassFromDescription(
    const SchemaDescription& d, bool base,
    const std::function<std::string(const std::string&, bool)>& ourName, std::string* error) {
  OurWords words(d, error);
  ClassDef def;
  def.name = words.One("X-NDS-NAME", false).value_or(ShortName(LdapNameOf(d)));
  def.asn1 = Identifier(d, &words);
  for (const std::string& name : d.Values("SUP"))
    def.items[kSuperClasses].push_back(ourName(name, true));
  for (const std::string& name : d.Values("MUST")) {
    def.items[kMandatoryAttrs].push_back(ourName(name, false));
  }
  for (const std::string& name : d.Values("MAY")) {
    def.items[kOptionalAttrs].push_back(ourName(name, false));
  }
  if (IsOurs(d)) {
    def.flags = words.Number("X-NDS-FLAGS", 0xFFFFFFFFu, "a number");
    def.items[kContainmentClasses] = words.List("X-NDS-CONTAINMENT");
    def.items[kNamingAttrs] = words.List("X-NDS-NAMING");
    if (!words.ok()) return std::nullopt;
    return def;
  }
  if (!words.ok()) return std::nullopt;
  // Without our words the kind is the source of these two flags: structural gives kEffectiveFlag,
  // auxiliary kAuxiliaryFlag and abstract neither. The containment and naming lists stay empty.
  switch (KindOf(d)) {
    case ClassKind::kStructural:
      def.flags |= kEffectiveFlag;
      break;
    case ClassKind::kAuxiliary:
      def.flags |= kAuxiliaryFlag;
      break;
    case ClassKind::kAbstract:
      break;
  }
  if (base) def.flags |= kNdsBaseFlag;
  return def;
}

// Works on its own copy, so the caller's description is unchanged. It does not look for
// attrLdapName in MUST or MAY first; a caller that wants no duplicate must check that beforehand.
SchemaDescription WithOptional(SchemaDescription description, const std::string& attrLdapName) {
  SchemaField* may = description.Find("MAY");
  if (may == nullptr) {
    // MAY goes after MUST, or after the kind, or at the end of the LDAP keywords.
    std::size_t at = description.fields.size();
    // The first X- word marks the end of the LDAP keywords. For NAME, SUP, STRUCTURAL, X-NDS-FLAGS
    // that puts MAY at 3, right after the kind; the next loop places it behind MUST when there is
    // one. RFC 4512 fixes this order of keywords.
    for (std::size_t i = 0; i < description.fields.size(); ++i) {
      const std::string& keyword = description.fields[i].keyword;
      if (keyword.rfind("X-", 0) == 0) {
        at = i;
        break;
      }
    }
    for (std::size_t i = 0; i < description.fields.size(); ++i) {
      if (SameText(description.fields[i].keyword, "MUST")) at = i + 1;
    }
    description.fields.insert(description.fields.begin() + static_cast<std::ptrdiff_t>(at),
                              {"MAY", SchemaField::Form::kWord, {attrLdapName}});
    return description;
  }
  may->values.push_back(attrLdapName);
  // A MAY with one value was a bare word, and with a second it must become a list; for one that is
  // a list already this changes nothing.
  may->form = SchemaField::Form::kWordList;
  return description;
}

}  // namespace nds::ldap
