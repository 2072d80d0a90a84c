/*
 * Decides from two schema descriptions whether a differing field comes from the kind of server,
 * and gives the reason as a sentence. RewriteOf takes descriptions already parsed, one field at a
 * time, while BoundsDropped parses both texts itself; they share BoundDropped for the syntax.
 */
#include "schdiff/kind_rewrites.h"

#include <string_view>
#include <vector>

#include "client/ldap/definitions.h"
#include "client/ldap/identifiers.h"

namespace schdiff {
namespace {

using nds::ldap::SchemaDescription;

// The file's OID a name, the tree's the OID of ours for the definition's name.
bool OidOfOurs(const SchemaDescription& file, const SchemaDescription& tree, bool isClass) {
  // Digits and dots alone make a numeric OID: "1.2.3" stops here, "kestrovaSeal-oid" goes on.
  if (file.oid.empty() || file.oid.find_first_not_of("0123456789.") == std::string::npos) {
    return false;
  }
  const nds::ldap::DefinitionKind kind =
      isClass ? nds::ldap::DefinitionKind::kClass : nds::ldap::DefinitionKind::kAttribute;
  return tree.oid == nds::ldap::NameBasedOid(kind, nds::ldap::OurName(tree));
}

bool BoundDropped(const SchemaDescription& file, const SchemaDescription& tree) {
  const std::vector<std::string>& a = file.Values("SYNTAX");
  const std::vector<std::string>& b = tree.Values("SYNTAX");
  if (a.size() != 1 || b.size() != 1) return false;
  // Without a brace the file has no bound to lose; the npos test keeps two equal unbounded
  // syntaxes from counting as a dropped bound.
  const std::size_t brace = a[0].find('{');
  return brace != std::string::npos && a[0].substr(0, brace) == b[0];
}

}  // namespace

bool BoundsDropped(std::string_view fileText, std::string_view treeText) {
  std::string error;
  const auto file =
      nds::ldap::ParseDescription(fileText, nds::ldap::SchemaKind::kAttributeType, &error);
  const auto tree =
      nds::ldap::ParseDescription(treeText, nds::ldap::SchemaKind::kAttributeType, &error);
  if (!file || !tree) return false;
  const std::vector<std::string>& treeSyntax = tree->Values("SYNTAX");
  // A bound left in the tree, {32} against the file's {64}, is a changed bound and not a dropped
  // one.
  if (treeSyntax.size() != 1 || treeSyntax[0].find('{') != std::string::npos) return false;
  const std::vector<std::string>& fileSyntax = file->Values("SYNTAX");
  // An inherited syntax shows no bound in the file's text, so SUP alone decides.
  return fileSyntax.empty() ? file->Has("SUP") : BoundDropped(*file, *tree);
}

std::string RewriteOf(const Difference& difference, const SchemaDescription& file,
                      const SchemaDescription& tree, bool isClass) {
  if (difference.field == "OID" && OidOfOurs(file, tree, isClass)) {
    return "slapd takes no name for an OID: the OID of ours for the definition's name";
  }
  if (difference.field == "SYNTAX" && BoundDropped(file, tree)) return kBoundsDropped;
  const std::string& field = difference.field;
  // The sizes are tested before [0] is read. Only the first name may survive: ( 'a' 'b' ) against
  // 'b' stays a real difference.
  if (field == "NAME" && isClass && tree.Values("NAME").size() == 1 &&
      file.Values("NAME").size() > 1 && file.Values("NAME")[0] == tree.Values("NAME")[0]) {
    return "389 Directory Server keeps a class's first name alone";
  }
  // A field the file states itself never gets this reason, even beside a SUP.
  if ((field == "SYNTAX" || field == "EQUALITY" || field == "SUBSTR" || field == "ORDERING") &&
      !file.Has(field) && file.Has("SUP") && !isClass) {
    return "389 Directory Server writes the super type's into a type that has none of its own";
  }
  return {};
}

bool OfOtherKinds(const ServedTexts& file, const ServedTexts& tree) {
  // Without attributes on both sides the flags are not compared, and the answer is false.
  return !file.attrs.empty() && !tree.attrs.empty() && file.inSchemaEntries != tree.inSchemaEntries;
}

}  // namespace schdiff
