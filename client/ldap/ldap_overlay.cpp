#include "client/ldap/ldap_overlay.h"

#include <utility>

#include "client/ldap/config_view.h"

namespace nds::ldap {

LdapOverlay::LdapOverlay(const LdapDirectory& base) : LdapDirectory(base) { plan_->Start(); }

NdsStatus LdapOverlay::CheckLoadOrder() { return CheckModelLoadOrder(); }

// A dry run within a dry run starts from this one's changes.
std::unique_ptr<Directory> LdapOverlay::DryRun() { return std::make_unique<LdapOverlay>(*this); }

// Judged against the entries as read: the real change reads them again.
NdsStatus LdapOverlay::RefreshEntries(const std::string& /*what*/,
                                      const std::vector<int>& /*positions*/,
                                      const std::string& /*extra*/) {
  return kNdsOk;
}

NdsStatus LdapOverlay::AddToEntry(int entry, const std::string& /*attr*/,
                                  const std::string& /*value*/, const std::string& /*what*/) {
  ++config_.entries[static_cast<std::size_t>(entry)].values;
  return kNdsOk;
}

// Each new entry is listed as the server would list it: after the last.
NdsStatus LdapOverlay::AddNamedEntry(const std::string& name,
                                     const std::vector<std::string>& macros,
                                     const std::string& /*what*/) {
  SchemaEntry added;
  added.index = config_.entries.empty() ? 0 : config_.entries.back().index + 1;
  added.name = name;
  added.dn = "cn={" + std::to_string(added.index) + "}" + DnValue(name) + "," + kSchemaConfig;
  added.macros = macros;
  config_.entries.push_back(std::move(added));
  return kNdsOk;
}

// One of ours, holding its first value.
NdsStatus LdapOverlay::AddEntry(const std::string& /*attr*/, const std::string& /*value*/,
                                const std::string& what, int* entry) {
  AddNamedEntry(NewEntryName(), {}, what);
  config_.entries.back().values = 1;
  madeEntry_ = static_cast<int>(config_.entries.size() - 1);
  *entry = madeEntry_;
  return kNdsOk;
}

// The class is taken as the modify would have left it.
NdsStatus LdapOverlay::WriteOptional(const Held& /*cls*/, const std::string& /*newText*/,
                                     const std::string& /*what*/) {
  return kNdsOk;
}

NdsStatus LdapOverlay::SubschemaWrite(const SubschemaValue& value) {
  plan_->Record(value);
  return kNdsOk;
}

}  // namespace nds::ldap
