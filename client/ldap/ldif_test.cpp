/*
 * Checks the LDIF reader and writer on literal text: a round trip through ParseLdif and LdifText,
 * the exact messages for refused input, and the form in which ComparableDn returns a DN. No test
 * touches a file on disk.
 */
#include "client/ldap/ldif.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nds::ldap {
namespace {

// Folded lines, comments (folded too), base64 values and a leading version
// line read as slapcat means them; written back one line a value, base64
// where a value needs it.
TEST(LdifTest, ReadsWhatSlapcatWritesAndWritesItBack) {
  // The "\r\n" line must end the first record just as "\n" would, and the version block must not
  // count, which leaves two records.
  const std::string text =
      "version: 1\n"
      "\n"
      "# a comment\n"
      "#  folded on\n"
      "dn: cn={0}core,cn=schema,cn=config\n"
      "objectClass: olcSchemaConfig\n"
      "olcAttributeTypes: {0}( 2.5.4.3 NAME 'c\n"
      " n' )\n"
      "description:: Q2Fmw6k=\n"
      "\r\n"
      "dn: cn=config\n"
      "cn: config\n";
  std::vector<LdifRecord> records;
  std::string error;
  ASSERT_TRUE(ParseLdif(text, &records, &error)) << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].dn, "cn={0}core,cn=schema,cn=config");
  // Asked for in capitals to show that lookup ignores case; the value shows the fold inside 'cn'
  // closed without a blank.
  EXPECT_EQ(records[0].Values("OLCATTRIBUTETYPES"),
            std::vector<std::string>{"{0}( 2.5.4.3 NAME 'cn' )"});
  EXPECT_EQ(records[0].Values("description"), std::vector<std::string>{"Caf\xc3\xa9"});
  EXPECT_TRUE(records[1].Has("cn"));
  EXPECT_FALSE(records[1].Has("description"));
  // The fold, comments and version line do not come back, while the non-ASCII description is
  // encoded again.
  EXPECT_EQ(LdifText(records),
            "dn: cn={0}core,cn=schema,cn=config\n"
            "objectClass: olcSchemaConfig\n"
            "olcAttributeTypes: {0}( 2.5.4.3 NAME 'cn' )\n"
            "description:: Q2Fmw6k=\n"
            "\n"
            "dn: cn=config\n"
            "cn: config\n"
            "\n");
}

// The line without a colon is refused by ParseRecord once the text ends; the other two are refused
// while lines are still being gathered, the URL one before libldap sees it.
TEST(LdifTest, RefusesWhatIsNotLdifAndValuesByUrl) {
  const std::pair<std::string, std::string> cases[] = {
      {"dn: cn=config\nno colon here\n", "not LDIF: no colon here"},
      {" folded\n", "not LDIF: a continuation line with nothing before it"},
      {"dn: cn=config\nolcPidFile:< file:///etc/shadow\n",
       "values by URL are not supported: olcPidFile:< file:///etc/shadow"},
  };
  for (const auto& [text, says] : cases) {
    std::vector<LdifRecord> records;
    std::string error;
    EXPECT_FALSE(ParseLdif(text, &records, &error)) << text;
    EXPECT_EQ(error, says) << text;
  }
}

TEST(LdifTest, ComparableDnIgnoresCaseAndBlanksAroundSeparators) {
  EXPECT_EQ(ComparableDn("olcDatabase = {0}config , CN=Config"), "olcdatabase={0}config,cn=config");
}

}  // namespace
}  // namespace nds::ldap
