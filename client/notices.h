// Lines the client has for the operator: why a change of a real directory
// failed, or something about the tree the programs should say (a password
// file others may read, definitions it cannot place). The client queues
// them as it meets them; the programs take them with NdsNextNotice and print
// them, on the console and in the run log, after the line they explain.
#pragma once

#include <string>

namespace nds {

// Queues one line; line ends and other control bytes in it are escaped.
void AddNotice(std::string line);

// Takes the oldest queued line into *line; false when none is queued.
bool TakeNotice(std::string* line);

}  // namespace nds
