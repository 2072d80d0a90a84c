// Where OpenLDAP keeps the schema, cn=schema,cn=config, and how the client
// changes it there: the rights probe, the view of the schema entries, the
// placement of each new value so that the server can always start again, the
// load check, and the writes into the entries (the archive's layout is
// layout.cpp's).
#include <ldap.h>

#include <algorithm>

#include "client/ldap/definitions.h"
#include "client/ldap/ldap_directory.h"
#include "client/ldap/replicas.h"
#include "client/notices.h"
#include "common/hex.h"
#include "host/process.h"

namespace nds::ldap {

// A name for a new schema entry of ours that no other run can give.
std::string NewEntryName() {
  unsigned char bytes[8];
  host::RandomBytes(bytes, sizeof bytes);
  std::string name = kOwnEntryPrefix;
  hex::AppendEncoded(bytes, &name);
  return name;
}

bool LdapDirectory::ViewComplete() const { return config_.readable && unplaced_ == 0; }

std::string LdapDirectory::MissingAccess() const {
  return "it needs read access to " + std::string(kSchemaConfig) + " and every entry under it";
}

std::string LdapDirectory::UnplacedLine() const {
  // Every definition placed, and an entry hidden all the same (an empty one).
  if (unplaced_ == 0)
    return connection_->url() + ": " + config_.unreadable + "; " + MissingAccess();
  std::string line = connection_->url() + ": " + std::to_string(unplaced_) +
                     " definitions are in no schema entry this identity can read, so they " +
                     "cannot be told base or extension and count as base; " + MissingAccess();
  if (!config_.readable) line += " (" + config_.unreadable + ")";
  return line;
}

// Only a definition in no entry it can read is taken for base wrongly; an
// entry hidden but holding none of them (an empty one) misleads no reader.
NdsStatus LdapDirectory::CheckWholeSchema() {
  if (marksReplicated_) return RefuseReplicatedMarks();
  if (unplaced_ == 0) return kNdsOk;
  return Failure(kPartialView, connection_->url() +
                                   ": a partial view of the schema cannot tell base from "
                                   "extension; " +
                                   MissingAccess());
}

std::string LdapDirectory::IncompleteViewLine(const std::string& what) const {
  return what + ": no change is made on a partial view of the schema: " + UnplacedLine();
}

NdsStatus LdapDirectory::RefuseIncompleteView(const std::string& what) {
  return Failure(kNoAccess, IncompleteViewLine(what));
}

// The entries at positions (and the one named extra, when not empty) as the
// server lists them now: each takes its current DN and index; extra joins the
// view. An entry that the server no longer lists, or lists twice, means the
// view is stale: nothing is written then.
NdsStatus LdapDirectory::RefreshEntries(const std::string& what, const std::vector<int>& positions,
                                        const std::string& extra) {
  std::vector<std::string> names;
  for (const int p : positions) {
    if (OnServer(p)) names.push_back(config_.entries[static_cast<std::size_t>(p)].name);
  }
  if (!extra.empty()) names.push_back(extra);
  if (names.empty()) return kNdsOk;
  std::vector<SchemaEntry> now;
  const int rc = ReadSchemaEntries(*connection_, &now, names);
  if (rc != LDAP_SUCCESS) return ServerFailure(rc, what);
  const auto listed = [&now](const std::string& name) -> const SchemaEntry* {
    const SchemaEntry* found = nullptr;
    for (const SchemaEntry& e : now) {
      if (e.name != name) continue;
      if (found != nullptr) return nullptr;  // two entries of one name: which is meant?
      found = &e;
    }
    return found;
  };
  const auto stale = [&](const std::string& name) {
    return Failure(kStoreUnreadable, what + ": the server's schema entry " + name +
                                         " is gone or no longer one of its name; its schema was "
                                         "changed by another program since it was read");
  };
  for (const int p : positions) {
    if (!OnServer(p)) continue;
    SchemaEntry& known = config_.entries[static_cast<std::size_t>(p)];
    const SchemaEntry* current = listed(known.name);
    if (current == nullptr) return stale(known.name);
    known.dn = current->dn;
    known.index = current->index;
  }
  if (!extra.empty()) {
    const SchemaEntry* current = listed(extra);
    if (current == nullptr) return stale(extra);
    config_.entries.push_back(*current);
  }
  return kNdsOk;
}

// Whether a value in entry target may name everything in named (entry
// positions; -1 built in): each loads before target, or is target itself.
NdsStatus LdapDirectory::CheckLoadsBefore(int target, const std::vector<int>& named,
                                          const std::string& what) {
  const unsigned targetIndex = config_.entries[static_cast<std::size_t>(target)].index;
  for (const int entry : named) {
    if (entry < 0 || entry == target) continue;
    const SchemaEntry& e = config_.entries[static_cast<std::size_t>(entry)];
    if (e.index > targetIndex) {
      return Failure(kStoreUnreadable,
                     what + ": it names a definition of schema entry " + e.dn +
                         ", which now loads after " +
                         config_.entries[static_cast<std::size_t>(target)].dn +
                         "; the server's schema entries were reordered by another program");
    }
  }
  return kNdsOk;
}

std::optional<int> LdapDirectory::EntryNamed(const std::string& name) const {
  for (std::size_t i = 0; i < config_.entries.size(); ++i) {
    if (config_.entries[i].name == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

namespace {

// Whether an entry is one of the prepared first entries for attribute types:
// nds-attributes, then nds-attributes-2, -3 ...
bool IsAttributeEntry(const std::string& name) {
  const std::string prefix = std::string(kAttributesEntry) + "-";
  return name == kAttributesEntry || name.rfind(prefix, 0) == 0;
}

}  // namespace

// The first of the prepared attribute entries, in load order, with room,
// that loads at or after every attribute entry of named (what the value
// names, also among those entries); only those before every other entry
// count, so that every class may name what they hold.
std::optional<int> LdapDirectory::AttributeEntryWithRoom(const std::vector<int>& named) const {
  std::vector<int> order(config_.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::sort(order.begin(), order.end(), [this](int a, int b) {
    return config_.entries[static_cast<std::size_t>(a)].index <
           config_.entries[static_cast<std::size_t>(b)].index;
  });
  unsigned from = 0;
  for (const int e : named) {
    if (e >= 0) from = std::max(from, config_.entries[static_cast<std::size_t>(e)].index);
  }
  for (const int i : order) {
    const SchemaEntry& e = config_.entries[static_cast<std::size_t>(i)];
    if (!IsAttributeEntry(e.name)) break;
    if (e.index >= from && e.values < kMaxEntryValues) return i;
  }
  return std::nullopt;
}

// The entries of what an attribute type names: its syntax, where a schema
// entry defines it, and its super type. Matching rules no schema entry of
// slapd defines, and a served text has its OID macros resolved.
std::vector<int> LdapDirectory::TypeNamedEntries(const SchemaDescription& d) const {
  std::vector<int> named;
  for (std::string syntax : d.Values("SYNTAX")) {
    syntax = AsciiLower(syntax.substr(0, syntax.find('{')));
    for (const auto& [oid, placed] : config_.syntaxes) {
      if (AsciiLower(oid) == syntax) named.push_back(placed.entry);
    }
  }
  for (const std::string& sup : d.Values("SUP")) {
    if (const std::optional<std::size_t> at = FindByLdap(DefinitionKind::kAttribute, sup)) {
      named.push_back(attrs_[*at].entry);
    }
  }
  return named;
}

// Whether something of named loads after the attribute entries: a value
// naming it must then go after it, into an entry of ours.
bool LdapDirectory::AfterAttributeEntries(const std::vector<int>& named) const {
  return std::any_of(named.begin(), named.end(), [this](int e) {
    return e >= 0 && !IsAttributeEntry(config_.entries[static_cast<std::size_t>(e)].name);
  });
}

// The entry a new value may join: the last one this run made, while it has
// room. An entry of another run is never joined: that run may be adding to it
// now, and neither would see the other's values against the cap.
std::optional<int> LdapDirectory::OwnEntryWithRoom() const {
  if (madeEntry_ >= 0 &&
      config_.entries[static_cast<std::size_t>(madeEntry_)].values < kMaxEntryValues) {
    return madeEntry_;
  }
  return std::nullopt;
}

NdsStatus LdapDirectory::AddToEntry(int entry, const std::string& attr, const std::string& value,
                                    const std::string& what) {
  int rc = connection_->Modify(config_.entries[static_cast<std::size_t>(entry)].dn,
                               {{LdapChange::Op::kAdd, attr, {value}}});
  if (rc == LDAP_NO_SUCH_OBJECT) {
    // The entry has another index now: its name is ours alone, so its DN as
    // the server lists it now is the same entry.
    const NdsStatus status = RefreshEntries(what, {entry});
    if (status != kNdsOk) return status;
    rc = connection_->Modify(config_.entries[static_cast<std::size_t>(entry)].dn,
                             {{LdapChange::Op::kAdd, attr, {value}}});
  }
  if (rc != LDAP_SUCCESS) return WriteFailure(rc, what);
  ++config_.entries[static_cast<std::size_t>(entry)].values;
  return kNdsOk;
}

// A new entry of ours, after every other, holding value; its DN is the one
// the server then lists under its name.
NdsStatus LdapDirectory::AddEntry(const std::string& attr, const std::string& value,
                                  const std::string& what, int* entry) {
  const std::string name = NewEntryName();
  int rc = connection_->Add("cn=" + name + "," + kSchemaConfig,
                            {{LdapChange::Op::kAdd, "objectClass", {"olcSchemaConfig"}},
                             {LdapChange::Op::kAdd, "cn", {name}},
                             {LdapChange::Op::kAdd, attr, {value}}});
  if (rc != LDAP_SUCCESS) return WriteFailure(rc, what);
  const NdsStatus status = RefreshEntries(what, {}, name);
  if (status != kNdsOk) return status;
  const int added = static_cast<int>(config_.entries.size() - 1);
  config_.entries.back().values = 1;
  madeEntry_ = added;
  *entry = added;
  return kNdsOk;
}

bool LdapDirectory::OnServer(int entry) const { return entry >= 0; }

NdsStatus LdapDirectory::PlaceValue(bool attribute, const std::string& attr,
                                    const std::string& value, const std::vector<int>& named,
                                    const std::string& what, int* entry,
                                    const std::string& sourceEntry) {
  if (!ViewComplete()) return RefuseIncompleteView(what);
  // Into the entry of the archive's name, where what it names loads before it.
  const std::optional<int> layout = LayoutEntry(sourceEntry);
  if (layout) {
    std::vector<int> relied = named;
    relied.push_back(*layout);
    NdsStatus status = RefreshEntries(what, relied);
    if (status != kNdsOk) return status;
    if (LoadsBefore(*layout, named) && MissingAt(*layout, attr, value).empty()) {
      status = AddToEntry(*layout, attr, value, what);
      if (status == kNdsOk) {
        *entry = *layout;
        Loaded(*entry, attr, value);
      }
      return status;
    }
  }
  const NdsStatus status = PlaceByRules(attribute, attr, value, named, what, entry);
  if (status == kNdsOk && layout) {
    AddNotice(std::string(attr) + " value " + std::string(DescriptionOid(value)) + " went into " +
              config_.entries[static_cast<std::size_t>(*entry)].dn +
              ", not into its schema entry " + sourceEntry + " (" +
              config_.entries[static_cast<std::size_t>(*layout)].dn +
              "): it names what loads after that entry");
  }
  return status;
}

bool LdapDirectory::RuleTarget(bool attribute, const std::vector<int>& named,
                               const std::string& what, int* target, std::string* refusal) const {
  std::optional<int> found = attribute ? AttributeEntryWithRoom(named) : std::nullopt;
  if (attribute && !found && EntryNamed(kAttributesEntry)) {
    *refusal = what +
               ": every entry of cn=schema,cn=config that loads first for attribute types "
               "(cn={0}" +
               kAttributesEntry +
               " and those after it) holds its most; stop the server, run "
               "scripts/ldap-server.sh prepare with NDS_LDAP_ATTRIBUTE_ENTRIES set higher, start "
               "it and run again";
    return false;
  }
  if (!found) found = OwnEntryWithRoom();
  *target = found.value_or(kAfterEveryEntry);
  return true;
}

// PlaceValue's judgement, on the entries as known: the entry of the
// archive's name where what the value names loads before it, else the
// rules' entry, and the load check there.
void LdapDirectory::PlacementRefusals(bool attribute, const std::string& attr,
                                      const std::string& value, const std::vector<int>& named,
                                      const std::string& what, const std::string& sourceEntry,
                                      std::vector<NdsCulprit>* refusals) const {
  if (!ViewComplete()) {
    refusals->push_back({kNoAccess, "", IncompleteViewLine(what)});
    return;
  }
  const std::optional<int> layout = LayoutEntry(sourceEntry);
  if (layout && LoadsBefore(*layout, named) && MissingAt(*layout, attr, value).empty()) return;
  int target = kAfterEveryEntry;
  std::string line;
  if (!RuleTarget(attribute, named, what, &target, &line)) {
    refusals->push_back({kNotPlaceable, "", std::move(line)});
    return;
  }
  line = LoadRefusal(target, attr, value, what);
  if (!line.empty()) refusals->push_back({kWouldNotLoad, "", std::move(line)});
}

NdsStatus LdapDirectory::PlaceByRules(bool attribute, const std::string& attr,
                                      const std::string& value, const std::vector<int>& named,
                                      const std::string& what, int* entry) {
  int rule = kAfterEveryEntry;
  std::string refusal;
  if (!RuleTarget(attribute, named, what, &rule, &refusal)) {
    return Failure(kNotPlaceable, std::move(refusal));
  }
  const std::optional<int> target =
      rule == kAfterEveryEntry ? std::nullopt : std::optional<int>(rule);
  if (!target) {
    // A new entry of ours loads after every other.
    NdsStatus status = CheckLoads(kAfterEveryEntry, attr, value, what);
    if (status == kNdsOk) status = AddEntry(attr, value, what, entry);
    if (status == kNdsOk) Loaded(*entry, attr, value);
    return status;
  }
  // A value that names other entries relies on their order, read again now;
  // one that names none (an attribute type, a syntax, what is built in or in
  // its own entry) relies on nothing, and a DN whose index moved fails its
  // modify, which then reads it again.
  NdsStatus status = kNdsOk;
  if (std::any_of(named.begin(), named.end(), [&](int e) { return e >= 0 && e != *target; })) {
    std::vector<int> relied = named;
    relied.push_back(*target);
    status = RefreshEntries(what, relied);
  }
  if (status == kNdsOk) status = CheckLoadsBefore(*target, named, what);
  if (status == kNdsOk) status = CheckLoads(*target, attr, value, what);
  if (status == kNdsOk) status = AddToEntry(*target, attr, value, what);
  if (status == kNdsOk) {
    *entry = *target;
    Loaded(*entry, attr, value);
  }
  return status;
}

namespace {

LoadKind KindOfValues(const std::string& attr) {
  return attr == kClassValues ? kClass : attr == kSyntaxValues ? kSyntax : kType;
}

std::vector<std::string>& ValuesOf(ConfigEntryValues& e, LoadKind kind) {
  return kind == kClass ? e.classes : kind == kSyntax ? e.syntaxes : e.types;
}

const std::vector<std::string>& ValuesOf(const ConfigEntryValues& e, LoadKind kind) {
  return kind == kClass ? e.classes : kind == kSyntax ? e.syntaxes : e.types;
}

}  // namespace

// The syntaxes the server serves that no schema entry of view defines.
std::vector<std::string> LdapDirectory::BuiltInSyntaxes(const ConfigView& view) const {
  std::vector<std::string> builtIn;
  for (const std::string& oid : servedSyntaxes_) {
    const bool inEntry =
        std::any_of(view.syntaxes.begin(), view.syntaxes.end(),
                    [&](const auto& placed) { return AsciiLower(placed.first) == oid; });
    if (!inEntry) builtIn.push_back(oid);
  }
  return builtIn;
}

std::vector<long> LdapDirectory::LoadIndex() const {
  std::vector<long> index;
  for (const SchemaEntry& e : config_.entries) index.push_back(static_cast<long>(e.index));
  return index;
}

// What a value about to join entry (kAfterEveryEntry: a new one) names
// that would not load before it.
std::vector<std::string> LdapDirectory::MissingAt(int entry, const std::string& attr,
                                                  const std::string& value,
                                                  std::optional<std::size_t> number) const {
  const LoadKind kind = KindOfValues(attr);
  LoadPlace place{static_cast<long>(config_.entries.size()), kind, 0};
  if (entry >= 0) {
    place.entry = entry;
    const std::size_t at = static_cast<std::size_t>(entry) + 1;
    place.number = number.value_or(
        at < config_.loadValues.size() ? ValuesOf(config_.loadValues[at], kind).size() : 0);
  }
  return Order().Missing(value, place, LoadIndex());
}

// The load check of a value about to join entry (kAfterEveryEntry: a new
// one): the configuration as it would be after the change must load.
std::string LdapDirectory::LoadRefusal(int entry, const std::string& attr, const std::string& value,
                                       const std::string& what,
                                       std::optional<std::size_t> number) const {
  const std::vector<std::string> missing = MissingAt(entry, attr, value, number);
  if (missing.empty()) return {};
  std::string names;
  for (const std::string& one : missing) names += (names.empty() ? "" : ", ") + one;
  const std::string where = entry >= 0 ? config_.entries[static_cast<std::size_t>(entry)].dn
                                       : std::string("a new entry of ours");
  return what + ": it names " + names + ", which would not load before it in " + where +
         "; the server would not start again";
}

NdsStatus LdapDirectory::CheckLoads(int entry, const std::string& attr, const std::string& value,
                                    const std::string& what, std::optional<std::size_t> number) {
  std::string line = LoadRefusal(entry, attr, value, what, number);
  return line.empty() ? kNdsOk : Failure(kWouldNotLoad, std::move(line));
}

// A value the configuration now holds at the end of entry's values of its kind.
void LdapDirectory::Loaded(int entry, const std::string& attr, const std::string& value) {
  LoadOrder& order = Order();
  const std::size_t at = static_cast<std::size_t>(entry) + 1;
  if (config_.loadValues.size() <= at) config_.loadValues.resize(at + 1);
  ConfigEntryValues& e = config_.loadValues[at];
  e.dn = config_.entries[static_cast<std::size_t>(entry)].dn;
  std::vector<std::string>& values = ValuesOf(e, KindOfValues(attr));
  order.Add(value, {entry, KindOfValues(attr), values.size()});
  values.push_back(value);
}

LoadOrder& LdapDirectory::Order() const {
  if (!loadOrder_) loadOrder_ = LoadOrder(config_.loadValues, BuiltInSyntaxes(config_));
  return *loadOrder_;
}

// After real changes, what the server holds now.
NdsStatus LdapDirectory::ConfigCheckLoadOrder() {
  ConfigView now;
  const int rc = ReadConfigView(*connection_, &now);
  if (rc != LDAP_SUCCESS) return ServerFailure(rc, "cannot check the schema's load order");
  return CheckLoadOrderOf(now);
}

NdsStatus LdapDirectory::CheckLoadOrderOf(const ConfigView& view) {
  if (!view.readable) return kNdsOk;  // a partial view is said so on its own
  const LoadOrder order(view.loadValues, BuiltInSyntaxes(view));
  if (order.faults().empty()) return kNdsOk;
  for (std::size_t i = 0; i + 1 < order.faults().size(); ++i) {
    AddNotice(connection_->url() + ": " + order.faults()[i].Line());
  }
  return Failure(kWouldNotLoad, connection_->url() + ": " + order.faults().back().Line());
}

// The entries of what a new class names (its super classes and attributes).
std::vector<int> LdapDirectory::NamedEntries(const ClassDef& def) const {
  std::vector<int> named;
  for (const std::string& name : def.items[kSuperClasses]) {
    if (const std::optional<std::size_t> at = FindClass(name)) named.push_back(classes_[*at].entry);
  }
  for (const ItemList list : {kNamingAttrs, kMandatoryAttrs, kOptionalAttrs}) {
    for (const std::string& name : def.items[list]) {
      if (const std::optional<std::size_t> at = FindAttr(name)) named.push_back(attrs_[*at].entry);
    }
  }
  return named;
}

// Whether cls may name an attribute of entry attrEntry (-1 built in; kNotYetDefined:
// where a new attribute would go) so that the server still starts; movable:
// whether prepare would move the attribute into the first entries.
NdsStatus LdapDirectory::CheckOptionalPlace(const Held& cls, int attrEntry, bool movable,
                                            const std::string& what) {
  std::string line = OptionalPlaceRefusal(cls, attrEntry, movable, what);
  return line.empty() ? kNdsOk : Failure(kNotPlaceable, std::move(line));
}

std::string LdapDirectory::OptionalPlaceRefusal(const Held& cls, int attrEntry, bool movable,
                                                const std::string& what) const {
  if (cls.entry < 0) return what + ": the class is built into the server";
  if (attrEntry == kNotYetDefined) {
    const std::optional<int> first = EntryNamed(kAttributesEntry);
    attrEntry = first ? *first : kAfterEveryEntry;
  }
  if (attrEntry == -1) return {};  // built in: loads before every entry
  const SchemaEntry& classEntry = config_.entries[static_cast<std::size_t>(cls.entry)];
  if (attrEntry != kAfterEveryEntry &&
      config_.entries[static_cast<std::size_t>(attrEntry)].index <= classEntry.index) {
    return {};
  }
  std::string line =
      what + ": the attribute's schema entry " +
      (attrEntry == kAfterEveryEntry ? std::string("(a new one of ours)")
                                     : config_.entries[static_cast<std::size_t>(attrEntry)].dn) +
      " loads after the class's, " + classEntry.dn + ", so the server could not start again";
  if (movable) {
    line +=
        "; stop the server, run scripts/ldap-server.sh prepare on its configuration "
        "folder (it adds cn={0}nds-attributes and moves the attribute types of ours "
        "there), start it and run again";
  }
  return line;
}

// Replaces, in the class's entry, the class as read at load by newText, at
// the place the entry holds it now.
NdsStatus LdapDirectory::WriteOptional(const Held& cls, const std::string& newText,
                                       const std::string& what) {
  const SchemaEntry& entry = config_.entries[static_cast<std::size_t>(cls.entry)];
  // Where the entry holds the class now; the class as read at load must still be there.
  std::vector<LdapEntry> now;
  int rc = connection_->Search(entry.dn, Connection::Scope::kBase, {kClassValues}, &now);
  if (rc != LDAP_SUCCESS) return ServerFailure(rc, what);
  std::optional<unsigned> index;
  std::string current;
  for (const std::string& value :
       now.empty() ? std::vector<std::string>() : now[0].Values(kClassValues)) {
    // The entry may write the OID with its macros: resolved as the server resolves them.
    const std::string oid(DescriptionOid(value));
    if (AsciiLower(ResolveOid(oid, config_.macros).value_or(oid)) == AsciiLower(cls.served.oid)) {
      index = OrderingPrefix(value);
      current = std::string(WithoutOrderingPrefix(value));
      break;
    }
  }
  const std::string stale =
      what + ": the server's schema was changed by another program since it was read";
  if (!index || current != cls.configText) return Failure(kStoreUnreadable, stale);
  rc = connection_->Modify(
      entry.dn,
      {{LdapChange::Op::kDelete, kClassValues, {cls.configText}},
       {LdapChange::Op::kAdd, kClassValues, {"{" + std::to_string(*index) + "}" + newText}}});
  if (rc == LDAP_NO_SUCH_ATTRIBUTE) return Failure(kStoreUnreadable, stale);
  if (rc != LDAP_SUCCESS) {
    // A failed schema change may still be live: believe only what the entry holds.
    const NdsStatus status = WriteFailure(rc, what);
    std::vector<LdapEntry> after;
    if (connection_->Search(entry.dn, Connection::Scope::kBase, {kClassValues}, &after) !=
            LDAP_SUCCESS ||
        after.empty()) {
      return status;
    }
    bool applied = false;
    for (const std::string& value : after[0].Values(kClassValues)) {
      applied = applied || WithoutOrderingPrefix(value) == newText;
    }
    if (!applied) return status;
  }
  return kNdsOk;
}
// Asks for the Write right by adding a value cn=schema,cn=config already
// holds: only the answer tells.
NdsStatus LdapDirectory::ConfigRootRights(std::uint32_t* rights) {
  const int rc = connection_->Modify(kSchemaConfig,
                                     {{LdapChange::Op::kAdd, "objectClass", {"olcSchemaConfig"}}});
  if (rc == LDAP_TYPE_OR_VALUE_EXISTS) {
    *rights = 0xFFFFFFFFu;
    return kNdsOk;
  }
  if (const std::optional<std::string> replica = ReplicaRefusal(*connection_, rc)) {
    return Failure(kReadOnlyReplica, *replica);
  }
  if (rc == LDAP_INSUFFICIENT_ACCESS || rc == LDAP_STRONG_AUTH_REQUIRED ||
      rc == LDAP_NO_SUCH_OBJECT || rc == LDAP_UNWILLING_TO_PERFORM) {
    *rights = 0;
    AddNotice(connection_->url() + ": the bind identity " +
              (settings_.login.empty() ? std::string("(anonymous)") : settings_.login) +
              " needs write access to " + kSchemaConfig + " to change the schema");
    return kNdsOk;
  }
  // A probe that changes nothing: no other answer says more than that it failed.
  return Failure(kStoreUnreadable,
                 "cannot ask the server for the rights on [Root]: " + connection_->Describe(rc));
}

// Before a definition's change: the archive's layout, judged once, and
// (before an attribute type) the syntaxes the archive's server had.
NdsStatus LdapDirectory::ConfigBeforeChange(const std::string& what, bool attribute) {
  NdsStatus status = EnsureLayout(what);
  if (status == kNdsOk && attribute) status = DefineOfferedSyntaxes(what);
  return status;
}

// What slapd checks of a new type from what it publishes (its matching
// rules; its syntax and super type by the load check), and its place.
void LdapDirectory::ConfigAttrRefusals(const Held& held, const std::string& sourceEntry,
                                       const std::string& what,
                                       std::vector<NdsCulprit>* refusals) const {
  // slapd refuses this so (its own status, -661).
  if (const std::string refusal = MatchingRuleRefusal(held.served); !refusal.empty()) {
    refusals->push_back({kStoreUnreadable, "", what + ": " + refusal});
  }
  const std::vector<int> named = TypeNamedEntries(held.served);
  PlacementRefusals(!AfterAttributeEntries(named), kAttrValues, held.configText, named, what,
                    earlyAttrs_.contains(held.ours) ? std::string() : sourceEntry, refusals);
}

// Into the attribute entries, after what it names there; after the entry
// of what it names elsewhere. One that a class loaded before its entry
// gains as optional loads first.
NdsStatus LdapDirectory::ConfigPlaceAttr(Held held, std::string sourceEntry,
                                         const std::string& what) {
  const std::vector<int> named = TypeNamedEntries(held.served);
  if (!sourceEntry.empty() && earlyAttrs_.contains(held.ours)) {
    if (LayoutEntry(sourceEntry)) {
      AddNotice("attribute type <" + held.ours + "> goes where attribute types load first, not " +
                "into its schema entry " + sourceEntry +
                ": a class that loads before that entry gains it as an optional attribute");
    }
    sourceEntry.clear();
  }
  NdsStatus status = PlaceValue(!AfterAttributeEntries(named), kAttrValues, held.configText, named,
                                what, &held.entry, sourceEntry);
  if (status != kNdsOk) return status;
  status = Append(DefinitionKind::kAttribute, std::move(held));
  return status == kNdsOk ? WriteReadyRules(what) : status;
}

NdsStatus LdapDirectory::ConfigPlaceClass(const ClassDef& def, Held held,
                                          const std::string& sourceEntry, const std::string& what) {
  NdsStatus status = PlaceValue(false, kClassValues, held.configText, NamedEntries(def), what,
                                &held.entry, sourceEntry);
  if (status != kNdsOk) return status;
  status = Append(DefinitionKind::kClass, std::move(held));
  return status == kNdsOk ? WriteReadyRules(what) : status;
}

NdsStatus LdapDirectory::ConfigCheckOptional(const Held& cls, std::optional<std::size_t> attrAt,
                                             const std::string& attrName, const std::string& what) {
  if (!ViewComplete()) return RefuseIncompleteView(what);
  if (!attrAt) {
    const auto offered = offeredAttrs_.find(attrName);
    const bool afterOthers = offered != offeredAttrs_.end() &&
                             AfterAttributeEntries(TypeNamedEntries(offered->second.description));
    // One that must load after another entry cannot be moved first.
    const NdsStatus status = CheckOptionalPlace(
        cls, afterOthers ? kAfterEveryEntry : kNotYetDefined, !afterOthers, what);
    // It then loads first, not in the entry of the archive's name, after the class.
    if (status == kNdsOk && cls.entry >= 0) earlyAttrs_.insert(attrName);
    return status;
  }
  const Held& attr = attrs_[*attrAt];
  return CheckOptionalPlace(cls, attr.entry, IsOurs(attr.served), what);
}

// The place of the attribute and the class's new text, on the entries as known.
void LdapDirectory::ConfigOptionalRefusals(const Held& cls, const Held& attr,
                                           const std::string& what,
                                           std::vector<NdsCulprit>* refusals) const {
  if (!ViewComplete()) {
    refusals->push_back({kNoAccess, "", IncompleteViewLine(what)});
    return;
  }
  if (std::string line = OptionalPlaceRefusal(cls, attr.entry, IsOurs(attr.served), what);
      !line.empty()) {
    refusals->push_back({kNotPlaceable, "", std::move(line)});
    return;
  }
  std::string why;
  const std::optional<SchemaDescription> onDisk =
      ParseDescription(cls.configText, SchemaKind::kObjectClass, &why);
  if (!onDisk) {
    refusals->push_back({kStoreUnreadable, "", what + ": " + why});
    return;
  }
  const std::vector<std::string>& entryClasses =
      config_.loadValues[static_cast<std::size_t>(cls.entry) + 1].classes;
  const auto held = std::find(entryClasses.begin(), entryClasses.end(), cls.configText);
  if (held == entryClasses.end()) return;
  std::string line =
      LoadRefusal(cls.entry, kClassValues, WriteDescription(WithOptional(*onDisk, attr.ldapName)),
                  what, static_cast<std::size_t>(held - entryClasses.begin()));
  if (!line.empty()) refusals->push_back({kWouldNotLoad, "", std::move(line)});
}

// By one modify of the class's entry, after the checks of its place on the
// entries as the server lists them now.
NdsStatus LdapDirectory::ConfigAddOptional(Held& cls, const Held& attr, const std::string& what) {
  NdsStatus status = EnsureLayout(what);
  if (status == kNdsOk) status = RefreshEntries(what, {cls.entry, attr.entry});
  if (status != kNdsOk) return status;
  status = CheckOptionalPlace(cls, attr.entry, IsOurs(attr.served), what);
  if (status != kNdsOk) return status;
  std::string why;
  std::optional<SchemaDescription> onDisk =
      ParseDescription(cls.configText, SchemaKind::kObjectClass, &why);
  if (!onDisk) return Failure(kStoreUnreadable, what + ": " + why);
  const std::string newText = WriteDescription(WithOptional(*onDisk, attr.ldapName));
  std::vector<std::string>& entryClasses =
      config_.loadValues[static_cast<std::size_t>(cls.entry) + 1].classes;
  const auto held = std::find(entryClasses.begin(), entryClasses.end(), cls.configText);
  if (held != entryClasses.end()) {
    status = CheckLoads(cls.entry, kClassValues, newText, what,
                        static_cast<std::size_t>(held - entryClasses.begin()));
  }
  if (status == kNdsOk) status = WriteOptional(cls, newText, what);
  if (status != kNdsOk) return status;
  if (held != entryClasses.end()) *held = newText;
  cls.configText = newText;
  cls.served = WithOptional(std::move(cls.served), attr.ldapName);
  return WriteReadyRules(what);
}

}  // namespace nds::ldap
