// Waiting for the other suppliers of a 389 Directory Server. The server
// keeps its schema outside the replicated data and sends it at the start of
// a replication session only, and a schema change alone starts none: the
// schema reaches the other suppliers with the next replicated change. So
// after a run that changed the schema, the watch makes one: it sets the
// keepalivetimestamp of the server's own keep-alive entry of each suffix it
// supplies (cn=repl keep alive RID,SUFFIX, which the server itself updates
// for the same purpose now and then), a change that every agreement sends
// and that touches no entry of the users. A replica holds the run's changes
// when it serves every definition that the provider's schema gained or
// changed during the run, compared by OID, with the same fields but for
// X-ORIGIN (the server that takes the schema marks what it did not ship
// itself).
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/ldap/replicas.h"
#include "client/ldap/schema_text.h"

namespace nds::ldap {

// Every definition of a subschema entry, each under its kind and its OID
// in lower case, without X-ORIGIN; a value that does not parse is kept as
// its text. Two of them are equal when the servers serve the same
// definitions.
using ServedSchema = std::map<std::string, std::string>;

// The definitions of entry (attributeTypes and objectClasses values).
ServedSchema ServedSchemaOf(const LdapEntry& entry);

// What after holds that before did not, or held otherwise.
ServedSchema SchemaGained(const ServedSchema& before, const ServedSchema& after);

// Whether served holds every definition of wanted as it stands there.
bool ServesAll(const ServedSchema& served, const ServedSchema& wanted);

// A suffix that the server supplies, and its keep-alive entry.
struct SuppliedSuffix {
  std::string suffix;
  std::string keepAlive;
  bool operator==(const SuppliedSuffix&) const = default;
};

// The suffixes of the supplier replicas that entries of cn=mapping
// tree,cn=config describe (nsds5replica entries: nsDS5ReplicaRoot,
// nsDS5ReplicaId, nsDS5ReplicaType 3), in their order.
std::vector<SuppliedSuffix> SuppliedSuffixes(const std::vector<LdapEntry>& replicas);

// A time as the server's generalized time in UTC (20270104114121Z).
std::string GeneralizedTime(std::chrono::system_clock::time_point when);

// The seconds since 1970 that a CSN (nsSchemaCSN: 8 hex digits of time,
// then sequence, replica and sub-sequence) holds; nothing for other text.
std::optional<std::int64_t> CsnSeconds(const std::string& csn);

class Ds389SchemaWatch : public ReplicationWatch {
 public:
  // Reads the provider's schema and the suffixes it supplies; false with a
  // notice when it supplies none the identity can see.
  bool Begin(Connection& provider) override;
  // A replica is another 389 Directory Server: which suppliers send it what
  // the server does not say to every identity, and one that does not
  // replicate the provider's suffix is seen not to catch up.
  int IsReplicaOf(Connection& server, const Connection& provider, std::string* refusal) override;
  // The definitions the schema gained since Begin; when there are any, the
  // change that sends them. A keep-alive entry that cannot be changed is a
  // notice, and the wait goes on: another change may send the schema.
  Wanted End(Connection& provider) override;
  // *memo: the server's nsSchemaCSN when its schema was last read, so an
  // unchanged schema is not read again. The server's nsSchemaCSN counts
  // seconds: a replica sent the schema within the second of the run's last
  // change holds that second's CSN, and is never sent the rest. Such a
  // replica gets it once a later second has begun: one definition of the run
  // is added again on the provider as the provider serves it (the server
  // takes the same value as no change, but for a new nsSchemaCSN), then
  // the keep-alive change is made again.
  int Holds(Connection& provider, Connection& server, std::string* memo, bool* held) override;

 private:
  // The keep-alive changes; a notice for each that fails.
  void Send(Connection& provider);
  // The schema CSN made later, and sent again, when a later second has begun.
  void Renew(Connection& provider);

  ServedSchema begun_;
  ServedSchema wanted_;
  std::vector<SuppliedSuffix> supplied_;
  std::string providerCsn_;   // the provider's nsSchemaCSN, as End or Renew read it
  bool renewFailed_ = false;  // said once; not tried again
};

}  // namespace nds::ldap
