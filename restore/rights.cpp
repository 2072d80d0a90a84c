// The rights check that comes before any change to the schema.
#include "restore/rights.h"

#include <cstdint>
#include <string>

namespace {

constexpr const char* kRootObject = "[Root]";
constexpr const char* kAllAttributes = "[All Attributes Rights]";

void LogInsufficientRights(const RunContext& run, const char* callerName) {
  run.Line(std::string("<") + callerName + "> does not have sufficient rights.");
  run.Line("To add schema extensions, we must log into the NDS tree as a user with");
  run.Line("at least 'Write' 'All Properties' rights to the [root] object.");
  run.Notices();  // what the tree adds in its own terms (an LDAP server: the access it needs)
}

}  // namespace

NdsStatus CheckRights(const RunContext& run) {
  char callerName[kNdsMaxDnLength + 1] = {};
  NdsStatus status = run.Reported("NWDSWhoAmI", NWDSWhoAmI(run.context, callerName));
  if (status != 0) return status;
  std::uint32_t privileges = 0;
  status = run.Reported(
      "NWDSGetEffectiveRights",
      NWDSGetEffectiveRights(run.context, callerName, kRootObject, kAllAttributes, &privileges));
  if (status != 0) return status;
  if ((privileges & kNdsWriteRight) == 0) {
    LogInsufficientRights(run, callerName);
    return kNoWriteRight;
  }
  return 0;
}
