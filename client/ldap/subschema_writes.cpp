// How a server that takes schema changes as a modify of its subschema entry
// (389 Directory Server) is changed.
#include "client/ldap/ldap_directory.h"

namespace nds::ldap {

NdsStatus LdapDirectory::SubschemaRootRights(std::uint32_t* /*rights*/) {
  return Failure(kKindNotWritable, connection_->url() + ": the server is a " +
                                       ServerKindName(kind_) +
                                       ", and restores into this kind of server are not built "
                                       "yet, so nothing is changed");
}

}  // namespace nds::ldap
