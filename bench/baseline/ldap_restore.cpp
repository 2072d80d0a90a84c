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
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/baseline/archive_extensions.h"
#include "client/ldap/connection.h"
#include "client/ldap/definitions.h"
#include "client/ldap/identifiers.h"
#include "client/ldap/ldap_directory.h"

namespace {

using nds::ldap::LdapChange;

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
  const baseline::Extensions archive = baseline::ReadExtensions(argv[1]);
  const std::vector<nds::AttrDef>& attrs = archive.attrs;
  const std::vector<nds::ClassDef>& classes = archive.classes;
  const std::map<std::string, std::string>& servedAttrs = archive.servedAttrs;
  const std::map<std::string, std::string>& servedClasses = archive.servedClasses;
  const std::vector<std::string>& servedSyntaxes = archive.servedSyntaxes;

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
