// Replicated servers: a consumer of cn=config refuses every change, so the
// client tells one by its answer and never writes to it; a restore on the
// provider waits for the replicas the workstation names (ReplicaWait, with
// the watch of the provider's kind); and it warns of multi-provider setups,
// where changes made on two providers at once may be lost.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ldap/connection.h"
#include "client/ldap/password_file.h"
#include "client/ldap/server_kind.h"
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

// How one kind of server tells whether a replica holds what the provider
// holds. ReplicaWait asks it before the first change (Begin, IsReplicaOf)
// and after the last (End, Holds); every read goes through the connections
// it is handed, and a notice names the provider where it cannot tell.
class ReplicationWatch {
 public:
  virtual ~ReplicationWatch() = default;

  // Before the first change: what provider holds now. false, with a notice,
  // when no replica could ever be seen to catch up.
  virtual bool Begin(Connection& provider) = 0;

  // Whether server replicates what provider changes: libldap's code of the
  // read that tells; on LDAP_SUCCESS, *refusal is empty for a replica, else
  // the line saying why it is none.
  virtual int IsReplicaOf(Connection& server, const Connection& provider, std::string* refusal) = 0;

  // After the last change, what the replicas must hold now.
  enum class Wanted {
    kCannotTell,  // a notice says why; the wait fails
    kNothing,     // the run changed nothing this kind can wait for: no wait, no line
    kEarlier,     // the run changed nothing, but the replicas must hold what came before
    kChanges,     // changes of this run
  };
  virtual Wanted End(Connection& provider) = 0;

  // One look at server: libldap's code of the read; on LDAP_SUCCESS, *held
  // says whether it holds what End wanted. *memo is this server's own, kept
  // between looks (empty at the first). A watch may change provider again
  // to send what server lacks.
  virtual int Holds(Connection& provider, Connection& server, std::string* memo, bool* held) = 0;
};

// The servers of NDS_LDAP_REPLICAS, waited for after a restore's last
// change until each holds what the provider holds, as the watch of the
// provider's kind tells it (OpenLDAP: the contextCSN values of cn=config,
// ContextCsnWatch; 389 Directory Server: the definitions the run changed,
// Ds389SchemaWatch). Each is first asked whether it is a replica of the
// provider; one that is not, or is the provider, or refuses the bind, can
// never catch up, and is refused before the first change. One that cannot
// be reached then is asked again in the wait, until its time limit. Every
// outcome is a notice naming the server.
class ReplicaWait {
 public:
  // restore: how the provider was reached (its URL, bind and TLS settings).
  ReplicaWait(std::vector<std::string> urls, const ConnectOptions& restore,
              const ReplicaIdentity& identity, std::unique_ptr<ReplicationWatch> watch);

  // Before the first change. Returns 0 (none named, each a replica of
  // provider or not reachable now), or kUnfitReplica when one can never
  // catch up or the watch cannot tell.
  NdsStatus Check(Connection& provider);

  // After the last change: polls every replica within provider's time limit
  // until each holds what provider holds. Returns 0 when each does (or none
  // is named, or the run changed nothing to wait for), kReplicasBehind
  // otherwise.
  NdsStatus Wait(Connection& provider);

 private:
  enum class State { kAsking, kUnreachable, kRefused, kCaughtUp };
  struct Replica {
    std::string url;
    std::unique_ptr<Connection> connection;
    bool replica = false;  // asked already, and a replica of the provider
    State state = State::kAsking;
    std::string line;                                 // the refusal, or why it cannot be reached
    std::string memo;                                 // the watch's, between looks
    std::chrono::steady_clock::time_point nextTry{};  // when to connect again
  };

  // Connects and binds when it has no connection, and asks once whether it
  // is a replica of provider; sets its state when that fails.
  bool Reach(Replica& replica, const Connection& provider);
  // Whether the server replicates provider's changes; else its line.
  bool IsReplicaOf(Replica& replica, const Connection& provider);
  // One look at whether it holds what the watch wants.
  void Poll(Replica& replica, Connection& provider);
  std::string Outcome(const Replica& replica, const std::string& provider, long limitSeconds,
                      bool changed) const;

  std::vector<Replica> replicas_;
  ConnectOptions options_;  // the restore's, with the wait's identity
  bool ownIdentity_ = false;
  PasswordFile password_;  // read once, for every replica and attempt
  std::unique_ptr<ReplicationWatch> watch_;
};

// OpenLDAP's watch: a replica is a consumer of the provider's cn=config (an
// olcSyncrepl of olcDatabase={0}config naming it) and holds its changes when
// its contextCSN values of cn=config hold the provider's (CaughtUp).
class ContextCsnWatch : public ReplicationWatch {
 public:
  bool Begin(Connection& provider) override;
  int IsReplicaOf(Connection& server, const Connection& provider, std::string* refusal) override;
  Wanted End(Connection& provider) override;
  int Holds(Connection& provider, Connection& server, std::string* memo, bool* held) override;

 private:
  std::vector<std::string> begun_;   // the provider's at Begin
  std::vector<std::string> wanted_;  // the provider's at End
};

// The watch for a provider of this kind.
std::unique_ptr<ReplicationWatch> WatchFor(ServerKind kind);

// The warning line when the server is one of several providers of cn=config.
std::optional<std::string> MultiProviderWarning(Connection& connection);

}  // namespace nds::ldap
