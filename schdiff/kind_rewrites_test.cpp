/*
 * Checks the reasons that CompareServed and CompareOids attach to differences, and BoundsDropped
 * by itself. The comparison tests flatten the differences with Rewrites into one string, so an
 * expectation fixes at once which fields differ, in what order and why. A field left out of that
 * string must not be reported as a difference at all.
 */
#include "schdiff/kind_rewrites.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schdiff/served_fields.h"

namespace schdiff {
namespace {

// Each difference as "field: why", the why empty for a real difference.
std::string Rewrites(const std::vector<Difference>& differences) {
  // No differences give an empty string, while a real difference in DESC gives "DESC: " and a line
  // end, so the two cannot be confused.
  std::string text;
  for (const Difference& d : differences) text += d.field + ": " + d.rewrite + "\n";
  return text;
}

// One row of the table: both texts and the exact string that Rewrites must return for them.
// isClass goes to CompareServed, since some reasons hold for classes alone and others for
// attributes alone.
struct RewriteCase {
  bool isClass;
  std::string file;
  std::string tree;
  std::string rewrites;
};

TEST(KindRewrites, WhatTheTreesKindWritesOtherwiseAndWhatIsARealDifference) {
  // Holds the reason without its field, so the rows that expect it put "OID: " in front.
  const std::string oid =
      "slapd takes no name for an OID: the OID of ours for the definition's name\n";
  // Rows with a reason stand beside near misses that must stay real differences. The bound {16}
  // dropped from the syntax ending in .15 has a reason; the same text against .26 has none,
  // because cutting the bound does not make the two equal.
  const std::vector<RewriteCase> cases = {
      // A name for an OID, given the OID of ours (our words and 389's mark are no difference).
      {false,
       "( kestrovaSeal-oid NAME 'kestrovaSeal' SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 "
       "X-ORIGIN 'user defined' )",
       "( 2.25.66177387062203544675676981700875057876 NAME 'kestrovaSeal' "
       "SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 X-NDS-ID '' )",
       "OID: " + oid},
      {true, "( kestrovaGuard-oid NAME 'kestrovaGuard' SUP top STRUCTURAL )",
       "( 2.25.25814518872883387357599518050085835940 NAME 'kestrovaGuard' SUP top STRUCTURAL )",
       "OID: " + oid},
      // Another OID than ours, a numeric OID that differs: real differences.
      {false, "( kestrovaSeal-oid NAME 'kestrovaSeal' )", "( 2.25.1 NAME 'kestrovaSeal' )",
       "OID: \n"},
      {false, "( 1.2.3 NAME 'kestrovaSeal' )",
       "( 2.25.66177387062203544675676981700875057876 NAME 'kestrovaSeal' )", "OID: \n"},
      // 389 drops bounds; another syntax is a difference.
      {false, "( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{16} )",
       "( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
       "SYNTAX: 389 Directory Server drops bounds\n"},
      {false, "( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{16} )",
       "( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.26 )", "SYNTAX: \n"},
      {false, "( 1.2.3 NAME 'a' DESC 'x' )", "( 1.2.3 NAME 'a' DESC 'y' )", "DESC: \n"},
      // A type without a syntax of its own gets its super type's; a class keeps one name.
      {false, "( 2.5.4.9999 NAME 'c-a' SUP telephoneNumber COLLECTIVE )",
       "( 2.5.4.9999 NAME 'c-a' SUP telephoneNumber EQUALITY telephoneNumberMatch "
       "SYNTAX 1.3.6.1.4.1.1466.115.121.1.50 COLLECTIVE )",
       "EQUALITY: 389 Directory Server writes the super type's into a type that has none of its "
       "own\nSYNTAX: 389 Directory Server writes the super type's into a type that has none of "
       "its own\n"},
      {false, "( 1.2.3 NAME 'a' )", "( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.50 )",
       "SYNTAX: \n"},
      {true, "( 1.2.3 NAME ( 'Mds' 'MdsVo' ) STRUCTURAL )", "( 1.2.3 NAME 'Mds' STRUCTURAL )",
       "NAME: 389 Directory Server keeps a class's first name alone\n"},
      {false, "( 1.2.3 NAME ( 'a' 'b' ) )", "( 1.2.3 NAME 'a' )", "NAME: \n"},
      {true, "( 1.2.3 NAME ( 'a' 'b' ) STRUCTURAL )", "( 1.2.3 NAME 'b' STRUCTURAL )", "NAME: \n"},
  };
  for (const RewriteCase& c : cases) {
    // EXPECT lets the remaining rows run after a failure, and the two texts are printed because
    // all rows share this line.
    EXPECT_EQ(Rewrites(CompareServed(c.file, c.tree, c.isClass, MayRule::kSet)), c.rewrites)
        << c.file << " / " << c.tree;
  }
}

TEST(KindRewrites, BaseDefinitionsOfTwoKindsAreTheSameByTheirOid) {
  EXPECT_EQ(Rewrites(CompareOids("( 2.5.4.10 NAME 'o' X-ORIGIN 'RFC 4519' )",
                                 "( 2.5.4.10 NAME ( 'o' 'organizationName' ) DESC 'RFC2256' )")),
            "");
  // Differing OIDs give a single OID line with the reason for base definitions, and the different
  // letter case of the names adds no line.
  EXPECT_EQ(Rewrites(CompareOids("( 2.16.840.1.113730.3.1.602 NAME 'entrydn' )",
                                 "( 1.3.6.1.1.20 NAME 'entryDN' )")),
            std::string("OID: ") + kOtherKindsBase + "\n");
}

TEST(KindRewrites, BoundsDroppedWithTheSyntaxsBoundOrAnInheritedSyntax) {
  // Cutting {64} from the file's syntax leaves exactly the tree's.
  EXPECT_TRUE(BoundsDropped("( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )",
                            "( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )"));
  // The file has a SUP and no SYNTAX, so the syntax in the tree's text counts as the inherited
  // one.
  EXPECT_TRUE(BoundsDropped("( 2.5.4.9999 NAME 'c-a' SUP telephoneNumber COLLECTIVE )",
                            "( 2.5.4.9999 NAME 'c-a' SUP telephoneNumber "
                            "SYNTAX 1.3.6.1.4.1.1466.115.121.1.50 COLLECTIVE )"));
  // The tree still has a bound, which rules out a dropped one before the file's syntax is looked
  // at.
  EXPECT_FALSE(BoundsDropped("( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )",
                             "( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32} )"));
  // The bound is gone, but .15 became .26, so the syntax itself changed.
  EXPECT_FALSE(BoundsDropped("( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )",
                             "( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.26 )"));
  // With neither SYNTAX nor SUP in the file there is no type to inherit from.
  EXPECT_FALSE(BoundsDropped("( 1.2.3 NAME 'a' )",
                             "( 1.2.3 NAME 'a' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )"));
}

}  // namespace
}  // namespace schdiff
