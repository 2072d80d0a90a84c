// Replicated servers: a consumer of cn=config refuses every change, so the
// client tells one by its answer and never writes to it; a restore on the
// provider waits for the replicas the workstation names (ReplicaWait); and
// it warns of multi-provider setups, where changes made on two providers at
// once may be lost.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ldap/connection.h"
#include "client/ldap/password_file.h"
#include "common/nwclient.h"

namespace nds::ldap {

// The URLs of a blank-separated list.
std::vector<std::string> BlankSeparated(const std::string& text);

// Whether two LDAP URLs name one server: the same host (A to Z in any
// letter case) and port, the scheme's port when the URL gives none.
bool SameServer(const std::string& a, const std::string& b);

// The provider URLs that olcSyncrepl values name (their provider= words),
// in order.
std::vector<std::string> SyncreplProviders(const std::vector<std::string>& values);

// The line of a change refused because the server is a replica (result 10
// with the provider's URL as referral, or 53 "shadow context"); nothing for
// any other answer. The referral is only named, never followed.
std::optional<std::string> ReplicaRefusal(const Connection& connection, int rc);

// Whether replica holds every change that provider's contextCSN values
// record: for each server ID of the provider, a value at least as late.
bool CaughtUp(const std::vector<std::string>& provider, const std::vector<std::string>& replica);

// Who the wait binds as on the replicas: NDS_LDAP_REPLICA_BIND_DN with
// NDS_LDAP_REPLICA_PASSWORD_FILE where either is set (a consumer's data is
// its own, so the restore's identity may not exist there), else as the
// restore binds.
struct ReplicaIdentity {
  std::string bindDn;        // NDS_LDAP_REPLICA_BIND_DN
  std::string passwordFile;  // NDS_LDAP_REPLICA_PASSWORD_FILE, read as NDS_BIND_PASSWORD_FILE is
  bool own() const { return !bindDn.empty() || !passwordFile.empty(); }
};

// The servers of NDS_LDAP_REPLICAS, waited for after a restore's last
// change until each holds what the provider holds, judged by the contextCSN
// values of cn=config. Each is first asked whether it is a consumer of the
// provider's cn=config (an olcSyncrepl of olcDatabase={0}config naming the
// provider); one that is not, or is the provider, or refuses the bind, can
// never catch up, and is refused before the first change. One that cannot
// be reached then is asked again in the wait, until its time limit. Every
// outcome is a notice naming the server.
class ReplicaWait {
 public:
  // restore: how the provider was reached (its URL, bind and TLS settings).
  ReplicaWait(std::vector<std::string> urls, const ConnectOptions& restore,
              const ReplicaIdentity& identity);

  // Before the first change. Returns 0 (none named, each a consumer of
  // provider or not reachable now), or kUnfitReplica when one can never
  // catch up or provider keeps no contextCSN of cn=config.
  NdsStatus Check(Connection& provider);

  // After the last change: polls every replica within provider's time limit
  // until each holds what provider holds. Returns 0 when each does (or none
  // is named), kReplicasBehind otherwise.
  NdsStatus Wait(Connection& provider);

 private:
  enum class State { kAsking, kUnreachable, kRefused, kCaughtUp };
  struct Replica {
    std::string url;
    std::unique_ptr<Connection> connection;
    bool consumer = false;  // asked already, and a consumer of the provider
    State state = State::kAsking;
    std::string line;                                 // the refusal, or why it cannot be reached
    std::chrono::steady_clock::time_point nextTry{};  // when to connect again
  };

  // Connects and binds when it has no connection, and asks once whether it
  // is a consumer of provider; sets its state when that fails.
  bool Reach(Replica& replica, const Connection& provider);
  // Whether the server's cn=config replicates provider's; else its line.
  bool IsConsumerOf(Replica& replica, const Connection& provider);
  // One read of its contextCSN values against wanted.
  void Poll(Replica& replica, const std::vector<std::string>& wanted);
  std::string Outcome(const Replica& replica, const std::string& provider, long limitSeconds,
                      bool changed) const;

  std::vector<Replica> replicas_;
  ConnectOptions options_;  // the restore's, with the wait's identity
  bool ownIdentity_ = false;
  PasswordFile password_;                // read once, for every replica and attempt
  std::vector<std::string> checkedCsn_;  // the provider's at Check
};

// The warning line when the server is one of several providers of cn=config.
std::optional<std::string> MultiProviderWarning(Connection& connection);

}  // namespace nds::ldap
