// baseline_ldap_restore: the least a restore into slapd must do. Reads the
// archive's extended definitions and applies each as one modify over one
// connection, with the client's own placement (attribute types into
// cn={0}nds-attributes and the prepared entries after it (each of at most
// kMaxEntryValues values), classes into appended entries of at most
// kMaxEntryValues values) and the client's own value text (or the text the
// archive's server served, with its syntaxes first, as the client writes it), and nothing else:
// no schema read, no look-ups, no checks.
//
//   baseline_ldap_restore ARCHIVE URL BIND_DN PASSWORD_FILE
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/ldap/connection.h"
#include "client/ldap/definitions.h"
#include "client/ldap/identifiers.h"
#include "client/ldap/ldap_directory.h"
#include "common/served_text.h"

namespace {

using nds::ldap::LdapChange;

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) {
    if (!field.empty()) fields.push_back(field);
  }
  return fields;
}

std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

bool IsBase(const std::string& flags) { return (std::stoul(flags) & 4U) != 0; }

int Fail(const nds::ldap::Connection& connection, int rc, const std::string& what) {
  std::fprintf(stderr, "baseline_ldap_restore: %s: %s\n", what.c_str(),
               connection.Describe(rc).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: baseline_ldap_restore ARCHIVE URL BIND_DN PASSWORD_FILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  std::vector<nds::AttrDef> attrs;
  std::vector<nds::ClassDef> classes;
  std::size_t i = 1;
  for (; i < lines.size() && lines[i] != "[Classes]"; ++i) {
    const std::vector<std::string> f = Split(lines[i]);
    if (f.size() < 6 || IsBase(f[1])) continue;
    attrs.push_back(
        {f[0], static_cast<std::uint32_t>(std::stoul(f[1])),
         static_cast<std::uint32_t>(std::stoul(f[2])), static_cast<std::uint32_t>(std::stoul(f[3])),
         static_cast<std::uint32_t>(std::stoul(f[4])), Bytes(f.size() > 6 ? f[6] : "")});
  }
  for (++i; i + 5 < lines.size() && lines[i] != "[EOF]"; i += 6) {
    const std::vector<std::string> f = Split(lines[i]);
    if (f.size() < 3 || IsBase(f[1])) continue;
    nds::ClassDef def{
        f[0], static_cast<std::uint32_t>(std::stoul(f[1])), Bytes(f.size() > 3 ? f[3] : ""), {}};
    for (std::size_t k = 0; k < nds::kItemListCount; ++k) def.items[k] = Split(lines[i + 1 + k]);
    classes.push_back(std::move(def));
  }

  // The texts the archive's server served, which a restore writes as they stand.
  std::map<std::string, std::string> servedAttrs;
  std::map<std::string, std::string> servedClasses;
  std::vector<std::string> servedSyntaxes;
  for (++i; i < lines.size(); ++i) {
    std::string why;
    const std::optional<archive_format::ServedDefinition> served =
        archive_format::ReadServedLine(lines[i], &why);
    if (!served) continue;  // the section's marker
    using archive_format::ServedKind;
    if (served->kind == ServedKind::kSyntax) {
      servedSyntaxes.push_back(served->text);
    } else if (served->kind == ServedKind::kClass) {
      servedClasses[served->name] = served->text;
    } else if (served->kind == ServedKind::kAttribute) {
      servedAttrs[served->name] = served->text;
    }
  }

  nds::ldap::ConnectOptions options{argv[2], argv[3], argv[4], false};
  std::string error;
  std::unique_ptr<nds::ldap::Connection> connection = nds::ldap::Connection::Open(options, &error);
  if (connection == nullptr) {
    std::fprintf(stderr, "baseline_ldap_restore: %s\n", error.c_str());
    return 1;
  }
  // The next entry index: one search, as the client's one read of cn=config.
  std::vector<nds::ldap::LdapEntry> entries;
  int rc = connection->Search("cn=schema,cn=config", nds::ldap::Connection::Scope::kOne, {"cn"},
                              &entries);
  if (rc != 0) return Fail(*connection, rc, "reading cn=schema,cn=config");
  std::size_t nextIndex = entries.size();

  // Syntaxes, then attribute types, fill the prepared first entries in turn,
  // each capped as the client caps it.
  std::size_t attrNumber = 0;
  const auto attributesDn = [&attrNumber] {
    const std::size_t entry = attrNumber++ / nds::ldap::kMaxEntryValues;
    return "cn={" + std::to_string(entry) + "}nds-attributes" +
           (entry == 0 ? std::string() : "-" + std::to_string(entry + 1)) + ",cn=schema,cn=config";
  };
  for (const std::string& syntax : servedSyntaxes) {
    rc = connection->Modify(attributesDn(), {{LdapChange::Op::kAdd, "olcLdapSyntaxes", {syntax}}});
    if (rc != 0) return Fail(*connection, rc, syntax);
  }
  for (const nds::AttrDef& def : attrs) {
    const auto served = servedAttrs.find(def.name);
    const std::string value = served != servedAttrs.end()
                                  ? served->second
                                  : nds::ldap::WriteDescription(nds::ldap::AttrDescription(
                                        def, nds::ldap::LdapName(def.name)));
    rc = connection->Modify(attributesDn(), {{LdapChange::Op::kAdd, "olcAttributeTypes", {value}}});
    if (rc != 0) return Fail(*connection, rc, def.name);
  }
  const auto classesStart = std::chrono::steady_clock::now();
  nds::ldap::ClassContext context;
  context.classLdapName = [](const std::string& name) -> std::optional<std::string> {
    return nds::ldap::LdapName(name);
  };
  context.attrLdapName = context.classLdapName;
  context.classKind = [](const std::string&) { return nds::ldap::ClassKind::kStructural; };
  std::string entryDn;
  std::size_t inEntry = nds::ldap::kMaxEntryValues;
  std::size_t entryNumber = 0;
  for (const nds::ClassDef& def : classes) {
    std::string missing;
    bool missingClass = false;
    const auto served = servedClasses.find(def.name);
    const std::string value =
        served != servedClasses.end()
            ? served->second
            : nds::ldap::WriteDescription(*nds::ldap::ClassDescription(
                  def, nds::ldap::LdapName(def.name), context, &missing, &missingClass));
    if (inEntry < nds::ldap::kMaxEntryValues) {
      rc = connection->Modify(entryDn, {{LdapChange::Op::kAdd, "olcObjectClasses", {value}}});
      ++inEntry;
    } else {
      const std::string name = "nds-schema-" + std::to_string(++entryNumber);
      rc = connection->Add("cn=" + name + ",cn=schema,cn=config",
                           {{LdapChange::Op::kAdd, "objectClass", {"olcSchemaConfig"}},
                            {LdapChange::Op::kAdd, "cn", {name}},
                            {LdapChange::Op::kAdd, "olcObjectClasses", {value}}});
      entryDn = "cn={" + std::to_string(nextIndex++) + "}" + name + ",cn=schema,cn=config";
      inEntry = 1;
    }
    if (rc != 0) return Fail(*connection, rc, def.name);
  }
  const double classSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - classesStart).count();
  std::printf("modifies=%zu class_seconds=%.6f\n", attrs.size() + classes.size(), classSeconds);
  return 0;
}
