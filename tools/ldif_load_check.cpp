// ldif-load-check: the client's load check (client/ldap/load_order.h) of a
// slapd configuration as slapcat -n0 writes it, for a configuration that no
// server runs yet (scripts/ldap-server.sh prepare checks its result so).
// Prints one line for each value of cn=schema,cn=config that names what a
// value after it defines; exits 0 when there is none, 1 when there is, and 2
// for bad arguments or a file it cannot read.
// ldif.h needs FILE declared before it.
#include <cstdio>
// clang-format off
#include <ldap.h>
#include <ldif.h>
// clang-format on

#include <algorithm>
#include <string>
#include <vector>

#include "client/ldap/config_view.h"
#include "client/ldap/connection.h"
#include "client/ldap/load_order.h"

namespace {

using nds::ldap::LdapEntry;

constexpr char kUsage[] = "usage: ldif-load-check CONFIG.ldif\n";

// The records of an LDIF file as entries; false when it cannot be read.
bool ReadEntries(const char* path, std::vector<LdapEntry>* entries) {
  LDIFFP* file = ldif_open(path, "r");
  if (file == nullptr) return false;
  unsigned long lineNumber = 0;
  char* buffer = nullptr;
  int size = 0;
  bool ok = true;
  while (ok && ldif_read_record(file, &lineNumber, &buffer, &size) > 0) {
    LdapEntry entry;
    char* next = buffer;
    for (char* line; (line = ldif_getline(&next)) != nullptr;) {
      berval type{};
      berval value{};
      int freeValue = 0;
      if (ldif_parse_line2(line, &type, &value, &freeValue) < 0) {
        ok = false;
        break;
      }
      std::string name(type.bv_val, type.bv_len);
      std::string text(value.bv_val == nullptr ? "" : std::string(value.bv_val, value.bv_len));
      if (freeValue) ber_memfree(value.bv_val);
      if (nds::ldap::AsciiLower(name) == "dn") {
        entry.dn = std::move(text);
        continue;
      }
      auto at = std::find_if(entry.attrs.begin(), entry.attrs.end(),
                             [&](const auto& attr) { return attr.first == name; });
      if (at == entry.attrs.end()) at = entry.attrs.insert(entry.attrs.end(), {name, {}});
      at->second.push_back(std::move(text));
    }
    entries->push_back(std::move(entry));
  }
  ber_memfree(buffer);
  ldif_close(file);
  return ok;
}

// cn=schema,cn=config and its schema entries, in load order.
std::vector<nds::ldap::ConfigEntryValues> SchemaEntries(const std::vector<LdapEntry>& entries) {
  const std::string suffix = std::string(",") + nds::ldap::kSchemaConfig;
  std::vector<nds::ldap::ConfigEntryValues> root;
  std::vector<std::pair<unsigned, nds::ldap::ConfigEntryValues>> children;
  for (const LdapEntry& e : entries) {
    const std::string dn = nds::ldap::AsciiLower(e.dn);
    std::string name;
    unsigned index = 0;
    if (dn == nds::ldap::kSchemaConfig) {
      root.push_back(nds::ldap::LoadValuesOf(e));
    } else if (dn.size() > suffix.size() && dn.ends_with(suffix) &&
               dn.find(',') == dn.size() - suffix.size() &&
               nds::ldap::EntryName(e.dn, &name, &index)) {
      children.emplace_back(index, nds::ldap::LoadValuesOf(e));
    }
  }
  std::stable_sort(children.begin(), children.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (root.empty()) {
    root.emplace_back();
    root.back().dn = nds::ldap::kSchemaConfig;
  }
  for (auto& [index, values] : children) root.push_back(std::move(values));
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<LdapEntry> entries;
  if (!ReadEntries(argv[1], &entries)) {
    std::fprintf(stderr, "ldif-load-check: %s: cannot be read as LDIF\n", argv[1]);
    return 2;
  }
  const std::vector<nds::ldap::LoadFault> faults =
      nds::ldap::CheckLoadOrderOffline(SchemaEntries(entries));
  for (const nds::ldap::LoadFault& fault : faults) std::printf("%s\n", fault.Line().c_str());
  return faults.empty() ? 0 : 1;
}
