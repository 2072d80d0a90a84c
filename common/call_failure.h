// Reporting a failed client call, the same way everywhere.
#pragma once

#include <string_view>

#include "common/frame.h"
#include "common/nwclient.h"

// Returns the call's status; when it is not 0, first writes the call-failure
// line "<callName>() = <status>".
inline NdsStatus Reported(std::string_view callName, NdsStatus status) {
  if (status != 0) LogCallFailure(callName, status);
  return status;
}
