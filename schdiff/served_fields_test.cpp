/*
 * Checks CompareServed against a table of text pairs. Each case gives a file text, a tree text and
 * the rule for MAY; the differences found are flattened by Named into one string and compared with
 * the expected one, so wording and order both count.
 */
#include "schdiff/served_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace schdiff {
namespace {

// Gives one "field: file / tree" line per difference and an empty string for none. The utf8 and
// rewrite members are not shown, so these cases do not check them.
std::string Named(const std::vector<Difference>& differences) {
  std::string text;
  for (const Difference& d : differences) text += d.field + ": " + d.file + " / " + d.tree + "\n";
  return text;
}

// An empty differences string means the two texts must count as the same.
struct Case {
  bool isClass;
  MayRule may;
  const char* file;
  const char* tree;
  const char* differences;
};

// The kTreeExtras pair shows the rule's direction: x missing from the tree is fine, x only in the
// tree is reported. In the 'site' case 'user defined' is ignored when comparing but still printed,
// as the whole field is shown. The last case cannot be parsed, so both texts appear whole.
const Case kCases[] = {
    // Names in any letter case, sets in any order: the same.
    {true, MayRule::kSet, "( 1.2.3 NAME 'a' SUP ( top $ b ) MUST ( x $ y ) MAY z X-A 'v' )",
     "( 1.2.3 NAME 'A' SUP ( B $ TOP ) MUST ( Y $ X ) MAY Z X-A 'v' )", ""},
    {true, MayRule::kSet, "( 1.2.3 NAME 'a' AUXILIARY )", "( 1.2.3 NAME 'a' )",
     "kind: AUXILIARY / STRUCTURAL\n"},
    {true, MayRule::kSet, "( 1.2.3 NAME 'a' X-A 'v' )", "( 1.2.3 NAME 'a' X-A 'V' X-B 'w' )",
     "X-A: 'v' / 'V'\nX-B: none / 'w'\n"},
    {true, MayRule::kIgnored, "( 1.2.3 NAME 'a' MAY x )", "( 1.2.3 NAME 'a' MAY ( x $ y ) )", ""},
    {true, MayRule::kTreeExtras, "( 1.2.3 NAME 'a' MAY ( x $ y ) )", "( 1.2.3 NAME 'a' MAY x )",
     ""},
    {true, MayRule::kTreeExtras, "( 1.2.3 NAME 'a' )", "( 1.2.3 NAME 'a' MAY x )",
     "MAY: none / x\n"},
    // A server's mark of what it took over LDAP, and our own words (compared
    // as the definition's fields), are no difference; other origins are.
    {true, MayRule::kTreeExtras, "( 2.5.6.6 NAME 'person' MAY x X-ORIGIN 'RFC 4519' )",
     "( 2.5.6.6 NAME 'person' MAY x X-ORIGIN ( 'RFC 4519' 'user defined' ) X-NDS-FLAGS '6' )", ""},
    {false, MayRule::kSet, "( 1.2.6 NAME 'a' X-NDS-FLAGS '2' )",
     "( 1.2.6 NAME 'a' X-NDS-FLAGS '2' X-ORIGIN 'user defined' )", ""},
    {false, MayRule::kSet, "( 1.2.6 NAME 'a' X-ORIGIN 'site' )",
     "( 1.2.6 NAME 'a' X-ORIGIN ( 'other' 'user defined' ) )",
     "X-ORIGIN: 'site' / ( 'other' 'user defined' )\n"},
    // Further names in their order; DESC byte for byte.
    {false, MayRule::kSet, "( 1.2.4 NAME ( 'a' 'b' ) DESC 'x' )",
     "( 1.2.4 NAME ( 'b' 'a' ) DESC 'X' )", "NAME: ( 'a' 'b' ) / ( 'b' 'a' )\nDESC: 'x' / 'X'\n"},
    {false, MayRule::kSet, "( 1.2.4 NAME 'a' SUP name OBSOLETE SINGLE-VALUE )",
     "( 1.2.5 NAME 'a' SUP cn NO-USER-MODIFICATION USAGE dSAOperation )",
     "OID: 1.2.4 / 1.2.5\nOBSOLETE: yes / no\nSUP: name / cn\nSINGLE-VALUE: yes / no\n"
     "NO-USER-MODIFICATION: no / yes\nUSAGE: none / dSAOperation\n"},
    {false, MayRule::kSet, "( 1.2.4 NAME", "( 1.2.4 NAME 'a' )",
     "served text: ( 1.2.4 NAME / ( 1.2.4 NAME 'a' )\n"},
};

TEST(ServedFieldsTest, NamesEachFieldThatDiffers) {
  for (const Case& c : kCases) {
    // EXPECT lets the remaining cases run after a mismatch, and the file text in the message tells
    // which case it was.
    EXPECT_EQ(Named(CompareServed(c.file, c.tree, c.isClass, c.may)), c.differences) << c.file;
  }
}

}  // namespace
}  // namespace schdiff
