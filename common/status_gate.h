// The one rule of every run: each step runs only while the status is 0.
#pragma once

#include <functional>
#include <initializer_list>

#include "common/nwclient.h"

// Runs each step in order while status is 0; returns the status after the
// last step that ran (status itself when it was not 0).
inline NdsStatus RunWhileOk(NdsStatus status,
                            std::initializer_list<std::function<NdsStatus()>> steps) {
  for (const auto& step : steps) {
    if (status != 0) break;
    status = step();
  }
  return status;
}
