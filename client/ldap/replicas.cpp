/*
 * Compares the contextCSN values of cn=config on a provider with those on its replicas, and words
 * LDAP answers for the operator. WaitForReplicas reads the provider's values once and passes them
 * to WaitForOne for one URL after another, which opens its own connection and polls until CaughtUp
 * agrees or time runs out. The waiting functions report through AddNotice, while ReplicaRefusal
 * and MultiProviderWarning return their line and queue nothing.
 */
#include "client/ldap/replicas.h"

#include <ldap.h>

#include <chrono>
#include <memory>
#include <thread>

#include "client/ldap/config_view.h"
#include "client/notices.h"

namespace nds::ldap {
namespace {

constexpr char kConfigDatabase[] = "olcDatabase={0}config,cn=config";
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// The server ID field of a CSN (time#count#sid#mod).
std::string ServerIdOf(const std::string& csn) {
  // In 20261225100005.000001Z#000000#001#000000 the marks stand at 22, 29 and 33, so the three
  // characters from 30 are taken: 001. Fewer than two marks give an empty ID.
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

// Success with an empty list means that no contextCSN was found; on failure csns is left
// untouched.
int ReadContextCsn(Connection& connection, std::vector<std::string>* csns) {
  std::vector<LdapEntry> found;
  const int rc = connection.Search("cn=config", Connection::Scope::kBase, {"contextCSN"}, &found);
  if (rc != LDAP_SUCCESS) return rc;
  *csns = found.empty() ? std::vector<std::string>() : found[0].Values("contextCSN");
  return LDAP_SUCCESS;
}

bool IsTrue(const std::vector<std::string>& values) {
  return !values.empty() && (values[0] == "TRUE" || values[0] == "true");
}

// Polls one replica until it has caught up or the time runs out; the notice says which.
bool WaitForOne(const std::vector<std::string>& provider, const std::string& providerUrl,
                const ConnectOptions& identity, const std::string& url, long limitSeconds) {
  ConnectOptions options = identity;
  options.url = url;
  std::string error;
  std::unique_ptr<Connection> replica = Connection::Open(options, &error);
  if (replica == nullptr) {
    AddNotice("Replica " + url + " cannot be asked whether it holds the changes: " + error);
    return false;
  }
  // The clock starts once the connection is open, and anew for each replica: three replicas at 30
  // s may be polled for 90 s in all.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
  std::vector<std::string> held;
  for (;;) {
    const int rc = ReadContextCsn(*replica, &held);
    if (rc != LDAP_SUCCESS) {
      AddNotice("Replica " + url +
                " cannot be asked whether it holds the changes: " + replica->Describe(rc));
      return false;
    }
    if (CaughtUp(provider, held)) {
      AddNotice("Replica " + url + " holds every change of " + providerUrl);
      return true;
    }
    // Tested after the comparison, so even a limit of 0 gives the replica one look.
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  AddNotice("Replica " + url + " has not caught up with " + providerUrl + " within " +
            std::to_string(limitSeconds) + " s; it lacks changes of this run");
  return false;
}

}  // namespace

std::vector<std::string> BlankSeparated(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, so nothing is left over after the loop.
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
  // Result 53 has many causes, so the message text must confirm this one.
  if (rc == LDAP_UNWILLING_TO_PERFORM &&
      connection.Describe(rc).find("shadow context") != std::string::npos) {
    return connection.url() + ": the server is a read-only replica and takes no change; " +
           "restore into its provider";
  }
  return std::nullopt;
}

bool CaughtUp(const std::vector<std::string>& provider, const std::vector<std::string>& replica) {
  // With nothing to compare, the loop below would pass and report success.
  if (provider.empty()) return false;
  for (const std::string& wanted : provider) {
    const std::string sid = ServerIdOf(wanted);
    bool held = false;
    // CSN fields have fixed widths, so among values of one server ID plain string order is time
    // order.
    for (const std::string& have : replica)
      held = held || (ServerIdOf(have) == sid && have >= wanted);
    if (!held) return false;
  }
  return true;
}

NdsStatus WaitForReplicas(Connection& provider, const ConnectOptions& identity,
                          const std::vector<std::string>& urls) {
  if (urls.empty()) return kNdsOk;
  std::vector<std::string> csns;
  // Taken once, before the wait: changes the provider accepts later do not prolong it.
  const int rc = ReadContextCsn(provider, &csns);
  if (rc != LDAP_SUCCESS || csns.empty()) {
    AddNotice(provider.url() + ": cannot tell whether the replicas hold the changes: " +
              (rc != LDAP_SUCCESS ? provider.Describe(rc)
                                  : std::string("the server keeps no contextCSN of cn=config; "
                                                "it does not replicate cn=config")));
    return kReplicasBehind;
  }
  bool all = true;
  for (const std::string& url : urls) {
    // The call stands left of && so that it runs even after an earlier replica failed; swapped,
    // the later ones would be neither polled nor reported.
    all = WaitForOne(csns, provider.url(), identity, url, provider.limitSeconds()) && all;
  }
  return all ? kNdsOk : kReplicasBehind;
}

std::optional<std::string> MultiProviderWarning(Connection& connection) {
  std::vector<LdapEntry> found;
  if (connection.Search(kConfigDatabase, Connection::Scope::kBase,
                        {"olcMultiProvider", "olcMirrorMode"}, &found) != LDAP_SUCCESS ||
      found.empty()) {
    return std::nullopt;
  }
  // Either attribute is enough for the warning; a failed search above gives none.
  if (!IsTrue(found[0].Values("olcMultiProvider")) && !IsTrue(found[0].Values("olcMirrorMode"))) {
    return std::nullopt;
  }
  return connection.url() + ": this server is one of several providers of cn=config; changes " +
         "made on another provider at the same time may be lost: restore through one provider only";
}

}  // namespace nds::ldap
