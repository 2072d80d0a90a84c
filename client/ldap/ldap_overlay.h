// The dry run of an LDAP directory: a directory of its own over a copy of
// the model its directory read (or, made before any read, that it reads
// itself with the same requests), which holds the run's changes. Each change
// runs every check of LdapDirectory as a real one; what a real change would
// ask of the server or write there is answered from the copy: the entries
// as read, a value counted in its entry, a new entry listed after the last,
// a class's new text; a subschema entry's value recorded in the plan that
// the real run then writes by. No request reaches the server beyond the reads a real
// run makes before its first change and the rights probe.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/ldap/ldap_directory.h"

namespace nds::ldap {

class LdapOverlay final : public LdapDirectory {
 public:
  // base outlives the overlay, whose connection is base's; its plan of
  // subschema values starts anew.
  explicit LdapOverlay(const LdapDirectory& base);

  // The whole configuration as the run's changes would leave it.
  NdsStatus CheckLoadOrder() override;
  std::unique_ptr<Directory> DryRun() override;

 private:
  NdsStatus RefreshEntries(const std::string& what, const std::vector<int>& positions,
                           const std::string& extra) override;
  NdsStatus AddToEntry(int entry, const std::string& attr, const std::string& value,
                       const std::string& what) override;
  NdsStatus AddEntry(const std::string& attr, const std::string& value, const std::string& what,
                     int* entry) override;
  NdsStatus AddNamedEntry(const std::string& name, const std::vector<std::string>& macros,
                          const std::string& what) override;
  NdsStatus WriteOptional(const Held& cls, const std::string& newText,
                          const std::string& what) override;
  NdsStatus SubschemaWrite(const SubschemaValue& value) override;
};

}  // namespace nds::ldap
