// How a server that takes schema changes as a modify of its subschema entry
// (389 Directory Server) is changed.
#include "client/ldap/ds389_rights.h"
#include "client/ldap/ldap_directory.h"
#include "client/notices.h"

namespace nds::ldap {

// Asked by the Get Effective Rights control; without the right, the line
// that names what the identity lacks follows the rights lines.
NdsStatus LdapDirectory::SubschemaRootRights(std::uint32_t* rights) {
  const Ds389SchemaRights asked =
      ReadDs389SchemaRights(*connection_, subschemaDn_, settings_.login);
  if (asked.answer == Ds389SchemaRights::Answer::kUnasked) {
    return Failure(kStoreUnreadable, asked.line);
  }
  if (asked.answer != Ds389SchemaRights::Answer::kMayWrite) {
    *rights = 0;
    AddNotice(asked.line);
    return kNdsOk;
  }
  return Failure(kKindNotWritable, connection_->url() + ": the server is a " +
                                       ServerKindName(kind_) +
                                       ", and restores into this kind of server are not built "
                                       "yet, so nothing is changed");
}

}  // namespace nds::ldap
