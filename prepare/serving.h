// Whether a slapd serves a configuration folder.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace nds::prepare {

// The pid of a live process that serves configuration folder conf of the
// server folder dir: the pid in dir/slapd.pid, in the file the
// configuration's olcPidFile names, or of a process run with -F on conf
// (-F DIR or -FDIR, compared by real path); nothing when none does.
std::optional<pid_t> ServingPid(const std::string& dir, const std::string& conf);

}  // namespace nds::prepare
