#include "client/ldap/ds389_schema.h"

#include <string>

#include "client/ldap/config_view.h"

namespace nds::ldap {

bool Ds389UserDefined(const SchemaDescription& description) {
  for (const std::string& origin : description.Values("X-ORIGIN")) {
    if (AsciiLower(origin) == "user defined") return true;
  }
  return false;
}

}  // namespace nds::ldap
