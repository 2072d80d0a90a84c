/*
 * Runs PrepareConfiguration on whole configurations held as LDIF text. Parse turns a case's text
 * into records, the function edits them in place, and LdifText turns them back, so that entry
 * order, value numbers and untouched values are all compared at once. One test follows a
 * successful change and then repeats it on its own result. The other goes through a table of
 * refusals and compares the exact message.
 */
#include "prepare/config_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nds::prepare {
namespace {

// A parse failure is recorded with EXPECT_TRUE, as ASSERT_TRUE cannot be used in a function that
// returns a value; the test then goes on with whatever was parsed.
std::vector<ldap::LdifRecord> Parse(const std::string& text) {
  std::vector<ldap::LdifRecord> records;
  std::string error;
  EXPECT_TRUE(ldap::ParseLdif(text, &records, &error)) << error;
  return records;
}

// The two entries above the numbered schema entries. Both tests build on them, since without
// cn=schema,cn=config the function refuses.
constexpr char kRoot[] =
    "dn: cn=config\nobjectClass: olcGlobal\ncn: config\n\n"
    "dn: cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: schema\n\n";

// A schema entry of a server restored into before it was prepared: core
// first, then an entry of ours with a type of ours, a plain type, a syntax of
// ours the first uses and a class.
constexpr char kRestored[] =
    "dn: cn={0}core,cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: {0}core\n"
    "olcAttributeTypes: {0}( 2.5.4.3 NAME 'cn' SUP name )\n\n"
    "dn: cn={1}nds-schema-1,cn=schema,cn=config\nobjectClass: olcSchemaConfig\n"
    "cn: {1}nds-schema-1\n"
    "olcLdapSyntaxes: {0}( 1.9.1 DESC 'badge' X-SUBST '1.3.6.1.4.1.1466.115.121.1.15' )\n"
    "olcAttributeTypes: {0}( 1.9.2 NAME 'Plain' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "olcAttributeTypes: {1}( 1.9.3 NAME 'Badge' SYNTAX 1.9.1 X-NDS-FLAGS '0' )\n"
    "olcObjectClasses: {0}( 1.9.4 NAME 'Site' SUP top MAY Badge X-NDS-FLAGS '8' )\n\n";

// Two entries are wanted and none exists, so they take {0} and {1}, and core goes from {0} to {2}
// and nds-schema-1 from {1} to {3}. Badge moves because it carries X-NDS-FLAGS; Plain carries no
// such word and stays. Syntax 1.9.1 has to go along, because Badge now loads before nds-schema-1.
// The class stays although it has X-NDS-FLAGS, as only attribute types and their syntaxes move.
TEST(ConfigEditTest, InsertsTheAttributeEntriesRenumbersTheOthersAndMovesOurTypes) {
  std::vector<ldap::LdifRecord> records = Parse(std::string(kRoot) + kRestored);
  ConfigChange change;
  std::string error;
  ASSERT_TRUE(PrepareConfiguration(&records, 2, &change, &error)) << error;
  EXPECT_EQ(change.inserted, 2);
  // Only Badge counts here; the syntax that went with it does not.
  EXPECT_EQ(change.moved, 1);
  // A single name and not a range, since the one moved type fits into the first entry and the
  // second gets nothing.
  EXPECT_EQ(change.into, "cn={0}nds-attributes");
  const std::vector<std::pair<std::string, std::string>> renumbered = {
      {"cn={0}core,cn=schema,cn=config", "cn={2}core,cn=schema,cn=config"},
      {"cn={1}nds-schema-1,cn=schema,cn=config", "cn={3}nds-schema-1,cn=schema,cn=config"}};
  EXPECT_EQ(change.renumbered, renumbered);
  // Values are renumbered within their entries too: Badge was {1} in nds-schema-1 and becomes {0}
  // in its new one. The second attribute entry is written even though it holds no values.
  EXPECT_EQ(ldap::LdifText(records),
            std::string(kRoot) +
                "dn: cn={0}nds-attributes,cn=schema,cn=config\nobjectClass: olcSchemaConfig\n"
                "cn: {0}nds-attributes\n"
                "olcLdapSyntaxes: {0}( 1.9.1 DESC 'badge' X-SUBST "
                "'1.3.6.1.4.1.1466.115.121.1.15' )\n"
                "olcAttributeTypes: {0}( 1.9.3 NAME 'Badge' SYNTAX 1.9.1 X-NDS-FLAGS '0' )\n\n"
                "dn: cn={1}nds-attributes-2,cn=schema,cn=config\nobjectClass: olcSchemaConfig\n"
                "cn: {1}nds-attributes-2\n\n"
                "dn: cn={2}core,cn=schema,cn=config\nobjectClass: olcSchemaConfig\n"
                "cn: {2}core\nolcAttributeTypes: {0}( 2.5.4.3 NAME 'cn' SUP name )\n\n"
                "dn: cn={3}nds-schema-1,cn=schema,cn=config\nobjectClass: olcSchemaConfig\n"
                "cn: {3}nds-schema-1\n"
                "olcAttributeTypes: {0}( 1.9.2 NAME 'Plain' SYNTAX "
                "1.3.6.1.4.1.1466.115.121.1.15 )\n"
                "olcObjectClasses: {0}( 1.9.4 NAME 'Site' SUP top MAY Badge X-NDS-FLAGS '8' )\n\n");

  // Prepared, the same configuration needs nothing more.
  ConfigChange again;
  // The records still hold the result of the first call, so this shows that a second run finds
  // both entries and no type left to move. schprep relies on that to report a folder as already
  // prepared.
  ASSERT_TRUE(PrepareConfiguration(&records, 2, &again, &error)) << error;
  EXPECT_FALSE(again.Changes());
  EXPECT_TRUE(again.renumbered.empty());
}

// Configurations that cannot be prepared: the reason, and records unchanged.
TEST(ConfigEditTest, RefusalsLeaveTheConfigurationAsItWas) {
  struct Case {
    std::string name;
    std::string ldif;
    int want;
    std::string error;
  };
  // Each case breaks one condition for moving or inserting. In the SUP case the quoted DESC also
  // contains the words SUP cn, yet the message must name title, the real superior, and call the
  // type by Rank, the first of its two names. In the last case the syntax has the same OID as in
  // kRestored but belongs to a site's entry, so it is not moved along and the type cannot load
  // ahead of it.
  const std::vector<Case> cases = {
      {"no schema", "dn: cn=config\ncn: config\n\n", 1,
       "no cn=schema,cn=config in the configuration"},
      {"an attribute entry out of its place",
       std::string(kRoot) +
           "dn: cn={0}core,cn=schema,cn=config\ncn: {0}core\n\n"
           "dn: cn={1}nds-attributes,cn=schema,cn=config\ncn: {1}nds-attributes\n\n",
       2,
       "cn={1}nds-attributes is out of its place: the attribute entries come first and in "
       "turn (cn={0}nds-attributes, cn={1}nds-attributes-2 ...), this one as "
       "cn={0}nds-attributes; put it there by hand"},
      {"a SUP of another entry",
       std::string(kRoot) +
           "dn: cn={0}core,cn=schema,cn=config\ncn: {0}core\n"
           "olcAttributeTypes: {0}( 2.5.4.12 NAME 'title' SUP name )\n\n"
           "dn: cn={1}nds-schema-1,cn=schema,cn=config\ncn: {1}nds-schema-1\n"
           "olcAttributeTypes: {0}( 1.9.5 NAME ( 'Rank' 'Grade' ) DESC 'no SUP cn' SUP title "
           "X-NDS-FLAGS '0' )\n\n",
       1,
       "the attribute type 'Rank' of cn={1}nds-schema-1 has SUP title, which cn={0}core "
       "defines, and cannot load before it in cn={0}nds-attributes"},
      {"a syntax of a site's entry",
       std::string(kRoot) +
           "dn: cn={0}site,cn=schema,cn=config\ncn: {0}site\n"
           "olcLdapSyntaxes: {0}( 1.9.1 DESC 'site' )\n\n"
           "dn: cn={1}nds-schema-1,cn=schema,cn=config\ncn: {1}nds-schema-1\n"
           "olcAttributeTypes: {0}( 1.9.6 NAME 'Badge' SYNTAX 1.9.1 X-NDS-FLAGS '0' )\n\n",
       1,
       "the attribute type 'Badge' of cn={1}nds-schema-1 has SYNTAX 1.9.1, which cn={0}site "
       "defines, and cannot load before it in cn={0}nds-attributes"},
  };
  for (const Case& c : cases) {
    std::vector<ldap::LdifRecord> records = Parse(c.ldif);
    // Taken from the parsed records and not from the case's text, so that a difference in how
    // LdifText writes LDIF cannot look like a change.
    const std::string before = ldap::LdifText(records);
    ConfigChange change;
    std::string error;
    // EXPECT and not ASSERT, so that one failing case does not hide those after it; the name tells
    // which one failed.
    EXPECT_FALSE(PrepareConfiguration(&records, c.want, &change, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(ldap::LdifText(records), before) << c.name;
  }
}

}  // namespace
}  // namespace nds::prepare
