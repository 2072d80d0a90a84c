// What a server writes otherwise than it was given, or what the restore
// writes otherwise so that a server of another kind takes it: the fields in
// which an archive of one kind and a tree of another serve a definition
// differently without a difference of the site's.
//
//   field    file                    tree                           why
//   OID      a name                  2.25. and the decimal of the   slapd takes no name
//            ('kestrovaSeal-oid')    name-based UUID of ours        for an OID
//   SYNTAX   the OID with {bound}    the OID alone                  389 drops bounds
//   SYNTAX,  none (a SUP type's)     the super type's               389 writes them into
//   EQUALITY,                                                       a type of its own
//   SUBSTR, ORDERING
//   bounds, sized flag of the lines, with the bound dropped          389 drops bounds
//   NAME     of a class, ( 'a' 'b' )  'a'                            389 keeps a class's
//                                                                   first name alone
//
// 389's mark 'user defined' in X-ORIGIN and our X-NDS-* words are no
// difference at all (served_fields.cpp). Every other field that differs is
// a real difference.
#pragma once

#include <string>
#include <string_view>

#include "client/ldap/schema_text.h"
#include "schdiff/plan.h"
#include "schdiff/schema.h"

namespace schdiff {

// Why the tree serves the field of difference otherwise than the file (both
// texts read), by the table above; empty for a real difference.
std::string RewriteOf(const Difference& difference, const nds::ldap::SchemaDescription& file,
                      const nds::ldap::SchemaDescription& tree, bool isClass);

// Why a base definition of one kind and the tree's of that name, of another
// kind, are not compared when their OIDs differ.
inline constexpr char kOtherKindsBase[] =
    "each kind of server ships its own base definitions: the tree serves none of this OID";

// Why the lines' bounds (and the sized flag) of a type differ when the
// tree's text has no bound where the file's has one or inherits its syntax.
inline constexpr char kBoundsDropped[] = "389 Directory Server drops bounds";
bool BoundsDropped(std::string_view fileText, std::string_view treeText);

// Whether file and tree are of two kinds of server, each with base
// definitions of its own: their texts are held one in schema entries, the
// other in none.
bool OfOtherKinds(const ServedTexts& file, const ServedTexts& tree);

}  // namespace schdiff
