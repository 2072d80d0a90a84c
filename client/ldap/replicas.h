// Replicated servers: a consumer of cn=config refuses every change, so the
// client tells one by its answer and never writes to it; after a restore on
// the provider the client waits until every replica the workstation names
// (NDS_LDAP_REPLICAS) holds the provider's changes, judged by the contextCSN
// values of cn=config; and it warns of multi-provider setups, where changes
// made on two providers at once may be lost.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/ldap/connection.h"
#include "common/nwclient.h"

namespace nds::ldap {

// The URLs of a blank-separated list.
std::vector<std::string> BlankSeparated(const std::string& text);

// The line of a change refused because the server is a replica (result 10
// with the provider's URL as referral, or 53 "shadow context"); nothing for
// any other answer. The referral is only named, never followed.
std::optional<std::string> ReplicaRefusal(const Connection& connection, int rc);

// Whether replica holds every change that provider's contextCSN values
// record: for each server ID of the provider, a value at least as late.
bool CaughtUp(const std::vector<std::string>& provider, const std::vector<std::string>& replica);

// Waits within the provider's time limit until each replica of urls, bound
// as identity says, has caught up with provider; queues one notice per
// replica. Returns 0, or kReplicasBehind when one has not (or cannot be asked).
NdsStatus WaitForReplicas(Connection& provider, const ConnectOptions& identity,
                          const std::vector<std::string>& urls);

// The warning line when the server is one of several providers of cn=config.
std::optional<std::string> MultiProviderWarning(Connection& connection);

}  // namespace nds::ldap
