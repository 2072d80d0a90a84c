// baseline_ds389_restore: the least a restore into 389 Directory Server must
// do. Reads the archive's extended definitions and adds their values to
// cn=schema over one connection, the attribute types, then the classes, in
// batches of the client's size (kMaxBatchValues values, kMaxBatchBytes bytes),
// with the client's own value text (or the text the archive's server served):
// no schema read, no look-ups, no checks, no plan.
//
//   baseline_ds389_restore ARCHIVE URL BIND_DN PASSWORD_FILE
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/baseline/archive_extensions.h"
#include "client/ldap/connection.h"
#include "client/ldap/definitions.h"
#include "client/ldap/identifiers.h"
#include "client/ldap/subschema_plan.h"

namespace {

using nds::ldap::LdapChange;

// Adds values to attr of cn=schema in the client's batches; the modifies made
// are counted in *modifies. 0, or the failed modify's result code.
int AddInBatches(nds::ldap::Connection& connection, const char* attr,
                 const std::vector<std::string>& values, std::size_t* modifies) {
  std::size_t from = 0;
  while (from < values.size()) {
    std::vector<std::string> batch;
    std::size_t bytes = 0;
    for (; from < values.size() && batch.size() < nds::ldap::kMaxBatchValues; ++from) {
      if (!batch.empty() && bytes + values[from].size() > nds::ldap::kMaxBatchBytes) break;
      bytes += values[from].size();
      batch.push_back(values[from]);
    }
    const int rc = connection.Modify("cn=schema", {{LdapChange::Op::kAdd, attr, batch}});
    ++*modifies;
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: baseline_ds389_restore ARCHIVE URL BIND_DN PASSWORD_FILE\n", stderr);
    return 2;
  }
  const baseline::Extensions archive = baseline::ReadExtensions(argv[1]);
  std::vector<std::string> types;
  for (const nds::AttrDef& def : archive.attrs) {
    const auto served = archive.servedAttrs.find(def.name);
    types.push_back(served != archive.servedAttrs.end()
                        ? served->second
                        : nds::ldap::WriteDescription(
                              nds::ldap::AttrDescription(def, nds::ldap::LdapName(def.name))));
  }
  nds::ldap::ClassContext context;
  context.classLdapName = [](const std::string& name) -> std::optional<std::string> {
    return nds::ldap::LdapName(name);
  };
  context.attrLdapName = context.classLdapName;
  context.classKind = [](const std::string&) { return nds::ldap::ClassKind::kStructural; };
  std::vector<std::string> classes;
  for (const nds::ClassDef& def : archive.classes) {
    const auto served = archive.servedClasses.find(def.name);
    std::string missing;
    bool missingClass = false;
    classes.push_back(
        served != archive.servedClasses.end()
            ? served->second
            : nds::ldap::WriteDescription(*nds::ldap::ClassDescription(
                  def, nds::ldap::LdapName(def.name), context, &missing, &missingClass)));
  }

  nds::ldap::ConnectOptions options{argv[2], argv[3], argv[4], false};
  std::string error;
  std::unique_ptr<nds::ldap::Connection> connection = nds::ldap::Connection::Open(options, &error);
  if (connection == nullptr) {
    std::fprintf(stderr, "baseline_ds389_restore: %s\n", error.c_str());
    return 1;
  }
  std::size_t modifies = 0;
  int rc = AddInBatches(*connection, "attributeTypes", types, &modifies);
  const auto classesStart = std::chrono::steady_clock::now();
  if (rc == 0) rc = AddInBatches(*connection, "objectClasses", classes, &modifies);
  if (rc != 0) {
    std::fprintf(stderr, "baseline_ds389_restore: %s\n", connection->Describe(rc).c_str());
    return 1;
  }
  const double classSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - classesStart).count();
  std::printf("modifies=%zu class_seconds=%.6f\n", modifies, classSeconds);
  return 0;
}
