/*
 * Checks both directions between definitions and LDAP schema descriptions: definitions are turned
 * into descriptions and written as text, and texts are parsed and read back into definitions. The
 * helpers at the top parse a text and read an attribute or class from it, recording a test failure
 * with the reason when a step gives nothing. Round trips go through the written text, so quoting
 * and parsing are tested along with the fields. Other tests take definitions without X-NDS words,
 * malformed words, and names the schema lacks. Class tests need a ClassContext, which stands in
 * for the server's schema and answers names from fixed lists.
 */
#include "client/ldap/definitions.h"

#include <gtest/gtest.h>

#include <map>

#include "client/ldap/identifiers.h"

namespace nds::ldap {
namespace {

// A text that does not parse records a failure without stopping the test. The caller then gets an
// empty description, so its own checks still run and may fail as well.
SchemaDescription Parse(const std::string& text, SchemaKind kind) {
  std::string error;
  std::optional<SchemaDescription> d = ParseDescription(text, kind, &error);
  EXPECT_TRUE(d) << error;
  return d.value_or(SchemaDescription{});
}
SchemaDescription ParseAttr(const std::string& text) {
  return Parse(text, SchemaKind::kAttributeType);
}
SchemaDescription ParseClass(const std::string& text) {
  return Parse(text, SchemaKind::kObjectClass);
}

// The syntax and equality are passed beside the description because a type may have only a SUP and
// take both from its super type; the caller resolves that. The defaults suit descriptions that
// carry X-NDS words. The result stays optional, so a failed read also compares unequal to the
// expected definition.
std::optional<AttrDef> ReadAttr(const SchemaDescription& d, std::string_view syntax = "",
                                std::string_view equality = "", bool base = true) {
  std::string error;
  std::optional<AttrDef> def = AttrFromDescription(d, syntax, equality, base, &error);
  EXPECT_TRUE(def) << error;
  return def;
}

// Serves tests in which the LDAP name and ours are the same. The ignored flag tells whether a
// class or an attribute name is asked for.
const auto kSameName = [](const std::string& name, bool) { return name; };

// ourName turns the LDAP names a class refers to into ours. A test whose names differ between the
// two must pass its own mapping, or the lists come back with LDAP names.
std::optional<ClassDef> ReadClass(
    const SchemaDescription& d, bool base = true,
    const std::function<std::string(const std::string&, bool)>& ourName = kSameName) {
  std::string error;
  std::optional<ClassDef> def = ClassFromDescription(d, base, ourName, &error);
  EXPECT_TRUE(def) << error;
  return def;
}

// Every syntax of ours gets a row, and the LDAP syntax it gets reads back as
// itself where it is that syntax's first owner in the table.
TEST(SyntaxTable, ForwardAndBackward) {
  std::map<std::string, std::uint32_t> firstOwner;
  // The upper end is included because kNdsMaxSyntax is itself a syntax. The ASSERT must come
  // before the next check, which reads through the pointer.
  for (std::uint32_t syntax = 0; syntax <= kNdsMaxSyntax; ++syntax) {
    const SyntaxRule* rule = RuleForSyntax(syntax);
    ASSERT_NE(rule, nullptr) << syntax;
    EXPECT_EQ(rule->ours, syntax);
  }
  // One past the last syntax gives null, so a caller can tell an unknown number from a row of the
  // table.
  EXPECT_EQ(RuleForSyntax(kNdsMaxSyntax + 1), nullptr);
  // The LDAP syntax alone does not settle ours: the one ending in 15 gives 2 with caseExactMatch,
  // but 3 with caseIgnoreMatch or with no equality rule. A syntax that has no counterpart gives 0.
  const struct {
    const char* syntax;
    const char* equality;
    std::uint32_t ours;
  } backward[] = {
      {"1.3.6.1.4.1.1466.115.121.1.15", "caseIgnoreMatch", 3},
      {"1.3.6.1.4.1.1466.115.121.1.15", "caseExactMatch", 2},
      {"1.3.6.1.4.1.1466.115.121.1.15", "", 3},
      {"1.3.6.1.4.1.1466.115.121.1.12", "distinguishedNameMatch", 1},
      {"1.3.6.1.4.1.1466.115.121.1.27", "integerMatch", 8},
      {"1.3.6.1.4.1.1466.115.121.1.40", "octetStringMatch", 9},
      {"1.3.6.1.4.1.1466.115.121.1.26", "caseIgnoreIA5Match", 14},
      {"1.3.6.1.4.1.1466.115.121.1.50", "telephoneNumberMatch", 10},
      {"1.3.6.1.4.1.1466.115.121.1.38", "objectIdentifierMatch", 20},
      {"1.3.6.1.4.1.1466.115.121.1.41", "caseIgnoreListMatch", 18},
      {"1.3.6.1.4.1.1466.115.121.1.11", "", 4},
      {"1.3.6.1.4.1.1466.115.121.1.28", "", 0},  // JPEG: not ours
  };
  for (const auto& row : backward) {
    EXPECT_EQ(SyntaxFromLdap(row.syntax, row.equality), row.ours) << row.syntax;
  }
}

// The words carry the whole definition: what is read back equals what was written.
TEST(AttrDescription, OurWordsGiveTheDefinitionBack) {
  const AttrDef cases[] = {
      {"Locker Code", 35, 3, 1, 32, {0x2a, 0x03, 0x04}},  // sized, BER bytes: no X-NDS-ID
      {"cn", 12, 1, 0, 0, {}},                            // no identifier: X-NDS-ID ''
      {"1st Floor's \\ Key", 0xFFFFFFFFu, 27, 0xFFFFFFFFu, 7, {0xa5, 0x4d, 0xca}},
      {"Caf\xc3\xa9", 1, 9, 0, 0, {0x55, 0x04, 0x03}},
  };
  for (const AttrDef& def : cases) {
    const SchemaDescription written = AttrDescription(def, LdapName(def.name));
    // Reading from the written text, not from the description in memory, makes a value lost by
    // quoting or escaping show up as a difference.
    const SchemaDescription read = ParseAttr(WriteDescription(written));
    // ReadAttr passes base as true here, yet the flags must come back unchanged: the X-NDS words
    // win over what the caller says.
    EXPECT_EQ(ReadAttr(read), def) << WriteDescription(written);
  }
}

TEST(AttrDescription, LdapKeywordsDerivedFromOurs) {
  const AttrDef def{"Locker Code", 3, 3, 1, 32, {0x2a, 0x03, 0x04}};
  EXPECT_EQ(WriteDescription(AttrDescription(def, "Locker-Code")),
            "( 1.2.3.4 NAME 'Locker-Code' EQUALITY caseIgnoreMatch SUBSTR "
            "caseIgnoreSubstringsMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32} SINGLE-VALUE "
            "X-NDS-NAME 'Locker Code' X-NDS-FLAGS '3' X-NDS-SYNTAX '3' X-NDS-BOUNDS '1 32' )");
  // With flags 0 there is neither a size nor SINGLE-VALUE. The name is the same on both sides, so
  // X-NDS-NAME is left out, while the empty identifier is written as X-NDS-ID '' next to a
  // name-based OID.
  const AttrDef plain{"Badge", 0, 8, 0, 0, {}};
  EXPECT_EQ(WriteDescription(AttrDescription(plain, "Badge")),
            "( 2.25.229028102290166441095960991361874910997 NAME 'Badge' EQUALITY integerMatch "
            "ORDERING integerOrderingMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 X-NDS-FLAGS '0' "
            "X-NDS-ID '' X-NDS-SYNTAX '8' X-NDS-BOUNDS '0 0' )");
}

TEST(AttrFromDescription, DefinitionsNoProgramOfOursWrote) {
  // Without X-NDS words the fields are derived. For cn the first of the two names counts, the
  // upper bound comes from {32768}, and the flags 6 reflect the size limit and being base. For dc
  // only SINGLE-VALUE adds a flag. Its OID begins 09 92 26, since 0.9 packs into 9 and 2342 is 18
  // * 128 + 38. A descriptor such as someOid is no numeric OID, so the identifier stays empty, and
  // no syntax gives 0.
  const struct {
    const char* text;
    const char* syntax;
    const char* equality;
    bool base;
    AttrDef expected;
  } cases[] = {
      {"( 2.5.4.3 NAME ( 'cn' 'commonName' ) SUP name )",
       "1.3.6.1.4.1.1466.115.121.1.15{32768}",
       "caseIgnoreMatch",
       true,
       {"cn", 6, 3, 0, 32768, {0x55, 0x04, 0x03}}},
      {"( 0.9.2342.19200300.100.1.25 NAME 'dc' SINGLE-VALUE )",
       "1.3.6.1.4.1.1466.115.121.1.26",
       "caseIgnoreIA5Match",
       false,
       {"dc", 1, 14, 0, 0, {0x09, 0x92, 0x26, 0x89, 0x93, 0xf2, 0x2c, 0x64, 0x01, 0x19}}},
      {"( someOid NAME 'odd' )", "", "", false, {"odd", 0, 0, 0, 0, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAttr(ParseAttr(c.text), c.syntax, c.equality, c.base), c.expected) << c.text;
  }
}

// Our words that do not parse fail the definition, naming the word and its
// value; their edges still read.
TEST(FromDescription, OurWordsThatDoNotParseAreAFailure) {
  // The prefixes leave the description open: each row's text supplies the remaining words and the
  // closing parenthesis.
  const std::string attr = "( 2.25.9 NAME 'x' ";
  const std::string cls = "( 2.25.9 NAME 'x' ABSTRACT X-NDS-FLAGS '0' ";
  // The rows sit on the edges of each range: 4294967295 fits 32 bits and 4294967296 does not,
  // syntax 27 is the last and 28 is refused, and 66 hex digits make 33 bytes, one over the limit.
  // An odd number of digits fails too. A lower bound above the upper one still reads, since the
  // two are not compared, and so do upper case hex digits.
  const struct {
    SchemaKind kind;
    std::string text;
    std::string error;  // "" when it reads
  } cases[] = {
      {SchemaKind::kAttributeType, "X-NDS-FLAGS 'abc' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' )",
       "X-NDS-FLAGS 'abc' is not a number from 0 to 4294967295"},
      {SchemaKind::kAttributeType, "X-NDS-FLAGS '-5' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' )",
       "X-NDS-FLAGS '-5' is not a number from 0 to 4294967295"},
      {SchemaKind::kAttributeType,
       "X-NDS-FLAGS '99999999999999999999' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' )",
       "X-NDS-FLAGS '99999999999999999999' is not a number from 0 to 4294967295"},
      {SchemaKind::kAttributeType, "X-NDS-FLAGS ' 1' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' )",
       "X-NDS-FLAGS ' 1' is not a number from 0 to 4294967295"},
      {SchemaKind::kAttributeType, "X-NDS-FLAGS '' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' )",
       "X-NDS-FLAGS '' is not a number from 0 to 4294967295"},
      {SchemaKind::kAttributeType, "X-NDS-FLAGS ( '1' '2' ) X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' )",
       "X-NDS-FLAGS holds 2 values, not one"},
      {SchemaKind::kAttributeType,
       "X-NDS-FLAGS '4294967295' X-NDS-SYNTAX '4294967295' X-NDS-BOUNDS '0 0' )",
       "X-NDS-SYNTAX '4294967295' is not a syntax from 0 to 27"},
      {SchemaKind::kAttributeType, "X-NDS-FLAGS '0' X-NDS-SYNTAX '28' X-NDS-BOUNDS '0 0' )",
       "X-NDS-SYNTAX '28' is not a syntax from 0 to 27"},
      {SchemaKind::kAttributeType, "X-NDS-FLAGS '0' X-NDS-BOUNDS '0 0' )",
       "X-NDS-SYNTAX is missing"},
      {SchemaKind::kAttributeType, "X-NDS-FLAGS '0' X-NDS-SYNTAX '3' )", "X-NDS-BOUNDS is missing"},
      {SchemaKind::kAttributeType, "X-NDS-FLAGS '0' X-NDS-SYNTAX '3' X-NDS-BOUNDS '1' )",
       "X-NDS-BOUNDS '1' is not two numbers from 0 to 4294967295"},
      {SchemaKind::kAttributeType, "X-NDS-FLAGS '0' X-NDS-SYNTAX '3' X-NDS-BOUNDS '1 2 3' )",
       "X-NDS-BOUNDS '1 2 3' is not two numbers from 0 to 4294967295"},
      {SchemaKind::kAttributeType, "X-NDS-FLAGS '0' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 4294967296' )",
       "X-NDS-BOUNDS '0 4294967296' is not two numbers from 0 to 4294967295"},
      {SchemaKind::kAttributeType,
       "X-NDS-FLAGS '0' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' X-NDS-ID 'xyz1' )",
       "X-NDS-ID 'xyz1' is not the hex digits of 0 to 32 bytes"},
      {SchemaKind::kAttributeType,
       "X-NDS-FLAGS '0' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' X-NDS-ID 'abc' )",
       "X-NDS-ID 'abc' is not the hex digits of 0 to 32 bytes"},
      {SchemaKind::kAttributeType,
       "X-NDS-FLAGS '0' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' X-NDS-ID '" + std::string(66, 'a') +
           "' )",
       "X-NDS-ID '" + std::string(66, 'a') + "' is not the hex digits of 0 to 32 bytes"},
      {SchemaKind::kAttributeType, "X-NDS-ID 'zz' )",  // not ours, yet its identifier
       "X-NDS-ID 'zz' is not the hex digits of 0 to 32 bytes"},
      {SchemaKind::kAttributeType,
       "X-NDS-NAME 'Bell\\7' X-NDS-FLAGS '0' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' )",
       "X-NDS-NAME 'Bell\\7' holds a \\ not followed by two hex digits"},
      {SchemaKind::kAttributeType,
       "X-NDS-FLAGS '4294967295' X-NDS-SYNTAX '27' X-NDS-BOUNDS '4294967295 0' X-NDS-ID "
       "'AB' )",
       ""},
      {SchemaKind::kObjectClass, "X-NDS-FLAGS 'x' )", ""},  // cls's own FLAGS comes first
      {SchemaKind::kObjectClass, "X-NDS-CONTAINMENT ( 'a' 'b\\q' ) )",
       "X-NDS-CONTAINMENT 'b\\q' holds a \\ not followed by two hex digits"},
      {SchemaKind::kObjectClass, "X-NDS-NAMING 'n\\' )",
       "X-NDS-NAMING 'n\\' holds a \\ not followed by two hex digits"},
      {SchemaKind::kObjectClass, "X-NDS-NAMING ( 'Bell\\07Name' '\\5C' ) )", ""},
  };
  for (const auto& c : cases) {
    const bool isClass = c.kind == SchemaKind::kObjectClass;
    const SchemaDescription d = Parse((isClass ? cls : attr) + c.text, c.kind);
    std::string error;
    // The readers are called directly because ReadAttr and ReadClass would record a test failure
    // for rows that are meant to fail.
    const bool read = isClass ? ClassFromDescription(d, false, kSameName, &error).has_value()
                              : AttrFromDescription(d, "", "", false, &error).has_value();
    // A successful read counts as an empty error, so one comparison catches both a row that should
    // have failed and a wrong message.
    EXPECT_EQ(read ? "" : error, c.error) << c.text;
  }
  // A class's own X-NDS-FLAGS that does not parse.
  std::string error;
  // The text is written out in full here: with the cls prefix, its valid X-NDS-FLAGS '0' would
  // come first and hide the bad value.
  EXPECT_FALSE(ClassFromDescription(ParseClass("( 1.1 NAME 'x' X-NDS-FLAGS 'x' )"), false,
                                    kSameName, &error));
  EXPECT_EQ(error, "X-NDS-FLAGS 'x' is not a number from 0 to 4294967295");
  // The escapes of our words read as their bytes.
  const std::optional<ClassDef> named =
      ReadClass(ParseClass(cls + "X-NDS-NAME 'Bell\\07Name' X-NDS-NAMING ( 'a\\2Cb' '\\5C' ) )"));
  // The lines below read through the optional, so the test has to stop here when the class did not
  // read.
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "Bell\aName");
  // The comma and the backslash come from \2C and \5C, the hex codes of those characters. Each
  // stays inside its own item and does not split the list.
  EXPECT_EQ(named->items[kNamingAttrs], (std::vector<std::string>{"a,b", "\\"}));
}

// Builds a schema that knows just the given classes and attributes. Their LDAP names come from
// LdapName, so a test predicts them by the same rule as the real code.
ClassContext Context(const std::map<std::string, ClassKind>& classes,
                     const std::vector<std::string>& attrs) {
  ClassContext context;
  // The lambdas capture copies because the context outlives this call, and callers pass temporary
  // maps and lists.
  context.classLdapName = [classes](const std::string& name) -> std::optional<std::string> {
    if (classes.count(name) == 0) return std::nullopt;
    return LdapName(name);
  };
  context.attrLdapName = [attrs](const std::string& name) -> std::optional<std::string> {
    for (const std::string& attr : attrs) {
      if (attr == name) return LdapName(name);
    }
    return std::nullopt;
  };
  // at() throws for a class that is not in the map, so a kind may be asked only for a class that
  // classLdapName has found.
  context.classKind = [classes](const std::string& name) { return classes.at(name); };
  return context;
}

TEST(ClassDescription, OurClassReadBack) {
  const ClassContext context =
      Context({{"top", ClassKind::kAbstract}, {"person", ClassKind::kStructural}},
              {"cn", "Locker Code", "sn"});
  ClassDef def;
  def.name = "Equipment Locker";
  def.flags = 1;
  // The lists go by position: super classes, containment, naming, mandatory and optional
  // attributes. They show up below as SUP, X-NDS-CONTAINMENT, X-NDS-NAMING, MUST and MAY. The
  // identifier is left empty, which is why the OID is name-based and X-NDS-ID is ''.
  def.items = {{{"person"}, {"top", "person"}, {"cn"}, {"cn", "sn"}, {"Locker Code"}}};
  std::string missing;
  bool missingClass = false;
  const std::optional<SchemaDescription> d =
      ClassDescription(def, "Equipment-Locker", context, &missing, &missingClass);
  ASSERT_TRUE(d);
  const std::string text = WriteDescription(*d);
  EXPECT_EQ(text,
            "( 2.25.290614511241487423380372529228554509711 NAME 'Equipment-Locker' SUP person "
            "STRUCTURAL MUST ( cn $ sn ) MAY Locker-Code X-NDS-NAME 'Equipment Locker' "
            "X-NDS-FLAGS '1' X-NDS-ID '' X-NDS-CONTAINMENT ( 'top' 'person' ) X-NDS-NAMING ( "
            "'cn' ) )");
  // Locker-Code cannot be turned back by rule, since the dash might have been any replaced
  // character. The reader has to look the name up, and this mapping plays that part.
  const auto ourName = [](const std::string& name, bool) {
    return name == "Locker-Code" ? std::string("Locker Code") : name;
  };
  // The server writes a one-item list without its parentheses; both read the same.
  std::string served = text;
  // The 8 is the length of the text searched for. The MUST list does not match, because its names
  // have no quotes. Were the text not found, replace would throw and the test would fail.
  served.replace(served.find("( 'cn' )"), 8, "'cn'");
  for (const std::string& value : {text, served}) {
    EXPECT_EQ(ReadClass(ParseClass(value), true, ourName), def) << value;
  }
}

TEST(ClassDescription, NamesWhatTheSchemaLacks) {
  const ClassContext context = Context({{"top", ClassKind::kAbstract}}, {"cn"});
  // Each row puts one unknown name in a different list. In the fourth row cn is known, so the name
  // reported has to be sn and not simply the first of the list. The flag separates a missing class
  // from a missing attribute, which DefineClass turns into different statuses.
  const struct {
    ClassDef def;
    const char* missing;
    bool missingClass;
  } cases[] = {
      {{"A", 0, {}, {{{"nosuch"}, {}, {}, {}, {}}}}, "nosuch", true},
      {{"A", 0, {}, {{{"top"}, {"Site"}, {}, {}, {}}}}, "Site", true},
      {{"A", 0, {}, {{{}, {}, {"Key"}, {}, {}}}}, "Key", false},
      {{"A", 0, {}, {{{}, {}, {}, {"cn", "sn"}, {}}}}, "sn", false},
      {{"A", 0, {}, {{{}, {}, {}, {}, {"x"}}}}, "x", false},
  };
  for (const auto& c : cases) {
    std::string missing;
    // Starts as the opposite of the expected value, so the check below passes only if the call
    // really sets it.
    bool missingClass = !c.missingClass;
    EXPECT_FALSE(ClassDescription(c.def, "A", context, &missing, &missingClass));
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(missingClass, c.missingClass);
  }
}

// A structural or auxiliary super class decides the kind, so the server takes it.
TEST(KindFor, SuperClassesDecideElseTheFlags) {
  using K = ClassKind;
  EXPECT_EQ(KindFor(0, {}), K::kAbstract);
  EXPECT_EQ(KindFor(kEffectiveFlag, {}), K::kStructural);
  // An abstract super class settles nothing, so the flag still decides.
  EXPECT_EQ(KindFor(kAuxiliaryFlag, {K::kAbstract}), K::kAuxiliary);
  EXPECT_EQ(KindFor(0, {K::kAbstract, K::kStructural}), K::kStructural);
  // The super class wins even against a flag that says otherwise; the next line shows the same the
  // other way round.
  EXPECT_EQ(KindFor(kAuxiliaryFlag, {K::kStructural}), K::kStructural);
  EXPECT_EQ(KindFor(kEffectiveFlag, {K::kAuxiliary}), K::kAuxiliary);
}

TEST(ClassFromDescription, ClassesNoProgramOfOursWrote) {
  EXPECT_EQ(
      ReadClass(ParseClass(
          "( 2.5.6.6 NAME 'person' SUP top STRUCTURAL MUST ( sn $ cn ) MAY description )")),
      (ClassDef{
          "person", 6, {0x55, 0x06, 0x06}, {{{"top"}, {}, {}, {"sn", "cn"}, {"description"}}}}));
  // ReadClass has already recorded a failure if nothing was read; value_or only keeps the test
  // from reading an empty optional.
  EXPECT_EQ(ReadClass(ParseClass("( 2.5.6.0 NAME 'top' ABSTRACT MUST objectClass )"), false)
                .value_or(ClassDef{})
                .flags,
            0u);
  EXPECT_EQ(ReadClass(ParseClass("( 1.1 NAME 'x' AUXILIARY )"), false).value_or(ClassDef{}).flags,
            kAuxiliaryFlag);
}

TEST(WithOptional, AppendsToMayOrMakesIt) {
  // A lone MAY b gains parentheses when it becomes a list. A new MAY goes after MUST and before
  // the X- words, and a class that names no kind is written as STRUCTURAL. The doubled backslash
  // in DESC must come through unchanged, not escaped again.
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"( 1.1 NAME 'a' AUXILIARY MAY ( b $ c ) )", "( 1.1 NAME 'a' AUXILIARY MAY ( b $ c $ d ) )"},
      {"( 1.1 NAME 'a' ABSTRACT MAY b )", "( 1.1 NAME 'a' ABSTRACT MAY ( b $ d ) )"},
      {"( 1.1 NAME 'a' MUST b X-ORIGIN 'x' )",
       "( 1.1 NAME 'a' STRUCTURAL MUST b MAY d X-ORIGIN 'x' )"},
      {"( 1.1 NAME 'a' DESC 'in \\\\server' STRUCTURAL X-NDS-FLAGS '0' )",
       "( 1.1 NAME 'a' DESC 'in \\\\server' STRUCTURAL MAY d X-NDS-FLAGS '0' )"},
      {"( 1.1 NAME 'a' )", "( 1.1 NAME 'a' STRUCTURAL MAY d )"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteDescription(WithOptional(ParseClass(c.before), "d")), c.after) << c.before;
  }
}

// Names longer than ours can be get a short name from the LDAP name alone:
// the same for the same name in any letter case, and never over 32 characters.
TEST(ShortName, LongNamesShortenedByTheirHash) {
  // A name of 32 characters is kept, while one of 33 is cut to 23, followed by a dash and 8 hex
  // digits, which makes 32 again. The two GLUE2 spellings share the hash but keep their own letter
  // case in front of it.
  const struct {
    std::string ldapName;
    std::string ours;
  } cases[] = {
      {"cn", "cn"},
      {std::string(32, 'x'), std::string(32, 'x')},
      {std::string(33, 'x'), "xxxxxxxxxxxxxxxxxxxxxxx-60bbb3c8"},
      {"GLUE2ComputingManagerTotalLogicalCPUs", "GLUE2ComputingManagerTo-beee8d68"},
      {"glue2computingmanagertotallogicalcpus", "glue2computingmanagerto-beee8d68"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortName(c.ldapName), c.ours) << c.ldapName;
  // The description has no X-NDS-NAME, so our name has to come from NAME, shortened in the same
  // way.
  EXPECT_EQ(OurName(ParseAttr("( 1.2.3 NAME 'GLUE2ComputingManagerTotalLogicalCPUs' )")),
            "GLUE2ComputingManagerTo-beee8d68");
}

}  // namespace
}  // namespace nds::ldap
