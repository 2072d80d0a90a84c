#include "schdiff/kind_rewrites.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "client/ldap/definitions.h"
#include "client/ldap/identifiers.h"
#include "common/ascii.h"

namespace schdiff {
namespace {

using nds::ldap::SchemaDescription;

constexpr std::string_view kUserDefined = "user defined";

std::vector<std::string> WithoutUserDefined(std::vector<std::string> values) {
  values.erase(std::remove_if(values.begin(), values.end(),
                              [](const std::string& value) {
                                return ascii::EqualsIgnoringCase(value, kUserDefined);
                              }),
               values.end());
  return values;
}

// The origins alike but for the mark, which one of them has.
bool MarkOnly(const SchemaDescription& file, const SchemaDescription& tree) {
  const std::vector<std::string>& a = file.Values("X-ORIGIN");
  const std::vector<std::string>& b = tree.Values("X-ORIGIN");
  const std::vector<std::string> a2 = WithoutUserDefined(a), b2 = WithoutUserDefined(b);
  return a2 == b2 && (a2.size() != a.size()) != (b2.size() != b.size());
}

// The file's OID a name, the tree's the OID of ours for the definition's name.
bool OidOfOurs(const SchemaDescription& file, const SchemaDescription& tree, bool isClass) {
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
  const std::size_t brace = a[0].find('{');
  return brace != std::string::npos && a[0].substr(0, brace) == b[0];
}

}  // namespace

std::string RewriteOf(const Difference& difference, const SchemaDescription& file,
                      const SchemaDescription& tree, bool isClass) {
  if (difference.field == "X-ORIGIN" && MarkOnly(file, tree)) {
    return "389 Directory Server marks what it is given over LDAP 'user defined'";
  }
  if (difference.field == "OID" && OidOfOurs(file, tree, isClass)) {
    return "slapd takes no name for an OID: the OID of ours for the definition's name";
  }
  if (difference.field == "X-NDS-ID" && !file.Has("X-NDS-ID") &&
      tree.Values("X-NDS-ID") == std::vector<std::string>{""} && OidOfOurs(file, tree, isClass)) {
    return "the identifier that the OID of ours does not give back";
  }
  if (difference.field == "SYNTAX" && BoundDropped(file, tree)) {
    return "389 Directory Server drops bounds";
  }
  return {};
}

bool OfOtherKinds(const ServedTexts& file, const ServedTexts& tree) {
  return !file.attrs.empty() && !tree.attrs.empty() && file.inSchemaEntries != tree.inSchemaEntries;
}

}  // namespace schdiff
