/*
 * Works out which configuration records belong to the schema, merges two record lists around them
 * and compares schema numbering. IsSchemaDn is the test the rest relies on: SeedFrom uses it to
 * take the provider's schema records and drop the consumer's, and SchemaEntries uses it to build
 * the name maps that Renumbered joins. All of it works on records in memory, and no state is kept
 * between calls.
 */
#include "prepare/seeding.h"

#include <algorithm>
#include <map>

#include "client/ldap/config_view.h"

namespace nds::prepare {
namespace {

// The schema entries of records by lower-cased name: index and DN.
std::map<std::string, std::pair<unsigned, std::string>> SchemaEntries(
    const std::vector<ldap::LdifRecord>& records) {
  std::map<std::string, std::pair<unsigned, std::string>> entries;
  for (const ldap::LdifRecord& record : records) {
    std::string name;
    unsigned index = 0;
    if (ldap::ComparableDn(record.dn) == ldap::kSchemaConfig || !IsSchemaDn(record.dn) ||
        !ldap::EntryName(record.dn, &name, &index)) {
      continue;
    }
    // emplace keeps the first record when two names differ only in case.
    entries.emplace(ldap::AsciiLower(name), std::make_pair(index, record.dn));
  }
  return entries;
}

}  // namespace

bool IsSchemaDn(const std::string& dn) {
  const std::string comparable = ldap::ComparableDn(dn);
  const std::string suffix = std::string(",") + ldap::kSchemaConfig;
  // A child has exactly one component before the suffix, so its first comma is the suffix's own:
  // "cn={1}core,cn=schema,cn=config" has 30 characters, the suffix 20, the first comma is at 10. A
  // grandchild's first comma comes earlier and fails.
  return comparable == ldap::kSchemaConfig ||
         (comparable.ends_with(suffix) &&
          comparable.find(',') == comparable.size() - suffix.size());
}

bool SeedFrom(const std::vector<ldap::LdifRecord>& provider,
              const std::vector<ldap::LdifRecord>& consumer, std::vector<ldap::LdifRecord>* seeded,
              std::string* error) {
  std::vector<ldap::LdifRecord> schema;
  for (const ldap::LdifRecord& record : provider) {
    if (IsSchemaDn(record.dn)) schema.push_back(record);
  }
  std::vector<ldap::LdifRecord> result;
  bool placed = false;
  for (const ldap::LdifRecord& record : consumer) {
    if (!IsSchemaDn(record.dn)) {
      result.push_back(record);
    } else if (ldap::ComparableDn(record.dn) == ldap::kSchemaConfig) {
      // The provider's entries go in where the consumer's schema root stood; the consumer's schema
      // children match neither branch and are dropped.
      result.insert(result.end(), schema.begin(), schema.end());
      placed = true;
    }
  }
  if (!placed) {
    *error = "no cn=schema,cn=config in the configuration";
    return false;
  }
  *seeded = std::move(result);
  return true;
}

std::vector<std::pair<std::string, std::string>> Renumbered(
    const std::vector<ldap::LdifRecord>& before, const std::vector<ldap::LdifRecord>& after) {
  const auto was = SchemaEntries(before);
  std::vector<std::pair<unsigned, std::pair<std::string, std::string>>> found;
  for (const auto& [name, now] : SchemaEntries(after)) {
    const auto old = was.find(name);
    if (old != was.end() && old->second.first != now.first) {
      found.push_back({now.first, {old->second.second, now.second}});
    }
  }
  // The map yields names alphabetically, so the load order has to be restored by index.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string, std::string>> pairs;
  for (auto& [index, pair] : found) pairs.push_back(std::move(pair));
  return pairs;
}

}  // namespace nds::prepare
