// The rights check that comes before any change to the schema.
#include "restore/rights.h"

#include <cstdint>
#include <string>

#include "common/frame.h"

namespace {

constexpr const char* kRootObject = "[Root]";
constexpr const char* kAllAttributes = "[All Attributes Rights]";

void LogInsufficientRights(const char* callerName) {
  LogLine(std::string("<") + callerName + "> does not have sufficient rights.");
  LogLine("To add schema extensions, we must log into the NDS tree as a user with");
  LogLine("at least 'Write' 'All Properties' rights to the [root] object.");
}

}  // namespace

NdsStatus CheckRights(NdsContext context) {
  char callerName[kNdsMaxDnLength + 1] = {};
  NdsStatus status = NWDSWhoAmI(context, callerName);
  if (status != 0) {
    LogCallFailure("NWDSWhoAmI", status);
    return status;
  }
  std::uint32_t privileges = 0;
  status = NWDSGetEffectiveRights(context, callerName, kRootObject, kAllAttributes, &privileges);
  if (status != 0) {
    LogCallFailure("NWDSGetEffectiveRights", status);
    return status;
  }
  if ((privileges & kNdsWriteRight) == 0) {
    LogInsufficientRights(callerName);
    return kNoWriteRight;
  }
  return 0;
}
