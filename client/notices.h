// Lines the client has for the operator: why a call of the directory failed,
// or something about the tree the programs should say (a password file others
// may read, definitions it cannot place). The client queues them as it meets
// them; the programs take them with NdsNextNotice right after the call that
// queued them and print them, on the console and in the run log, after the
// line they explain.
//
// A reason explains one failure. A client call that succeeds withdraws the
// reasons queued during it (a directory that met a refusal on the way and
// then did what was asked), so that no reason is left to follow the failure
// line of a later call; other notices stay until taken.
#pragma once

#include <cstdint>
#include <string>

namespace nds {

// Queues one line; line ends and other control bytes in it are escaped.
void AddNotice(std::string line);

// Queues the reason of a failure, escaped as AddNotice's lines.
void AddReason(std::string line);

// Takes the oldest queued line into *line; false when none is queued.
bool TakeNotice(std::string* line);

// Where the queue stands: a mark that WithdrawReasonsSince takes.
std::uint64_t NoticeMark();

// Drops the reasons queued since mark was taken and not yet taken; other
// notices stay.
void WithdrawReasonsSince(std::uint64_t mark);

}  // namespace nds
