/*
 * Picks the schema entries out of a flat list of configuration records, puts them in load order
 * and hands them to the client's offline check.
 */
#include "prepare/load_check.h"

#include <algorithm>
#include <string>
#include <utility>

#include "client/ldap/config_view.h"

namespace nds::prepare {
namespace {

// cn=schema,cn=config and its schema entries, in load order.
std::vector<ldap::ConfigEntryValues> SchemaEntries(const std::vector<ldap::LdifRecord>& records) {
  const std::string suffix = std::string(",") + ldap::kSchemaConfig;
  std::vector<ldap::ConfigEntryValues> root;
  std::vector<std::pair<unsigned, ldap::ConfigEntryValues>> children;
  for (const ldap::LdifRecord& record : records) {
    const std::string dn = ldap::ComparableDn(record.dn);
    std::string name;
    unsigned index = 0;
    // Only direct children count: the first comma of the DN must be the one that starts the
    // suffix. In cn={0}core,cn=schema,cn=config it is at 10, which is the length 30 less the
    // suffix's 20.
    if (dn == ldap::kSchemaConfig) {
      root.push_back(ldap::LoadValuesOf(ldap::EntryOf(record)));
    } else if (dn.size() > suffix.size() && dn.ends_with(suffix) &&
               dn.find(',') == dn.size() - suffix.size() &&
               ldap::EntryName(record.dn, &name, &index)) {
      children.emplace_back(index, ldap::LoadValuesOf(ldap::EntryOf(record)));
    }
  }
  // Sorted by number, so {10} comes after {2}, which text order would reverse; entries with equal
  // numbers keep their order in the records.
  std::stable_sort(children.begin(), children.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // An empty root stands in when the records have none, so the list still starts with
  // cn=schema,cn=config.
  if (root.empty()) {
    root.emplace_back();
    root.back().dn = ldap::kSchemaConfig;
  }
  for (auto& [index, values] : children) root.push_back(std::move(values));
  return root;
}

}  // namespace

std::vector<ldap::LoadFault> LoadFaults(const std::vector<ldap::LdifRecord>& records) {
  return ldap::CheckLoadOrderOffline(SchemaEntries(records));
}

}  // namespace nds::prepare
