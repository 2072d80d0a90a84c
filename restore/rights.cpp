// The rights check that comes before any change to the schema.
#include "restore/rights.h"

#include <cstdint>
#include <string>

#include "common/call_failure.h"
#include "common/frame.h"

namespace {

constexpr const char* kRootObject = "[Root]";
constexpr const char* kAllAttributes = "[All Attributes Rights]";

void LogInsufficientRights(const char* callerName) {
  LogLine(std::string("<") + callerName + "> does not have sufficient rights.");
  LogLine("To add schema extensions, we must log into the NDS tree as a user with");
  LogLine("at least 'Write' 'All Properties' rights to the [root] object.");
  LogNotices();  // what the tree adds in its own terms (an LDAP server: the access it needs)
}

}  // namespace

NdsStatus CheckRights(NdsContext context) {
  char callerName[kNdsMaxDnLength + 1] = {};
  NdsStatus status = Reported("NWDSWhoAmI", NWDSWhoAmI(context, callerName));
  if (status != 0) return status;
  std::uint32_t privileges = 0;
  status = Reported(
      "NWDSGetEffectiveRights",
      NWDSGetEffectiveRights(context, callerName, kRootObject, kAllAttributes, &privileges));
  if (status != 0) return status;
  if ((privileges & kNdsWriteRight) == 0) {
    LogInsufficientRights(callerName);
    return kNoWriteRight;
  }
  return 0;
}
