/*
 * Turns a server's answers and configuration reads into decisions about replication, and holds a
 * restore until the named replicas have caught up. ReplicaWait::Check runs before the first change
 * and Wait after the last; both bring each replica through Reach, which connects and confirms it
 * as a consumer, and Wait then has Poll look at it. How a replica is recognised and judged is left
 * to the ReplicationWatch, of which ContextCsnWatch here compares the provider's contextCSN values
 * with the replica's. Begin must come before End, and End before Holds, because each leaves values
 * the next ones use.
 */
#include "client/ldap/replicas.h"

#include <ldap.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "client/ldap/config_view.h"
#include "client/ldap/ds389_replicas.h"
#include "client/notices.h"

namespace nds::ldap {
namespace {

constexpr char kConfigDatabase[] = "olcDatabase={0}config,cn=config";
using Clock = std::chrono::steady_clock;
// How often a replica that is behind is read again, and one that cannot be
// reached is connected to again.
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Longer than the poll interval, so Reach passes over an unreachable server for several rounds of
// Wait while the others are still polled.
constexpr auto kRetryInterval = std::chrono::milliseconds(100);

// The server ID field of a CSN (time#count#sid#mod).
std::string ServerIdOf(const std::string& csn) {
  // "20261225100000.000001Z#000000#001#000000" gives "001". A value with fewer than two '#' gives
  // "", and one without the third '#' gives everything after the second.
  const std::size_t first = csn.find('#');
  if (first == std::string::npos) return "";
  const std::size_t second = csn.find('#', first + 1);
  if (second == std::string::npos) return "";
  const std::size_t third = csn.find('#', second + 1);
  return csn.substr(second + 1,
                    third == std::string::npos ? std::string::npos : third - second - 1);
}

// A referral's scheme, host and port, without the DN it names.
std::string ServerOf(const std::string& referral) {
  const std::size_t scheme = referral.find("://");
  if (scheme == std::string::npos) return referral;
  return referral.substr(0, referral.find('/', scheme + 3));
}

// An entry that is not found, or has no contextCSN, is a success with an empty list; what that
// means is the caller's to decide. On the provider it is a failure to tell, on a replica it counts
// as not caught up. On an error *csns is left as it was.
int ReadContextCsn(Connection& connection, std::vector<std::string>* csns) {
  std::vector<LdapEntry> found;
  const int rc = connection.Search("cn=config", Connection::Scope::kBase, {"contextCSN"}, &found);
  if (rc != LDAP_SUCCESS) return rc;
  *csns = found.empty() ? std::vector<std::string>() : found[0].Values("contextCSN");
  return LDAP_SUCCESS;
}

// The provider's contextCSN values of cn=config; false, with a notice
// saying why, when it has none to tell by.
bool ReadProviderCsn(Connection& provider, std::vector<std::string>* csns) {
  const int rc = ReadContextCsn(provider, csns);
  if (rc == LDAP_SUCCESS && !csns->empty()) return true;
  AddNotice(provider.url() + ": cannot tell whether the replicas hold the changes: " +
            (rc != LDAP_SUCCESS ? provider.Describe(rc)
                                : std::string("the server keeps no contextCSN of cn=config; it "
                                              "does not replicate cn=config")));
  return false;
}

// An absent attribute counts as false, and just the first value is looked at.
bool IsTrue(const std::vector<std::string>& values) {
  return !values.empty() && (values[0] == "TRUE" || values[0] == "true");
}

// These codes mean that the connection failed, not that the server answered no. The replica is
// then kUnreachable and tried again; any other error makes it kRefused, which is final.
bool Lost(int rc) {
  return rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT;
}

// The URL's host (lowered, but for a socket path) and port; false for a
// URL that does not parse.
bool HostAndPort(const std::string& url, std::string* host, int* port) {
  LDAPURLDesc* desc = nullptr;
  if (ldap_url_parse(url.c_str(), &desc) != LDAP_URL_SUCCESS) return false;
  const std::string scheme = AsciiLower(desc->lud_scheme != nullptr ? desc->lud_scheme : "");
  *host = desc->lud_host != nullptr ? desc->lud_host : "";
  if (scheme != "ldapi") *host = AsciiLower(*host);
  if (scheme != "ldapi" && host->empty()) *host = "localhost";
  *port = desc->lud_port != 0 ? desc->lud_port : scheme == "ldaps" ? 636 : 389;
  ldap_free_urldesc(desc);
  return true;
}

// Takes a copy, so the caller's list keeps the server's order.
std::vector<std::string> Sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

}  // namespace

std::vector<std::string> BlankSeparated(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, which would otherwise never be pushed. Runs of blanks give
  // no empty words.
  for (const char c : text + " ") {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  return words;
}

std::optional<std::string> ReplicaRefusal(const Connection& connection, int rc) {
  if (rc == LDAP_REFERRAL) {
    const std::vector<std::string>& referrals = connection.referrals();
    return connection.url() + ": the server is a replica and takes no change; restore into its " +
           "provider" + (referrals.empty() ? std::string() : ", " + ServerOf(referrals[0])) +
           ", which it names (not followed)";
  }
  // Result 53 has many causes, so the server's text must also say "shadow context" before the
  // refusal is put down to replication.
  if (rc == LDAP_UNWILLING_TO_PERFORM &&
      connection.Describe(rc).find("shadow context") != std::string::npos) {
    return connection.url() + ": the server is a read-only replica and takes no change; " +
           "restore into its provider";
  }
  return std::nullopt;
}

bool CaughtUp(const std::vector<std::string>& provider, const std::vector<std::string>& replica) {
  // With nothing to compare, the loop below would find no gap and report a replica as caught up.
  if (provider.empty()) return false;
  for (const std::string& wanted : provider) {
    const std::string sid = ServerIdOf(wanted);
    bool held = false;
    // Comparing as text orders by time, since the time comes first and the fields have a fixed
    // width: for server ID 001, a replica at 20261225100005 covers a provider at 20261225100000,
    // but not the reverse. A later value under another server ID does not count.
    for (const std::string& have : replica)
      held = held || (ServerIdOf(have) == sid && have >= wanted);
    if (!held) return false;
  }
  return true;
}

bool SameServer(const std::string& a, const std::string& b) {
  std::string hostA, hostB;
  int portA = 0, portB = 0;
  if (!HostAndPort(a, &hostA, &portA) || !HostAndPort(b, &hostB, &portB)) return false;
  return hostA == hostB && portA == portB;
}

std::vector<std::string> SyncreplProviders(const std::vector<std::string>& values) {
  static constexpr std::string_view kWord = "provider=";
  std::vector<std::string> providers;
  for (const std::string& value : values) {
    for (std::size_t at = value.find(kWord); at != std::string::npos;
         at = value.find(kWord, at + 1)) {
      // A word of its own, not the tail of another (an exattrs list, say).
      if (at > 0 && value[at - 1] != ' ' && value[at - 1] != '\t' && value[at - 1] != '}') {
        continue;
      }
      std::size_t begin = at + kWord.size();
      const bool quoted = begin < value.size() && value[begin] == '"';
      if (quoted) ++begin;
      // A quoted URL ends at the next quote, a bare one at the next blank; without either it runs
      // to the end of the value.
      const std::size_t stop = value.find_first_of(quoted ? "\"" : " \t", begin);
      providers.push_back(value.substr(begin, stop == std::string::npos ? stop : stop - begin));
      // One provider per value; a value without the word adds nothing, so the result may be
      // shorter than the input.
      break;
    }
  }
  return providers;
}

ReplicaWait::ReplicaWait(std::vector<std::string> urls, const ConnectOptions& restore,
                         const ReplicaIdentity& identity, std::unique_ptr<ReplicationWatch> watch)
    : options_(restore), ownIdentity_(identity.own()), watch_(std::move(watch)) {
  for (std::string& url : urls) {
    Replica replica;
    replica.url = std::move(url);
    replicas_.push_back(std::move(replica));
  }
  // Both fields are replaced even if one is empty, so a half-set identity is never mixed with the
  // restore's own. Check refuses such a half before anything is connected.
  if (ownIdentity_) {
    options_.bindDn = identity.bindDn;
    options_.passwordFile = identity.passwordFile;
  }
}

NdsStatus ReplicaWait::Check(Connection& provider) {
  if (replicas_.empty()) return kNdsOk;
  if (ownIdentity_ && (options_.bindDn.empty() || options_.passwordFile.empty())) {
    AddNotice(options_.bindDn.empty()
                  ? "NDS_LDAP_REPLICA_PASSWORD_FILE is set without NDS_LDAP_REPLICA_BIND_DN"
                  : "NDS_LDAP_REPLICA_BIND_DN is set without NDS_LDAP_REPLICA_PASSWORD_FILE");
    return kUnfitReplica;
  }
  // Records the provider's state before any change; End compares against it to tell whether this
  // run changed anything.
  if (!watch_->Begin(provider)) return kUnfitReplica;
  bool fit = true;
  // Goes on after a refusal, so that one run names every unfit replica.
  for (Replica& replica : replicas_) {
    Reach(replica, provider);
    if (replica.state == State::kRefused) {
      AddNotice(replica.line);
      fit = false;
    } else if (replica.state == State::kUnreachable) {
      // Being unreachable does not fail the check: Wait tries the server again.
      AddNotice("Replica " + replica.url + " cannot be reached before the changes: " +
                replica.line + "; it is asked again after the last change");
    }
  }
  return fit ? kNdsOk : kUnfitReplica;
}

NdsStatus ReplicaWait::Wait(Connection& provider) {
  if (replicas_.empty()) return kNdsOk;
  // Taken before End, so the time the watch needs to read the provider counts towards the limit.
  const auto deadline = Clock::now() + std::chrono::seconds(provider.limitSeconds());
  const ReplicationWatch::Wanted wanted = watch_->End(provider);
  if (wanted == ReplicationWatch::Wanted::kCannotTell) return kReplicasBehind;
  if (wanted == ReplicationWatch::Wanted::kNothing) return kNdsOk;
  for (;;) {
    bool pending = false;
    for (Replica& replica : replicas_) {
      // Both states are final: a refused replica is not asked again, and one that has caught up is
      // not looked at again.
      if (replica.state == State::kRefused || replica.state == State::kCaughtUp) continue;
      if (Reach(replica, provider)) Poll(replica, provider);
      pending = pending || replica.state == State::kAsking || replica.state == State::kUnreachable;
    }
    // Tested after a full round, so every replica still open gets a turn even when the limit has
    // already passed. If none is pending, because each has caught up or been refused, the wait
    // ends early.
    if (!pending || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  bool all = true;
  for (const Replica& replica : replicas_) {
    AddNotice(Outcome(replica, provider.url(), provider.limitSeconds(),
                      wanted == ReplicationWatch::Wanted::kChanges));
    // A refused replica ends the loop sooner but still makes the result kReplicasBehind.
    all = all && replica.state == State::kCaughtUp;
  }
  return all ? kNdsOk : kReplicasBehind;
}

// True means the replica is connected and known to be a consumer, which Poll relies on when it
// uses the connection. On false, state and line already say why.
bool ReplicaWait::Reach(Replica& replica, const Connection& provider) {
  if (replica.connection == nullptr) {
    if (SameServer(replica.url, provider.url())) {
      replica.state = State::kRefused;
      replica.line = "Replica " + replica.url + " is the provider " + provider.url() +
                     " itself, not a consumer of it";
      return false;
    }
    // The state stays kUnreachable here, so Wait still counts the replica as pending.
    if (Clock::now() < replica.nextTry) return false;
    ConnectOptions options = options_;
    options.url = replica.url;
    std::string error;
    int code = LDAP_SUCCESS;
    // The same password_ is handed to every attempt, which lets the password file be read once; a
    // pipe could not give its content a second time.
    replica.connection = Connection::Open(options, &password_, &error, &code);
    if (replica.connection == nullptr) {
      if (Lost(code)) {
        replica.state = State::kUnreachable;
        replica.line = error;
        replica.nextTry = Clock::now() + kRetryInterval;
      } else {
        replica.state = State::kRefused;
        replica.line =
            "Replica " + replica.url + " cannot be asked whether it holds the changes: " + error;
        // The hint is given just when the restore's identity was used; with an identity of its own
        // the user has already set these variables.
        if (code == LDAP_INVALID_CREDENTIALS && !ownIdentity_) {
          replica.line +=
              "; the wait binds as the restore does, and a consumer's identities are its own: "
              "NDS_LDAP_REPLICA_BIND_DN and NDS_LDAP_REPLICA_PASSWORD_FILE name one it has";
        }
      }
      return false;
    }
  }
  // Clears a kUnreachable left by an earlier failure. The replica flag outlives a lost connection,
  // so after reconnecting the server is not asked again whether it is a consumer.
  replica.state = State::kAsking;
  return replica.replica || IsReplicaOf(replica, provider);
}

bool ReplicaWait::IsReplicaOf(Replica& replica, const Connection& provider) {
  std::string refusal;
  const int rc = watch_->IsReplicaOf(*replica.connection, provider, &refusal);
  if (Lost(rc)) {
    replica.state = State::kUnreachable;
    replica.line = replica.connection->Describe(rc);
    // Dropped after Describe has used it; the null pointer is what makes Reach connect anew.
    replica.connection.reset();
    return false;
  }
  // Set ahead of the two refusals below; success alone puts it back to kAsking.
  replica.state = State::kRefused;
  if (rc != LDAP_SUCCESS) {
    replica.line = "Replica " + replica.url + " cannot be asked whether it is a consumer of " +
                   provider.url() + ": " + replica.connection->Describe(rc);
    return false;
  }
  if (!refusal.empty()) {
    replica.line = std::move(refusal);
    return false;
  }
  replica.replica = true;
  replica.state = State::kAsking;
  return true;
}

// Needs the open connection that Reach left. A replica that answers but is still behind keeps
// kAsking, so Wait looks again in the next round.
void ReplicaWait::Poll(Replica& replica, Connection& provider) {
  bool held = false;
  const int rc = watch_->Holds(provider, *replica.connection, &replica.memo, &held);
  if (Lost(rc)) {
    replica.state = State::kUnreachable;
    replica.line = replica.connection->Describe(rc);
    replica.connection.reset();
  } else if (rc != LDAP_SUCCESS) {
    replica.state = State::kRefused;
    replica.line = "Replica " + replica.url + " cannot be asked whether it holds the changes: " +
                   replica.connection->Describe(rc);
  } else if (held) {
    replica.state = State::kCaughtUp;
  }
}

std::string ReplicaWait::Outcome(const Replica& replica, const std::string& provider,
                                 long limitSeconds, bool changed) const {
  switch (replica.state) {
    case State::kCaughtUp:
      return "Replica " + replica.url + " holds every change of " + provider;
    case State::kRefused:
      return replica.line;
    case State::kUnreachable:
      return "Replica " + replica.url +
             " cannot be asked whether it holds the changes: " + replica.line;
    // Still asking once Wait has left its loop means that the time limit passed.
    case State::kAsking:
      break;
  }
  return "Replica " + replica.url + " has not caught up with " + provider + " within " +
         std::to_string(limitSeconds) + " s; " +
         (changed ? "it lacks changes of this run"
                  : "it lacks changes made before this run, which changed nothing");
}

bool ContextCsnWatch::Begin(Connection& provider) { return ReadProviderCsn(provider, &begun_); }

int ContextCsnWatch::IsReplicaOf(Connection& server, const Connection& provider,
                                 std::string* refusal) {
  std::vector<LdapEntry> found;
  // Reads the replica's own configuration, so the identity it is asked with needs access to that
  // entry there.
  const int rc = server.Search(kConfigDatabase, Connection::Scope::kBase, {"olcSyncrepl"}, &found);
  if (rc != LDAP_SUCCESS) return rc;
  // The values hold the consumer's credentials: only their provider words are kept.
  const std::vector<std::string> providers = SyncreplProviders(
      found.empty() ? std::vector<std::string>() : found[0].Values("olcSyncrepl"));
  // One matching provider is enough; the consumer may replicate from others too.
  for (const std::string& url : providers) {
    if (SameServer(url, provider.url())) return LDAP_SUCCESS;
  }
  *refusal = "Replica " + server.url() + " is not a consumer of " + provider.url() + ": " +
             (providers.empty() ? std::string("it does not replicate cn=config")
                                : "it replicates cn=config from " + Joined(providers));
  return LDAP_SUCCESS;
}

ReplicationWatch::Wanted ContextCsnWatch::End(Connection& provider) {
  if (!ReadProviderCsn(provider, &wanted_)) return Wanted::kCannotTell;
  // Sorted, because the same values in another order are no change. Equal sets give kEarlier, not
  // kNothing: a replica may still lack changes made before this run.
  return Sorted(wanted_) != Sorted(begun_) ? Wanted::kChanges : Wanted::kEarlier;
}

// Compares with wanted_, which End has filled, so neither the provider nor the memo is needed. On
// an error *held is left untouched.
int ContextCsnWatch::Holds(Connection& /*provider*/, Connection& server, std::string* /*memo*/,
                           bool* held) {
  std::vector<std::string> csns;
  const int rc = ReadContextCsn(server, &csns);
  if (rc == LDAP_SUCCESS) *held = CaughtUp(wanted_, csns);
  return rc;
}

// Every kind other than 389 Directory Server gets the contextCSN watch.
std::unique_ptr<ReplicationWatch> WatchFor(ServerKind kind) {
  if (kind == ServerKind::kDs389) return std::make_unique<Ds389SchemaWatch>();
  return std::make_unique<ContextCsnWatch>();
}

std::optional<std::string> MultiProviderWarning(Connection& connection) {
  std::vector<LdapEntry> found;
  // The warning is advice only: when the entry cannot be read, nothing is said and no error is
  // raised.
  if (connection.Search(kConfigDatabase, Connection::Scope::kBase,
                        {"olcMultiProvider", "olcMirrorMode"}, &found) != LDAP_SUCCESS ||
      found.empty()) {
    return std::nullopt;
  }
  // Either attribute being true is enough for the warning.
  if (!IsTrue(found[0].Values("olcMultiProvider")) && !IsTrue(found[0].Values("olcMirrorMode"))) {
    return std::nullopt;
  }
  return connection.url() + ": this server is one of several providers of cn=config; changes " +
         "made on another provider at the same time may be lost: restore through one provider only";
}

}  // namespace nds::ldap
