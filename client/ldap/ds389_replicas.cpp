/*
 * Tells whether the schema changes of one run have reached the other servers of a 389 Directory
 * Server topology. Begin keeps the provider's schema and supplied suffixes, the run then makes its
 * changes, and End keeps the difference as the wanted definitions and touches an entry in each
 * suffix so that replication carries the schema along. Holds is then asked about a server,
 * repeatedly if need be, and compares what it serves with the wanted set. Through Renew it also
 * moves the provider's schema CSN forward when a server shows the same CSN without the changes.
 */
#include "client/ldap/ds389_replicas.h"

#include <ldap.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "client/ldap/config_view.h"
#include "client/notices.h"

namespace nds::ldap {
namespace {

constexpr char kSubschema[] = "cn=schema";
constexpr char kMappingTree[] = "cn=mapping tree,cn=config";
constexpr char kSchemaCsn[] = "nsSchemaCSN";
constexpr char kKeepAliveTime[] = "keepalivetimestamp";
// nsDS5ReplicaType of a replica that takes changes and sends them on.
constexpr char kSupplierType[] = "3";

const struct {
  const char* attr;
  SchemaKind kind;
} kDefinitionKinds[] = {{"attributeTypes", SchemaKind::kAttributeType},
                        {"objectClasses", SchemaKind::kObjectClass}};

// The definition as every server of a topology serves it: without X-ORIGIN,
// which each server marks in its own way.
std::string Comparable(const std::string& text, SchemaKind kind) {
  // Text that does not parse is compared as it stands. Parsed text is written out anew, so both
  // sides of a comparison have passed through the same writer.
  std::string error;
  std::optional<SchemaDescription> description = ParseDescription(text, kind, &error);
  if (!description) return text;
  std::erase_if(description->fields,
                [](const SchemaField& field) { return AsciiLower(field.keyword) == "x-origin"; });
  return WriteDescription(*description);
}

// The CSN is asked for in the same search as the definitions, so callers take both from one
// answer.
int ReadSchema(Connection& connection, std::vector<LdapEntry>* found) {
  return connection.Search(kSubschema, Connection::Scope::kBase,
                           {"attributeTypes", "objectClasses", kSchemaCsn}, found);
}

// An empty string stands for an absent attribute, and callers test for it with empty().
std::string FirstValue(const LdapEntry& entry, const std::string& attr) {
  const std::vector<std::string> values = entry.Values(attr);
  return values.empty() ? "" : values[0];
}

std::string CannotTell(const Connection& provider, const std::string& why) {
  return provider.url() + ": cannot tell whether the replicas hold the changes: " + why;
}

}  // namespace

ServedSchema ServedSchemaOf(const LdapEntry& entry) {
  ServedSchema served;
  for (const auto& [attr, kind] : kDefinitionKinds) {
    for (const std::string& value : entry.Values(attr)) {
      // The key is the attribute name, a space and the OID in lower case, such as "attributeTypes
      // 1.2.3". Renew splits it again at the first space, so the format must stay the same in both
      // places.
      served[std::string(attr) + " " + AsciiLower(std::string(DescriptionOid(value)))] =
          Comparable(value, kind);
    }
  }
  return served;
}

// Holds new and altered definitions, but not removed ones: from {a:1, b:2} to {a:1, b:3, c:4} the
// result is {b:3, c:4}.
ServedSchema SchemaGained(const ServedSchema& before, const ServedSchema& after) {
  ServedSchema gained;
  for (const auto& [key, text] : after) {
    const auto found = before.find(key);
    if (found == before.end() || found->second != text) gained.emplace(key, text);
  }
  return gained;
}

// Definitions beyond the wanted ones do not matter, but a wanted one must match in text and not
// merely exist. An empty wanted set is served by any server.
bool ServesAll(const ServedSchema& served, const ServedSchema& wanted) {
  return std::all_of(wanted.begin(), wanted.end(), [&](const auto& definition) {
    const auto found = served.find(definition.first);
    return found != served.end() && found->second == definition.second;
  });
}

std::vector<SuppliedSuffix> SuppliedSuffixes(const std::vector<LdapEntry>& replicas) {
  std::vector<SuppliedSuffix> supplied;
  for (const LdapEntry& replica : replicas) {
    const std::string root = FirstValue(replica, "nsDS5ReplicaRoot");
    const std::string id = FirstValue(replica, "nsDS5ReplicaId");
    // The id is needed to build the entry name below: id 7 under o=org gives "cn=repl keep alive
    // 7,o=org".
    if (root.empty() || id.empty() || FirstValue(replica, "nsDS5ReplicaType") != kSupplierType) {
      continue;
    }
    supplied.push_back({root, "cn=repl keep alive " + id + "," + root});
  }
  return supplied;
}

std::string GeneralizedTime(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the time of day from going negative before the epoch.
  // 3661 seconds after the epoch gives "19700101010101Z", in UTC.
  const auto second = floor<seconds>(when);
  const auto day = floor<days>(second);
  const year_month_day date(day);
  const hh_mm_ss time(second - day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02u%02u%02d%02d%02dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// Must run before the changes are made, since End can only report what differs from the schema
// kept here. False comes with a notice that says why.
bool Ds389SchemaWatch::Begin(Connection& provider) {
  std::vector<LdapEntry> found;
  int rc = ReadSchema(provider, &found);
  if (rc != LDAP_SUCCESS || found.empty()) {
    AddNotice(
        CannotTell(provider, provider.Describe(rc != LDAP_SUCCESS ? rc : LDAP_NO_SUCH_OBJECT)));
    return false;
  }
  begun_ = ServedSchemaOf(found[0]);
  found.clear();
  rc = provider.Search(kMappingTree, Connection::Scope::kSubtree,
                       {"nsDS5ReplicaRoot", "nsDS5ReplicaId", "nsDS5ReplicaType"}, &found,
                       "(objectClass=nsds5replica)");
  if (rc != LDAP_SUCCESS) {
    AddNotice(CannotTell(provider, "its replicas cannot be read: " + provider.Describe(rc)));
    return false;
  }
  supplied_ = SuppliedSuffixes(found);
  // Without a supplied suffix there is no entry for Send to touch, so the watch gives up before
  // any change is made.
  if (supplied_.empty()) {
    AddNotice(CannotTell(provider,
                         "it supplies no replicated suffix that this identity can see (no "
                         "supplier replica under " +
                             std::string(kMappingTree) + ")"));
    return false;
  }
  return true;
}

// The return value says only whether the server could be asked. A server of another kind still
// gives LDAP_SUCCESS, with the reason in *refusal, which is otherwise left untouched.
int Ds389SchemaWatch::IsReplicaOf(Connection& server, const Connection& provider,
                                  std::string* refusal) {
  std::vector<LdapEntry> found;
  const int rc = server.Search("", Connection::Scope::kBase, ServerKindAttributes(), &found);
  if (rc != LDAP_SUCCESS) return rc;
  if (found.empty() || ServerKindOf(found[0]) != ServerKind::kDs389) {
    *refusal = "Replica " + server.url() + " is not a consumer of " + provider.url() +
               ": it is not a 389 Directory Server";
  }
  return LDAP_SUCCESS;
}

ReplicationWatch::Wanted Ds389SchemaWatch::End(Connection& provider) {
  std::vector<LdapEntry> found;
  const int rc = ReadSchema(provider, &found);
  if (rc != LDAP_SUCCESS || found.empty()) {
    AddNotice(
        CannotTell(provider, provider.Describe(rc != LDAP_SUCCESS ? rc : LDAP_NO_SUCH_OBJECT)));
    return Wanted::kCannotTell;
  }
  // Holds and Renew rely on this set, and Renew takes its first element, so they need an End that
  // returned kChanges.
  wanted_ = SchemaGained(begun_, ServedSchemaOf(found[0]));
  if (wanted_.empty()) return Wanted::kNothing;
  providerCsn_ = FirstValue(found[0], kSchemaCsn);
  Send(provider);
  return Wanted::kChanges;
}

// Replacing the timestamp makes a replicated change in each suffix, and the schema travels with
// it. A failure becomes a notice and the loop goes on, as the other suffixes may still carry it.
void Ds389SchemaWatch::Send(Connection& provider) {
  const std::string now = GeneralizedTime(std::chrono::system_clock::now());
  for (const SuppliedSuffix& supplied : supplied_) {
    const int rc =
        provider.Modify(supplied.keepAlive, {{LdapChange::Op::kReplace, kKeepAliveTime, {now}}});
    if (rc != LDAP_SUCCESS) {
      AddNotice(provider.url() +
                ": the schema reaches the other suppliers with the next replicated change, "
                "and none could be made: " +
                supplied.keepAlive + ": " + provider.Describe(rc) + "; a change to any entry of " +
                supplied.suffix + " sends it");
    }
  }
}

void Ds389SchemaWatch::Renew(Connection& provider) {
  const std::optional<std::int64_t> second = CsnSeconds(providerCsn_);
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Goes on only once the clock has passed the CSN's second. With a CSN of second 1000 it returns
  // at 1000 and acts at 1001, so a later look by Holds has to call it again. An unreadable CSN or
  // an earlier failure ends it here too.
  if (renewFailed_ || !second || *second >= now) return;
  // The definition as the provider serves it now, so that adding it again
  // changes nothing even when another administrator changed it meanwhile.
  std::vector<LdapEntry> found;
  int rc = ReadSchema(provider, &found);
  // One gained definition is enough, because the aim is a later schema CSN and not new content.
  const std::string key = wanted_.begin()->first;
  const std::string attr = key.substr(0, key.find(' '));
  std::string value;
  if (rc == LDAP_SUCCESS && !found.empty()) {
    for (const std::string& served : found[0].Values(attr)) {
      // Keeps the value as served, X-ORIGIN included, whereas the text in wanted_ has lost it.
      if (attr + " " + AsciiLower(std::string(DescriptionOid(served))) == key) value = served;
    }
  }
  if (rc == LDAP_SUCCESS && !value.empty()) {
    rc = provider.Modify(kSubschema, {{LdapChange::Op::kAdd, attr, {value}}});
  }
  if (rc == LDAP_SUCCESS) {
    found.clear();
    // Read again to learn the CSN that the provider has after the modification.
    rc = ReadSchema(provider, &found);
  }
  if (rc != LDAP_SUCCESS || value.empty() || found.empty()) {
    // Stops further attempts, so repeated looks do not repeat the notice.
    renewFailed_ = true;
    AddNotice(provider.url() +
              ": a replica holds the schema of the second of this run's last change without "
              "its changes, and the schema could not be made later to send them again: " +
              (value.empty() ? key + " is no longer served" : provider.Describe(rc)));
    return;
  }
  // Holds compares with this value, so a server still showing the old CSN does not set off another
  // renewal.
  providerCsn_ = FirstValue(found[0], kSchemaCsn);
  Send(provider);
}

// Returned codes concern the server asked; trouble at the provider during Renew shows up only as a
// notice. *memo carries the CSN of the last full read between calls, so each server needs its own.
int Ds389SchemaWatch::Holds(Connection& provider, Connection& server, std::string* memo,
                            bool* held) {
  std::vector<LdapEntry> found;
  // Reads the CSN alone first, which spares fetching the whole schema while it has not changed.
  // When it equals *memo, *held is false without a comparison, so a caller must remember an
  // earlier true.
  int rc = server.Search(kSubschema, Connection::Scope::kBase, {kSchemaCsn}, &found);
  if (rc != LDAP_SUCCESS) return rc;
  const std::string csn = found.empty() ? "" : FirstValue(found[0], kSchemaCsn);
  *held = false;
  // A server that shows no nsSchemaCSN is read whole at every look.
  if (csn.empty() || csn != *memo) {
    found.clear();
    rc = ReadSchema(server, &found);
    if (rc != LDAP_SUCCESS) return rc;
    if (found.empty()) return LDAP_NO_SUCH_OBJECT;
    *memo = FirstValue(found[0], kSchemaCsn);
    *held = ServesAll(ServedSchemaOf(found[0]), wanted_);
  }
  // The server has the provider's CSN yet lacks the changes, so equal CSNs would hide the
  // difference; the provider's has to become later.
  if (!*held && !csn.empty() && csn == providerCsn_) Renew(provider);
  return LDAP_SUCCESS;
}

// The first eight characters are read as hexadecimal seconds: "0000001f" gives 1 * 16 + 15 = 31.
// Eight digits reach at most 4294967295, which fits the result. A shorter text or another
// character gives nothing, and Renew then leaves the schema alone.
std::optional<std::int64_t> CsnSeconds(const std::string& csn) {
  if (csn.size() < 8) return std::nullopt;
  std::int64_t seconds = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = csn[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    seconds = seconds * 16 + digit;
  }
  return seconds;
}

}  // namespace nds::ldap
