// What every LDAP server shares: the connection and identity, the model
// read from the subschema entry (each served definition, its name of ours,
// base or extension), the served texts an archive keeps and offers back, and
// the checks of a new definition from what the server publishes. Where a
// kind keeps its schema and how it takes a change are config_placement.cpp
// (OpenLDAP's cn=config) and subschema_writes.cpp (389 Directory Server).
#include "client/ldap/ldap_directory.h"

#include <ldap.h>

#include <algorithm>

#include "client/codepage.h"
#include "client/ldap/definitions.h"
#include "client/ldap/ds389_schema.h"
#include "client/ldap/identifiers.h"
#include "client/ldap/ldap_overlay.h"
#include "client/ldap/replicas.h"
#include "client/ldap/served_check.h"
#include "client/ldap/target_texts.h"
#include "client/notices.h"
#include "client/utf8.h"
#include "common/hex.h"
#include "host/process.h"

namespace nds::ldap {
namespace {

// Keeps at most size bytes of text and returns shorter text unchanged. The limit counts bytes,
// unlike the check on our names in ReadDefinitions, which counts characters.
std::string Cut(std::string text, std::size_t size) {
  if (text.size() > size) text.resize(size);
  return text;
}

// The server's name: the URL's host and port (or socket path).
std::string ServerName(const std::string& url) {
  // The parser allocates desc only when it succeeds, so the failure path has nothing to free and
  // falls back to the URL itself. On success the host and scheme are copied into strings before
  // ldap_free_urldesc releases what they point into.
  LDAPURLDesc* desc = nullptr;
  if (ldap_url_parse(url.c_str(), &desc) != LDAP_URL_SUCCESS) return Cut(url, kNdsMaxServerLength);
  std::string name = desc->lud_host != nullptr ? desc->lud_host : "";
  const std::string scheme = desc->lud_scheme != nullptr ? AsciiLower(desc->lud_scheme) : "";
  if (scheme != "ldapi") {
    const int port = desc->lud_port != 0 ? desc->lud_port : scheme == "ldaps" ? 636 : 389;
    if (name.empty()) name = "localhost";
    name += ":" + std::to_string(port);
  }
  ldap_free_urldesc(desc);
  return Cut(name, kNdsMaxServerLength);
}

// The subschema attribute that serves definitions of kind.
const char* ServedValues(DefinitionKind kind) {
  return kind == DefinitionKind::kClass ? "objectClasses" : "attributeTypes";
}

}  // namespace

LdapDirectory::LdapDirectory(std::unique_ptr<Connection> connection, LdapOptions options)
    : connection_(std::move(connection)), options_(std::move(options)) {}

// Builds the object only after the connection, the root DSE and the bound identity have all been
// had, so a caller gets either a directory with its settings filled in or null. The schema is not
// read here: that waits for ReadModel, which LoadSchema calls.
std::unique_ptr<LdapDirectory> LdapDirectory::Open(const LdapOptions& options, std::string* error) {
  std::unique_ptr<Connection> connection = Connection::Open(options.connect, error);
  if (connection == nullptr) return nullptr;
  std::vector<LdapEntry> rootDse;
  std::vector<std::string> asked = {"namingContexts", "subschemaSubentry"};
  asked.insert(asked.end(), ServerKindAttributes().begin(), ServerKindAttributes().end());
  int rc = connection->Search("", Connection::Scope::kBase, asked, &rootDse);
  // The root DSE is the entry with the empty DN, so a base search must give exactly one entry. A
  // search that succeeds with another count has no error code of its own and is reported as "no
  // such object".
  if (rc != LDAP_SUCCESS || rootDse.size() != 1) {
    *error = connection->Describe(rc != LDAP_SUCCESS ? rc : LDAP_NO_SUCH_OBJECT);
    return nullptr;
  }
  std::string identity;
  rc = connection->WhoAmI(&identity);
  if (rc != LDAP_SUCCESS) {
    *error = connection->Describe(rc);
    return nullptr;
  }
  // The server answers with an authorization identity such as dn:cn=admin,o=x, and only the DN
  // after the prefix is kept. An anonymous bind gives an empty string, which stays empty here and
  // which ReadRootRightsOf reads as kPublicIdentity.
  if (identity.rfind("dn:", 0) == 0) identity.erase(0, 3);
  // The connection moves into the directory here, so the local pointer is null from this line on.
  std::unique_ptr<LdapDirectory> directory(new LdapDirectory(std::move(connection), options));
  TreeSettings& settings = directory->settings_;
  settings.server = ServerName(options.connect.url);
  const std::vector<std::string> contexts = rootDse[0].Values("namingContexts");
  // A server can have several naming contexts; the first one served stands for the tree. With
  // none, the tree name is empty and opening still succeeds.
  settings.tree = contexts.empty() ? "" : Cut(contexts[0], kNdsMaxTreeLength);
  const std::vector<std::string> subschema = rootDse[0].Values("subschemaSubentry");
  // A server that names no subschema entry can still be opened. Its DN is then kept empty, and the
  // first read of the schema fails in ReadSubschema instead.
  settings.directoryServer = !subschema.empty();
  directory->subschemaDn_ = subschema.empty() ? "" : subschema[0];
  directory->kind_ = ServerKindOf(rootDse[0]);
  // This needs kind_ set by the line before, since WatchFor chooses by it what the wait has to
  // watch.
  directory->replicas_ = std::make_shared<ReplicaWait>(
      options.replicas, options.connect, options.replicaIdentity, WatchFor(directory->kind_));
  settings.countryId = options.countryId;
  settings.codePage = options.codePage;
  settings.login = Cut(identity, kNdsMaxDnLength);
  return directory;
}

// Every failure's reason is queued for the operator: the programs' own lines
// give only the call and its status, and print the reason after them.
NdsStatus LdapDirectory::Failure(NdsStatus status, std::string line) {
  // The line is moved into error_ first, so the reason has to be queued from error_: line no
  // longer holds the text. The status is handed back unchanged, which lets callers fail in one
  // return statement.
  error_ = std::move(line);
  AddReason(error_);
  return status;
}

// Turns an LDAP result code into a status of ours. The code decides where it is specific;
// LDAP_OTHER covers many causes, so there the server's message is searched too. For example,
// LDAP_OTHER with "Duplicate attributeType" gives kDuplicateDefinition, while the same code with
// an unknown message falls through to kStoreUnreadable, as does a timeout.
NdsStatus LdapDirectory::RefusalStatus(int code, const std::string& text) {
  if (code == LDAP_INSUFFICIENT_ACCESS || code == LDAP_STRONG_AUTH_REQUIRED) return kNoAccess;
  // The first letter is left out of the searched word so that both "Duplicate" and "duplicate"
  // match.
  if (code == LDAP_TYPE_OR_VALUE_EXISTS ||
      (code == LDAP_OTHER && text.find("uplicate") != std::string::npos)) {
    return kDuplicateDefinition;
  }
  if (code == LDAP_OTHER && text.find("ObjectClass not found") != std::string::npos) {
    return kMissingClass;
  }
  if (code == LDAP_OTHER && text.find("AttributeType not found") != std::string::npos) {
    return kMissingAttribute;
  }
  return kStoreUnreadable;
}

NdsStatus LdapDirectory::ServerFailure(int code, const std::string& what,
                                       const std::string& after) {
  // The text with its addition is both what the operator reads and what RefusalStatus searches, so
  // wording passed in after can affect the status when the code is LDAP_OTHER.
  const std::string text = connection_->Describe(code) + after;
  return Failure(RefusalStatus(code, text), what + ": " + text);
}

// A write the server gave no answer to may still be made: the operator is
// told so, and the next run (or schdiff) sees the tree as it is.
NdsStatus LdapDirectory::WriteFailure(int code, const std::string& what) {
  return ServerFailure(code, what,
                       code == LDAP_TIMEOUT
                           ? "; the server gave no answer in time, so the change may have been "
                             "made all the same: run again, or schdiff, to see"
                           : "");
}

NdsStatus LdapDirectory::ReadSettings(TreeSettings* settings) {
  *settings = settings_;
  return kNdsOk;
}

// Each kind is asked in its own way, without a change.
NdsStatus LdapDirectory::ReadRootRights(std::uint32_t* rights) {
  return kind_ == ServerKind::kDs389 ? SubschemaRootRights(rights) : ConfigRootRights(rights);
}

// The server answers for the bound identity only; its name matches as DNs
// do, A to Z in any letter case.
NdsStatus LdapDirectory::ReadRootRightsOf(const std::string& identity, std::uint32_t* rights) {
  // A session without a login is compared under kPublicIdentity, so an anonymous client can ask
  // for the public's rights and gets an answer. Asking for another identity fails rather than
  // returning the bound identity's rights under the wrong name.
  const std::string bound = settings_.login.empty() ? kPublicIdentity : settings_.login;
  if (AsciiLower(identity) == AsciiLower(bound)) return ReadRootRights(rights);
  return Failure(kNoSuchObject, "cannot ask the server for the rights of <" + identity +
                                    "> on [Root]: it tells those of the bound identity " + bound +
                                    " only");
}

// Tells base from extension in the way the server's kind allows. 389 Directory Server marks each
// definition itself. Otherwise the schema entry decides: a definition with no entry of its own (a
// negative index) is base, and one in an entry is base only if the options list that entry's name.
bool LdapDirectory::IsBase(const Held& held) const {
  if (kind_ == ServerKind::kDs389) return !Ds389UserDefined(held.served);
  if (held.entry < 0) return true;
  const std::string name = AsciiLower(config_.entries[static_cast<std::size_t>(held.entry)].name);
  // Only the entry's name is lowered, not the option's, so baseSchemas has to hold lower-case
  // names to match.
  return std::find(options_.baseSchemas.begin(), options_.baseSchemas.end(), name) !=
         options_.baseSchemas.end();
}

std::vector<LdapDirectory::Held>& LdapDirectory::HeldOf(DefinitionKind kind) {
  return kind == DefinitionKind::kClass ? classes_ : attrs_;
}

// The maps keep positions in these lists, not pointers, so they stay right when an Append moves
// the elements. A reference to an element does not survive that.
const std::vector<LdapDirectory::Held>& LdapDirectory::HeldOf(DefinitionKind kind) const {
  return kind == DefinitionKind::kClass ? classes_ : attrs_;
}

void LdapDirectory::Index(DefinitionKind kind, std::size_t position) {
  const bool classes = kind == DefinitionKind::kClass;
  const Held& held = HeldOf(kind)[position];
  auto& byLdap = classes ? classesByLdap_ : attrsByLdap_;
  byLdap.emplace(AsciiLower(held.served.oid), position);
  for (const std::string& name : held.served.Values("NAME"))
    byLdap.emplace(AsciiLower(name), position);
  (classes ? classesByOurs_ : attrsByOurs_).emplace(held.ours, position);
}

// Takes an OID or any of the names a definition lists, in any letter case, because Index stored
// them all folded to lower case.
std::optional<std::size_t> LdapDirectory::FindByLdap(DefinitionKind kind,
                                                     const std::string& name) const {
  const auto& byLdap = kind == DefinitionKind::kClass ? classesByLdap_ : attrsByLdap_;
  const auto found = byLdap.find(AsciiLower(name));
  if (found == byLdap.end()) return std::nullopt;
  return found->second;
}

// Unlike FindByLdap, this looks for our name exactly as written, letter case included.
std::optional<std::size_t> LdapDirectory::FindAttr(const std::string& name) const {
  const auto found = attrsByOurs_.find(name);
  if (found != attrsByOurs_.end()) return found->second;
  return std::nullopt;
}

std::optional<std::size_t> LdapDirectory::FindClass(const std::string& name) const {
  const auto found = classesByOurs_.find(name);
  if (found != classesByOurs_.end()) return found->second;
  return std::nullopt;
}

// A name the server does not serve comes back as given, so the caller still has something to show
// or compare instead of an empty name.
std::string LdapDirectory::OurNameOf(const std::string& ldapName, DefinitionKind kind) const {
  const std::optional<std::size_t> position = FindByLdap(kind, ldapName);
  if (!position) return ldapName;
  return HeldOf(kind)[*position].ours;
}

// Forgets what was read from the server, so that ReadModel can start afresh. What an archive has
// offered stays, since it does not come from the server. The config view and the matching rules
// are not cleared here because ReadModel sets both anew.
void LdapDirectory::ClearModel() {
  attrs_.clear();
  classes_.clear();
  attrsByLdap_.clear();
  classesByLdap_.clear();
  attrsByOurs_.clear();
  classesByOurs_.clear();
  servedSyntaxes_.clear();
  contentRules_.clear();
  layoutReady_ = false;
  layoutEntries_.clear();
  pendingRules_.clear();
  loadOrder_.reset();
  unplaced_ = 0;
  marksReplicated_ = false;
}

// The subschema entry: every definition the server serves, in its order.
NdsStatus LdapDirectory::ReadSubschema(LdapEntry* subschema) {
  // Without this check the search would go to the empty DN, which is the root DSE and not a
  // schema.
  if (subschemaDn_.empty()) return Failure(kStoreUnreadable, "the server serves no schema");
  std::vector<LdapEntry> found;
  // The attributes are asked for by name because a subschema entry's values are operational, and a
  // server leaves those out of an answer that does not request them.
  const int rc = connection_->Search(subschemaDn_, Connection::Scope::kBase,
                                     {"attributeTypes", "objectClasses", "ldapSyntaxes",
                                      "dITContentRules", "matchingRules", "matchingRuleUse"},
                                     &found);
  if (rc != LDAP_SUCCESS) return ServerFailure(rc, "cannot read the schema");
  if (found.size() != 1) return Failure(kStoreUnreadable, "the server serves no schema");
  *subschema = std::move(found[0]);
  return kNdsOk;
}

// One served value as the model holds it, with the entry that holds it.
NdsStatus LdapDirectory::ReadHeld(DefinitionKind kind, const std::string& value, std::size_t number,
                                  Held* held, bool* placed) {
  const bool classes = kind == DefinitionKind::kClass;
  std::string why;
  std::optional<SchemaDescription> d = ParseDescription(
      value, classes ? SchemaKind::kObjectClass : SchemaKind::kAttributeType, &why);
  if (!d) {
    return Failure(kStoreUnreadable, "cannot read the schema: " + std::string(ServedValues(kind)) +
                                         " value " + std::to_string(number) + ": " + why);
  }
  held->ours = OurName(*d);
  const std::vector<std::string>& names = d->Values("NAME");
  // A definition need not have a name; its OID then takes the name's place wherever the LDAP name
  // is used.
  held->ldapName = names.empty() ? d->oid : names[0];
  // The served value and its place in the config view are joined by OID, not by name. When nothing
  // matches, held keeps its default entry and an empty configText.
  const Placement* placement = config_.Find(kind, d->oid);
  *placed = placement != nullptr;
  if (*placed) {
    held->entry = placement->entry;
    held->configText = placement->configText;
  }
  // This move comes last because names and the lookup above still read from the description.
  held->served = std::move(*d);
  held->servedText = value;
  return kNdsOk;
}

// Each served definition of kind, in the server's order. Our names keep the
// rules of every reader of an archive: at most 32 characters, and no two
// that match without regard to letter case, as the tree matches names; a
// definition that breaks one fails the read, naming it and the other.
NdsStatus LdapDirectory::ReadDefinitions(DefinitionKind kind, const LdapEntry& subschema) {
  const std::string values = ServedValues(kind);
  // Maps each folded name to the position of the definition that has it, so that a clash can name
  // both sides. It is local to one call, so an attribute type and a class may share a name.
  std::unordered_map<std::string, std::size_t> folded;  // our names as the tree matches them
  std::size_t number = 0;
  for (const std::string& value : subschema.Values(values)) {
    Held held;
    bool placed = false;
    const NdsStatus status = ReadHeld(kind, value, ++number, &held, &placed);
    if (status != kNdsOk) return status;
    // Only OpenLDAP's definitions are expected to have a place in the config view. For 389
    // Directory Server the view is empty and counting would make every definition look misplaced.
    if (!placed && kind_ == ServerKind::kOpenLdap) ++unplaced_;
    if (CountChars(held.ours) > kNdsMaxNameLength) {
      return Failure(kStoreUnreadable, "cannot read the schema: the " + values + " " +
                                           held.ldapName + " would be named <" + held.ours +
                                           "> in an archive, which is longer than " +
                                           std::to_string(kNdsMaxNameLength) + " characters");
    }
    // The list's size before the Append is the position this definition is about to get. If the
    // name is already there, same leads to the earlier definition: with mail at position 4, a
    // later Mail fails the read and the message quotes both names, while a second mail gets the
    // wording for equal names.
    const auto [same, fresh] = folded.emplace(FoldName(held.ours), HeldOf(kind).size());
    if (!fresh) {
      const Held& first = HeldOf(kind)[same->second];
      const std::string names = first.ours == held.ours
                                    ? "would both be named <" + held.ours + "> in an archive"
                                    : "would be named <" + first.ours + "> and <" + held.ours +
                                          "> in an archive, one name in another letter case";
      return Failure(kStoreUnreadable, "cannot read the schema: the " + values + " " +
                                           first.ldapName + " and " + held.ldapName + " " + names);
    }
    Append(kind, std::move(held));
  }
  return kNdsOk;
}

// What the operator should know of the server as read: definitions that
// cannot be placed, and a replication this client cannot keep in step.
void LdapDirectory::NoteModelWarnings() {
  // These are notices and not failures: the model stays usable for reading even when some
  // definitions could not be placed.
  if (!ViewComplete()) AddNotice(UnplacedLine());
  if (const std::optional<std::string> warning = MultiProviderWarning(*connection_)) {
    AddNotice(*warning);
  }
}

// Reads the whole schema anew. The config view has to come before the definitions, because
// ReadHeld looks up each one's entry in it, and both lists have to be complete before the checks
// after them look anything up. A failure on the way leaves the model partly filled; the next call
// clears it first.
NdsStatus LdapDirectory::ReadModel() {
  ClearModel();
  LdapEntry subschema;
  NdsStatus status = ReadSubschema(&subschema);
  if (status != kNdsOk) return status;
  // Only the OIDs are kept, in lower case, as a set to test membership against.
  for (const std::string& value : subschema.Values("ldapSyntaxes")) {
    servedSyntaxes_.insert(AsciiLower(std::string(DescriptionOid(value))));
  }
  matchingRules_ =
      MatchingRules(subschema.Values("matchingRules"), subschema.Values("matchingRuleUse"));
  if (kind_ == ServerKind::kOpenLdap) {
    const int rc = ReadConfigView(*connection_, &config_);
    if (rc != LDAP_SUCCESS) return ServerFailure(rc, "cannot read the schema");
  } else {
    // The subschema entry is all the server shows of its schema, and it
    // marks each definition itself.
    config_ = ConfigView{};
    config_.readable = true;
  }
  for (const DefinitionKind kind : {DefinitionKind::kAttribute, DefinitionKind::kClass}) {
    if ((status = ReadDefinitions(kind, subschema)) != kNdsOk) return status;
  }
  if (kind_ == ServerKind::kDs389) {
    // The objectClass type and the class top are looked up by OID, which does not depend on how a
    // server names them. Either may be absent, and a null pointer then says so.
    const std::optional<std::size_t> type =
        FindByLdap(DefinitionKind::kAttribute, kObjectClassTypeOid);
    const std::optional<std::size_t> top = FindByLdap(DefinitionKind::kClass, kTopClassOid);
    marksReplicated_ = Ds389MarksReplicated(type ? &attrs_[*type].served : nullptr,
                                            top ? &classes_[*top].served : nullptr);
  }
  // Runs once all attribute types are held, so that the matching rules know of each type that is
  // already using them.
  for (const Held& held : attrs_) matchingRules_.NoteUsedBy(held.served);
  for (const std::string& value : subschema.Values("dITContentRules")) {
    ContentRule rule{.oid = std::string(DescriptionOid(value)), .servedText = value};
    // The config view keys its content rules by lower-case OID. A rule it does not list keeps its
    // default entry.
    const auto placed = config_.contentRules.find(AsciiLower(rule.oid));
    if (placed != config_.contentRules.end()) rule.entry = placed->second.entry;
    contentRules_.push_back(std::move(rule));
  }
  NoteModelWarnings();
  return kNdsOk;
}

// What one schema entry (-1: cn=schema,cn=config itself) holds, as slapd
// loads it: macros, syntaxes, attribute types, classes, DIT content rules.
void LdapDirectory::ServedTextsOf(int entry, std::vector<NdsServedText>* texts) const {
  // The entry name stays empty for -1, so the index is not used on config_.entries in that case.
  const std::string entryName =
      entry < 0 ? std::string() : config_.entries[static_cast<std::size_t>(entry)].name;
  const auto add = [&](NdsServedKind kind, std::string name, std::string text) {
    texts->push_back(NdsServedText{
        .kind = kind, .name = std::move(name), .text = std::move(text), .entry = entryName});
  };
  if (entry >= 0) {
    for (const std::string& macro : config_.entries[static_cast<std::size_t>(entry)].macros) {
      add(NdsServedKind::kMacro, MacroName(macro), macro);
    }
  }
  for (const auto& [oid, placed] : config_.syntaxes) {
    if (placed.entry == entry) add(NdsServedKind::kSyntax, oid, placed.configText);
  }
  for (const DefinitionKind kind : {DefinitionKind::kAttribute, DefinitionKind::kClass}) {
    for (const Held& held : HeldOf(kind)) {
      // Each call goes through the full lists and picks out what belongs to one entry, which keeps
      // the server's order within an entry without sorting the model by entry.
      if (held.entry != entry) continue;
      // A definition of this run has no served text yet: its text is what it wrote.
      add(kind == DefinitionKind::kClass ? NdsServedKind::kClass : NdsServedKind::kAttribute,
          held.ours, held.servedText.empty() ? WriteDescription(held.served) : held.servedText);
    }
  }
  for (const ContentRule& rule : contentRules_) {
    if (rule.entry == entry) add(NdsServedKind::kContentRule, rule.oid, rule.servedText);
  }
}

// The definitions outside any schema entry come first, then the entries in the order of the config
// view, each kept together under its name. With no entries, as ReadModel leaves the view for 389
// Directory Server, the first call is all there is.
NdsStatus LdapDirectory::ServedTexts(std::vector<NdsServedText>* texts) {
  ServedTextsOf(-1, texts);
  for (std::size_t i = 0; i < config_.entries.size(); ++i) {
    ServedTextsOf(static_cast<int>(i), texts);
  }
  return kNdsOk;
}

// Takes a syntax definition from an archive. It is noted under the entry offered last, and queued
// for DefineOfferedSyntaxes only if this server lacks its OID. That test uses servedSyntaxes_, so
// the model has to be read before anything is offered.
NdsStatus LdapDirectory::OfferServedSyntax(const std::string& oid, const std::string& text) {
  if (AsciiLower(std::string(DescriptionOid(text))) != AsciiLower(oid)) {
    return Failure(kBadServedText, "the served syntax " + oid + " has another OID in its text");
  }
  // currentOffered_ means something only once an entry has been offered; before that, the syntax
  // belongs to no entry and its name is empty.
  const std::string entry = offeredEntries_.empty() ? "" : offeredEntries_[currentOffered_].name;
  if (!entry.empty())
    offeredEntries_[currentOffered_].texts[std::string(kSyntaxValues) + " " + AsciiLower(oid)] =
        text;
  if (servedSyntaxes_.count(AsciiLower(oid)) == 0) offeredSyntaxes_.push_back({text, entry});
  return kNdsOk;
}

// An entry offered again (the same archive read once more) is the one offered before.
NdsStatus LdapDirectory::OfferServedEntry(const std::string& name) {
  const auto same = std::find_if(offeredEntries_.begin(), offeredEntries_.end(),
                                 [&](const OfferedEntry& e) { return e.name == name; });
  // For a new name the search ends at end(), so the difference is the size of the list, which is
  // the index push_back gives the new entry: with two entries held, a third gets 2. It has to be
  // worked out before the push_back, which may invalidate the iterator.
  currentOffered_ = static_cast<std::size_t>(same - offeredEntries_.begin());
  if (same == offeredEntries_.end()) {
    OfferedEntry entry;
    entry.name = name;
    offeredEntries_.push_back(std::move(entry));
  }
  return kNdsOk;
}

// Checks that a macro or DIT content rule from an archive really defines what its line calls it,
// then files it under the entry offered last. The checks come first, so a bad text is reported
// even when there is no entry to file it under.
NdsStatus LdapDirectory::OfferServedLayout(NdsServedKind kind, const std::string& name,
                                           const std::string& text) {
  const bool macro = kind == NdsServedKind::kMacro;
  if (macro) {
    if (AsciiLower(MacroName(text)) != AsciiLower(name)) {
      return Failure(kBadServedText, "the served macro " + name + " defines another name");
    }
  } else {
    std::string why;
    if (!ParseDescription(text, SchemaKind::kContentRule, &why)) {
      return Failure(kBadServedText,
                     "the served DIT content rule " + name + " is no definition: " + why);
    }
    if (AsciiLower(std::string(DescriptionOid(text))) != AsciiLower(name)) {
      return Failure(kBadServedText,
                     "the served DIT content rule " + name + " has another OID in its text");
    }
  }
  // Values before any entry's line are built into the archive's server.
  if (offeredEntries_.empty()) return kNdsOk;
  OfferedEntry& entry = offeredEntries_[currentOffered_];
  std::vector<std::string>& values = macro ? entry.macros : entry.contentRules;
  // The same text offered again is dropped, so reading an archive twice does not double the
  // values. New ones go to the end, which keeps the archive's order; that matters for macros, as
  // one may build on an earlier one.
  if (std::find(values.begin(), values.end(), text) != values.end()) return kNdsOk;
  values.push_back(text);
  // Content rules are also kept by OID in texts, next to the entry's other definitions. Macros
  // have no OID of their own and stay in their list only.
  if (!macro) {
    entry.texts[std::string(kContentRuleValues) + " " + AsciiLower(name)] = text;
  }
  return kNdsOk;
}

// Makes the syntaxes the archive's server had and this one lacks, where
// every attribute type may use them: with the attribute types, before them.
NdsStatus LdapDirectory::DefineOfferedSyntaxes(const std::string& what) {
  // Works from the front of the queue and removes a syntax only after it has been placed. If one
  // fails, it is still at the front with the rest behind it, and those already made are not tried
  // again.
  while (!offeredSyntaxes_.empty()) {
    int entry = -1;
    const OfferedSyntax& syntax = offeredSyntaxes_.front();
    const NdsStatus status =
        PlaceValue(true, kSyntaxValues, syntax.text, {}, what, &entry, syntax.entry);
    if (status != kNdsOk) return status;
    const std::string oid(DescriptionOid(syntax.text));
    // The model is updated along with the server, so that later checks of attribute types find the
    // new syntax without another read.
    servedSyntaxes_.insert(AsciiLower(oid));
    config_.syntaxes.push_back({oid, {entry, syntax.text}});
    offeredSyntaxes_.erase(offeredSyntaxes_.begin());
  }
  return kNdsOk;
}

// Takes the text an archive's server served for one definition. Exactly one of attr and cls is
// given, and it is the archive's own line for the same definition. The text has to parse, yield
// the same name and agree with that line; only then is it remembered, and AttrHeld and ClassHeld
// use it later in place of a text of ours.
NdsStatus LdapDirectory::OfferServedText(const AttrDef* attr, const ClassDef* cls,
                                         const std::string& text) {
  const std::string& name = attr != nullptr ? attr->name : cls->name;
  const std::string what =
      (attr != nullptr ? "the served attribute type <" : "the served class <") + name + ">";
  std::string why;
  std::optional<SchemaDescription> d = ParseDescription(
      text, attr != nullptr ? SchemaKind::kAttributeType : SchemaKind::kObjectClass, &why);
  if (!d) return Failure(kBadServedText, what + " is no definition: " + why);
  if (OurName(*d) != name) {
    return Failure(kBadServedText, what + " is named <" + OurName(*d) + "> in its text");
  }
  // A class text refers to other definitions by LDAP name, while the line uses our names, so the
  // comparison translates through OfferedOurName. That finds the archive's own names only for
  // definitions offered earlier.
  const std::string differs =
      attr != nullptr ? ServedDisagreement(*d, *attr)
                      : ServedDisagreement(*d, *cls, [this](const std::string& ldap, bool classes) {
                          return OfferedOurName(ldap, classes);
                        });
  if (!differs.empty()) {
    return Failure(kBadServedText, what + " says other than the line above it in " + differs);
  }
  // Names are recorded only after all checks have passed, so a rejected text leaves none behind.
  // The OID and each LDAP name all lead to our name.
  auto& names = attr != nullptr ? offeredAttrNames_ : offeredClassNames_;
  names.emplace(AsciiLower(d->oid), name);
  for (const std::string& ldap : d->Values("NAME")) names.emplace(AsciiLower(ldap), name);
  offeredOrigins_ = offeredOrigins_ || d->Has("X-ORIGIN");
  // The description is moved away here. From this point the OID has to be read from taken, which
  // may hold a text adapted to this server's kind, and name stays valid because it refers to the
  // definition and not to the description.
  TargetText taken =
      TextForTarget(kind_, attr != nullptr ? DefinitionKind::kAttribute : DefinitionKind::kClass,
                    name, attr != nullptr ? attr->asn1 : cls->asn1, std::move(*d), text);
  std::string entry;
  if (!offeredEntries_.empty()) {
    OfferedEntry& held = offeredEntries_[currentOffered_];
    entry = held.name;
    held.texts[std::string(attr != nullptr ? kAttrValues : kClassValues) + " " +
               AsciiLower(taken.description.oid)] = taken.text;
    const std::uint32_t flags = attr != nullptr ? attr->flags : cls->flags;
    // One definition without the base flag is enough to mark the whole entry as holding
    // extensions, and nothing here unsets the mark.
    if ((flags & kNdsBaseFlag) == 0) held.extensions = true;
  }
  const bool base = ((attr != nullptr ? attr->flags : cls->flags) & kNdsBaseFlag) != 0;
  (attr != nullptr ? offeredAttrs_ : offeredClasses_)[name] = {std::move(taken.description),
                                                               std::move(taken.text), entry, base};
  return kNdsOk;
}

// Infers what kind of server the archive came from. Schema entries are a feature of OpenLDAP's
// config, so one offered entry settles it; failing that, any X-ORIGIN seen points to 389 Directory
// Server. With neither sign the archive counts as this server's own kind, and OtherKindsBase then
// answers false.
ServerKind LdapDirectory::OfferedKind() const {
  if (!offeredEntries_.empty()) return ServerKind::kOpenLdap;
  return offeredOrigins_ ? ServerKind::kDs389 : kind_;
}

// Each kind ships base classes of its own: of another kind's archive, the
// restore adds to a base class the tree has only what the archive extends.
bool LdapDirectory::OtherKindsBase(const std::string& className,
                                   const std::string& attrName) const {
  // Between servers of the same kind, base classes are treated like any other.
  if (OfferedKind() == kind_) return false;
  const auto cls = offeredClasses_.find(className);
  if (cls == offeredClasses_.end() || !cls->second.base) return false;
  // A base class this server lacks is left out whole, whatever the attribute. If the server has
  // the class, the attribute decides: one that is base in the archive is left out (true), while an
  // extension attribute gives false and so is still added to the class.
  if (!FindClass(className)) return true;
  const auto attr = offeredAttrs_.find(attrName);
  return attr != offeredAttrs_.end() && attr->second.base;
}

// Our name for an LDAP name or OID a served class names: the archive's, by
// the served texts offered so far; else this server's; else the short name
// of any LDAP name.
std::string LdapDirectory::OfferedOurName(const std::string& ldapName, bool classes) const {
  // The archive's names go first because the text being checked comes from the archive: this
  // server may give the same OID or LDAP name another name of ours.
  const auto& offered = classes ? offeredClassNames_ : offeredAttrNames_;
  if (const auto found = offered.find(AsciiLower(ldapName)); found != offered.end()) {
    return found->second;
  }
  const DefinitionKind kind = classes ? DefinitionKind::kClass : DefinitionKind::kAttribute;
  if (const std::optional<std::size_t> at = FindByLdap(kind, ldapName)) {
    return HeldOf(kind)[*at].ours;
  }
  return ShortName(ldapName);
}

// Before the first change: a server whose marks cannot tell what it ships
// from what was added is not changed either.
NdsStatus LdapDirectory::CheckReplicas() {
  // The refusal comes before the replicas are asked, since no state of theirs could make base and
  // extension distinguishable here.
  if (marksReplicated_) return RefuseReplicatedMarks();
  return replicas_->Check(*connection_);
}

NdsStatus LdapDirectory::RefuseReplicatedMarks() {
  return Failure(kPartialView,
                 connection_->url() +
                     ": the schema this server serves came to it by replication, and it then "
                     "marks every definition 'user defined', the ones it ships too, so they "
                     "cannot be told base or extension; archive, compare and restore on the "
                     "supplier the schema is changed on");
}

NdsStatus LdapDirectory::WaitForReplicas() { return replicas_->Wait(*connection_); }

// Reads the model, then turns each held definition into the form the sink takes. All conversions
// finish before the first call to the sink, so a sink sees either the complete schema or nothing.
NdsStatus LdapDirectory::LoadSchema(SchemaSink* sink) {
  const NdsStatus status = ReadModel();
  if (status != kNdsOk) return status;
  // Every definition is read before the sink gets any: one whose X-NDS-*
  // words do not parse fails the whole read, naming it.
  std::vector<AttrDef> attrs;
  attrs.reserve(attrs_.size());
  std::string why;
  for (const Held& held : attrs_) {
    // A type without SYNTAX takes its super type's, as the server does.
    const Held* typed = &held;
    // Climbs the SUP chain until a type has a SYNTAX, following the first super type. A type with
    // no SYNTAX whose super type has one is read with that one. The limit of 32 steps ends the
    // walk if the types name each other in a circle.
    for (int depth = 0; depth < 32 && !typed->served.Has("SYNTAX"); ++depth) {
      const std::vector<std::string>& sup = typed->served.Values("SUP");
      const std::optional<std::size_t> up =
          sup.empty() ? std::nullopt : FindByLdap(DefinitionKind::kAttribute, sup[0]);
      // A missing or unserved super type ends the climb; the syntax is then passed on as an empty
      // string and AttrFromDescription decides what to make of it.
      if (!up) break;
      typed = &attrs_[*up];
    }
    const std::vector<std::string>& syntax = typed->served.Values("SYNTAX");
    const std::vector<std::string>& equality = typed->served.Values("EQUALITY");
    std::optional<AttrDef> def =
        AttrFromDescription(held.served, syntax.empty() ? "" : syntax[0],
                            equality.empty() ? "" : equality[0], IsBase(held), &why);
    if (!def) {
      return Failure(kStoreUnreadable,
                     "cannot read the schema: attribute type <" + held.ours + ">: " + why);
    }
    attrs.push_back(std::move(*def));
  }
  // The served classes name their super classes and attributes in LDAP terms, and the sink expects
  // ours. The flag tells which of the two lists a name belongs to, as a class and an attribute
  // type may share one.
  const auto ourName = [this](const std::string& name, bool classes) {
    return OurNameOf(name, classes ? DefinitionKind::kClass : DefinitionKind::kAttribute);
  };
  std::vector<ClassDef> classes;
  classes.reserve(classes_.size());
  for (const Held& held : classes_) {
    std::optional<ClassDef> def = ClassFromDescription(held.served, IsBase(held), ourName, &why);
    if (!def) {
      return Failure(kStoreUnreadable,
                     "cannot read the schema: object class <" + held.ours + ">: " + why);
    }
    classes.push_back(std::move(*def));
  }
  // The counts can be given ahead because everything is already converted. Attributes go before
  // classes, so a sink knows an attribute by the time a class names it.
  sink->Counts(attrs.size(), classes.size());
  for (const AttrDef& def : attrs) sink->Attr(def);
  for (const ClassDef& def : classes) sink->Class(def);
  return kNdsOk;
}

// The one step that adds to the model: the definition has to be in the list before Index can read
// it at its position. Going through here keeps the lists and the maps in agreement.
NdsStatus LdapDirectory::Append(DefinitionKind kind, Held held) {
  std::vector<Held>& list = HeldOf(kind);
  list.push_back(std::move(held));
  Index(kind, list.size() - 1);
  return kNdsOk;
}

namespace {

// Collects a reason without queuing it for the operator, so a check can gather several. Only
// Failure, by way of FirstRefusal, makes one of them the error.
void Refuse(std::vector<NdsCulprit>* refusals, NdsStatus status, std::string reason) {
  refusals->push_back({status, "", std::move(reason)});
}

std::string AttrChangeName(const std::string& name) {
  return "cannot define attribute <" + name + ">";
}

std::string ClassChangeName(const std::string& name) {
  return "cannot define class <" + name + ">";
}

std::string OptionalChangeLine(const std::string& className, const std::string& attrName) {
  return "cannot add <" + attrName + "> to class <" + className + ">";
}

const char* KindName(ClassKind kind) {
  return kind == ClassKind::kAbstract    ? "ABSTRACT"
         : kind == ClassKind::kAuxiliary ? "AUXILIARY"
                                         : "STRUCTURAL";
}

// Whether slapd takes a class of this kind under a super class of that one:
// an abstract class only under abstract ones, and neither of the others
// under a class of the other.
bool KindsFit(ClassKind kind, ClassKind superKind) {
  // An abstract super class suits every kind, so an auxiliary class under top passes. Otherwise
  // both kinds must be equal: a structural class under an auxiliary one fails, and so does an
  // abstract class under a structural one.
  if (superKind == ClassKind::kAbstract) return true;
  return kind == superKind;
}

}  // namespace

// A change stops at its first refusal and reports that one alone, while the Check methods hand the
// whole list to their caller.
NdsStatus LdapDirectory::FirstRefusal(const std::vector<NdsCulprit>& refusals) {
  if (refusals.empty()) return kNdsOk;
  return Failure(refusals.front().status, refusals.front().reason);
}

// The text the archive's server served, when the archive holds it (written
// as it stands), else ours.
LdapDirectory::Held LdapDirectory::AttrHeld(const AttrDef& def, std::string* sourceEntry) const {
  // The archive's text is found by our name, as OfferServedText filed it. Without one, the
  // description is built from the definition and written out as text.
  const auto offered = offeredAttrs_.find(def.name);
  const Offered* served = offered != offeredAttrs_.end() ? &offered->second : nullptr;
  SchemaDescription d =
      served != nullptr ? served->description : AttrDescription(def, LdapName(def.name));
  const std::vector<std::string>& names = d.Values("NAME");
  Held held;
  held.configText = served != nullptr ? served->text : WriteDescription(d);
  held.ours = def.name;
  // names refers into d, so it has to be used before d is moved into held on the next line.
  held.ldapName = names.empty() ? d.oid : names[0];
  held.served = std::move(d);
  *sourceEntry = served != nullptr ? served->entry : "";
  return held;
}

void LdapDirectory::AttrRefusals(const Held& held, const std::string& sourceEntry,
                                 const std::string& what, std::vector<NdsCulprit>* refusals) const {
  // A match on either the name or the OID is enough to refuse. The method goes on after it, so the
  // list also gets whatever the check for the server's kind finds.
  if (FindByLdap(DefinitionKind::kAttribute, held.ldapName) ||
      FindByLdap(DefinitionKind::kAttribute, held.served.oid)) {
    Refuse(refusals, kDuplicateDefinition,
           what + ": the server has an attribute type named " + held.ldapName + " or of OID " +
               held.served.oid);
  }
  if (kind_ == ServerKind::kDs389) {
    SubschemaAttrRefusals(held, what, refusals);
  } else {
    ConfigAttrRefusals(held, sourceEntry, what, refusals);
  }
}

// Runs the same checks as DefineAttr, but only gathers the refusals and leaves server and model as
// they are.
void LdapDirectory::CheckDefineAttr(const AttrDef& def, std::vector<NdsCulprit>* refusals) const {
  std::string sourceEntry;
  AttrRefusals(AttrHeld(def, &sourceEntry), sourceEntry, AttrChangeName(def.name), refusals);
}

// The checks run again here even if CheckDefineAttr was called before, because earlier changes of
// the same run may have altered the model since. For servers other than 389 Directory Server,
// ConfigBeforeChange comes first, so the checks see the state it leaves.
NdsStatus LdapDirectory::DefineAttr(const AttrDef& def) {
  const std::string what = AttrChangeName(def.name);
  if (kind_ != ServerKind::kDs389) {
    if (const NdsStatus status = ConfigBeforeChange(what, true); status != kNdsOk) return status;
  }
  std::string sourceEntry;
  Held held = AttrHeld(def, &sourceEntry);
  std::vector<NdsCulprit> refusals;
  AttrRefusals(held, sourceEntry, what, &refusals);
  if (const NdsStatus status = FirstRefusal(refusals); status != kNdsOk) return status;
  if (kind_ == ServerKind::kDs389) return SubschemaDefineAttr(std::move(held), what);
  return ConfigPlaceAttr(std::move(held), sourceEntry, what);
}

// What the server checks of a new attribute type in its subschema entry and
// publishes enough to tell: its super type and syntax are ones it has; and a
// super type that was added over LDAP, not shipped, would let the server's
// next start fail.
void LdapDirectory::SubschemaAttrRefusals(const Held& held, const std::string& what,
                                          std::vector<NdsCulprit>* refusals) const {
  for (const std::string& super : held.served.Values("SUP")) {
    // One the archive makes later is added over LDAP too.
    const std::optional<std::size_t> at = FindByLdap(DefinitionKind::kAttribute, super);
    const auto offered = offeredAttrNames_.find(AsciiLower(super));
    // There are four cases. A super type neither served nor offered is missing. One not served but
    // offered will be added over LDAP, and one served but marked as user defined already was; both
    // give kWouldNotLoad. One served and shipped with the server passes.
    if (!at && offered == offeredAttrNames_.end()) {
      Refuse(refusals, kMissingAttribute, what + ": the server has no attribute type " + super);
    } else if (!at || Ds389UserDefined(attrs_[*at].served)) {
      Refuse(refusals, kWouldNotLoad,
             what + ": its super type <" + (at ? attrs_[*at].ours : offered->second) +
                 "> is added to the server, not shipped with it, and the server keeps such "
                 "types in an order of its own: at its next start it could read <" +
                 held.ours + "> first and not start (Cannot find parent attribute type)");
    }
  }
  const std::string syntax = SyntaxOf(held.served);
  // An empty set means the server published no syntaxes, so nothing can be concluded from a syntax
  // not being in it.
  if (!syntax.empty() && !servedSyntaxes_.empty() &&
      !servedSyntaxes_.contains(AsciiLower(syntax))) {
    Refuse(refusals, kStoreUnreadable, what + ": the server has no syntax " + syntax);
  }
}

// A type without SYNTAX takes its super type's, as the server does; the OID
// without its length.
std::string LdapDirectory::SyntaxOf(const SchemaDescription& type) const {
  const SchemaDescription* typed = &type;
  // The same climb as in LoadSchema, with the same limit against a circle of super types. It also
  // works for a type not yet on the server, as only its super types are looked up.
  for (int depth = 0; depth < 32 && !typed->Has("SYNTAX"); ++depth) {
    const std::vector<std::string>& sup = typed->Values("SUP");
    const std::optional<std::size_t> up =
        sup.empty() ? std::nullopt : FindByLdap(DefinitionKind::kAttribute, sup[0]);
    if (!up) break;
    typed = &attrs_[*up].served;
  }
  const std::vector<std::string>& syntax = typed->Values("SYNTAX");
  // A length limit is cut off so that the OID can be compared with the published ones:
  // 1.3.6.1.4.1.1466.115.121.1.15{64} becomes 1.3.6.1.4.1.1466.115.121.1.15. Without a brace, find
  // gives npos and the whole string stays.
  return syntax.empty() ? "" : syntax[0].substr(0, syntax[0].find('{'));
}

std::string LdapDirectory::MatchingRuleRefusal(const SchemaDescription& type) const {
  // An empty answer means no objection. It is also the answer when the server publishes no
  // matching rules, since there is then nothing to check against.
  if (!matchingRules_.published()) return {};
  // The lambda lets the rules ask for the syntax of another type by its LDAP name or OID,
  // inherited syntax included. It answers nullopt for a type the server lacks, which differs from
  // a known type with an empty syntax.
  return matchingRules_.Refusal(
      type, SyntaxOf(type), [this](const std::string& name) -> std::optional<std::string> {
        const std::optional<std::size_t> at = FindByLdap(DefinitionKind::kAttribute, name);
        if (!at) return std::nullopt;
        return SyntaxOf(attrs_[*at].served);
      });
}

// The class as the server would take it: every name it names one the
// server has (false, with the refusal, otherwise), and the archive's served
// text when it holds one.
bool LdapDirectory::ClassHeld(const ClassDef& def, const std::string& what, Held* held,
                              std::string* sourceEntry, std::vector<NdsCulprit>* refusals) const {
  ClassContext context;
  // The three lookups take our names and answer from the model, so they include definitions made
  // earlier in this run. A nullopt is how ClassDescription learns that a name is missing.
  context.classLdapName = [this](const std::string& name) -> std::optional<std::string> {
    const std::optional<std::size_t> at = FindClass(name);
    if (!at) return std::nullopt;
    return classes_[*at].ldapName;
  };
  context.attrLdapName = [this](const std::string& name) -> std::optional<std::string> {
    const std::optional<std::size_t> at = FindAttr(name);
    if (!at) return std::nullopt;
    return attrs_[*at].ldapName;
  };
  context.classKind = [this](const std::string& name) {
    const std::optional<std::size_t> at = FindClass(name);
    return at ? KindOf(classes_[*at].served) : ClassKind::kAbstract;
  };
  std::string missing;
  bool missingClass = false;
  // This runs even when the archive holds a served text, because it is what finds a class or
  // attribute the server lacks. Its result is then replaced by the archive's description, after
  // the missing names have been ruled out.
  std::optional<SchemaDescription> d =
      ClassDescription(def, LdapName(def.name), context, &missing, &missingClass);
  if (!d) {
    Refuse(
        refusals, missingClass ? kMissingClass : kMissingAttribute,
        what + ": the server has no " + (missingClass ? "class <" : "attribute <") + missing + ">");
    return false;
  }
  const auto offered = offeredClasses_.find(def.name);
  const bool served = offered != offeredClasses_.end();
  if (served) d = offered->second.description;
  // Read only now, since the assignment above may have replaced the description the names belong
  // to.
  const std::vector<std::string>& names = d->Values("NAME");
  held->configText = served ? offered->second.text : WriteDescription(*d);
  held->ours = def.name;
  held->ldapName = names.empty() ? d->oid : names[0];
  held->served = std::move(*d);
  *sourceEntry = served ? offered->second.entry : "";
  return true;
}

void LdapDirectory::ClassRefusals(const ClassDef& def, const Held& held,
                                  const std::string& sourceEntry, const std::string& what,
                                  std::vector<NdsCulprit>* refusals) const {
  if (FindByLdap(DefinitionKind::kClass, held.ldapName) ||
      FindByLdap(DefinitionKind::kClass, held.served.oid)) {
    Refuse(refusals, kDuplicateDefinition,
           what + ": the server has an object class named " + held.ldapName + " or of OID " +
               held.served.oid);
  }
  // For 389 Directory Server only the duplicate check applies; the super class kinds and the
  // placement in a config entry concern slapd.
  if (kind_ == ServerKind::kDs389) return;
  // slapd refuses this so (its own status, -661): "inappropriate SUPerior".
  const ClassKind kind = KindOf(held.served);
  for (const std::string& super : held.served.Values("SUP")) {
    const std::optional<std::size_t> at = FindByLdap(DefinitionKind::kClass, super);
    if (!at) continue;  // the load check names it
    const ClassKind superKind = KindOf(classes_[*at].served);
    if (!KindsFit(kind, superKind)) {
      Refuse(refusals, kStoreUnreadable,
             what + ": SUP " + super + ": the server's class is " + KindName(superKind) +
                 ", which a class of kind " + KindName(kind) + " cannot have as its super class");
    }
  }
  // The text is checked together with the entries that hold what the class names, because where
  // the class can go depends on them.
  PlacementRefusals(false, kClassValues, held.configText, NamedEntries(def), what, sourceEntry,
                    refusals);
}

void LdapDirectory::CheckDefineClass(const ClassDef& def, std::vector<NdsCulprit>* refusals) const {
  const std::string what = ClassChangeName(def.name);
  Held held;
  std::string sourceEntry;
  // If the class names something the server lacks, there is no complete description to check
  // further, so the missing name is the only refusal added.
  if (ClassHeld(def, what, &held, &sourceEntry, refusals)) {
    ClassRefusals(def, held, sourceEntry, what, refusals);
  }
}

NdsStatus LdapDirectory::DefineClass(const ClassDef& def) {
  const std::string what = ClassChangeName(def.name);
  if (kind_ != ServerKind::kDs389) {
    if (const NdsStatus status = ConfigBeforeChange(what, false); status != kNdsOk) return status;
  }
  Held held;
  std::string sourceEntry;
  std::vector<NdsCulprit> refusals;
  // held is filled in only when ClassHeld returns true. When it returns false it has added a
  // refusal, so FirstRefusal returns before the empty held could be written.
  if (ClassHeld(def, what, &held, &sourceEntry, &refusals)) {
    ClassRefusals(def, held, sourceEntry, what, &refusals);
  }
  if (const NdsStatus status = FirstRefusal(refusals); status != kNdsOk) return status;
  if (kind_ == ServerKind::kDs389) return SubschemaDefineClass(std::move(held), what);
  return ConfigPlaceClass(def, std::move(held), sourceEntry, what);
}

// Asks ahead of time whether an attribute could be added to a class. kNdsOk also covers the cases
// where there is nothing to do or where another step reports the problem.
NdsStatus LdapDirectory::CheckOptional(const std::string& className, const std::string& attrName) {
  const std::string what = OptionalChangeLine(className, attrName);
  const std::optional<std::size_t> clsAt = FindClass(className);
  if (!clsAt) return kNdsOk;  // the restore meets a missing class on its own
  const Held& cls = classes_[*clsAt];
  const std::optional<std::size_t> attrAt = FindAttr(attrName);
  if (attrAt) {
    const std::string& ldapName = attrs_[*attrAt].ldapName;
    // An attribute the class already requires needs no adding either, so MUST is searched as well
    // as MAY. A class may list the attribute by name or by OID, and both are compared without
    // regard to letter case.
    for (const char* list : {"MAY", "MUST"}) {
      for (const std::string& name : cls.served.Values(list)) {
        if (AsciiLower(name) == AsciiLower(ldapName) ||
            AsciiLower(name) == AsciiLower(attrs_[*attrAt].served.oid)) {
          return kNdsOk;  // already the class's: nothing to add
        }
      }
    }
  }
  // A subschema entry takes any class's value anew.
  if (kind_ == ServerKind::kDs389) return kNdsOk;
  // attrAt may be empty here, for an attribute the server does not have yet, which is why its name
  // is passed along as well.
  return ConfigCheckOptional(cls, attrAt, attrName, what);
}

void LdapDirectory::OptionalRefusals(const std::string& className, const std::string& attrName,
                                     const std::string& what,
                                     std::vector<NdsCulprit>* refusals) const {
  const std::optional<std::size_t> position = FindClass(className);
  const std::optional<std::size_t> attrAt = FindAttr(attrName);
  // If both are missing, the class is the one reported. The return is needed because the check
  // below reads both positions.
  if (!position || !attrAt) {
    Refuse(refusals, !position ? kNoSuchClass : kMissingAttribute,
           what + ": the server has no such " + (!position ? "class" : "attribute"));
    return;
  }
  // A subschema entry takes any class's value anew.
  if (kind_ != ServerKind::kDs389) {
    ConfigOptionalRefusals(classes_[*position], attrs_[*attrAt], what, refusals);
  }
}

void LdapDirectory::CheckAddOptional(const std::string& className, const std::string& attrName,
                                     std::vector<NdsCulprit>* refusals) const {
  OptionalRefusals(className, attrName, OptionalChangeLine(className, attrName), refusals);
}

NdsStatus LdapDirectory::AddOptional(const std::string& className, const std::string& attrName) {
  const std::string what = OptionalChangeLine(className, attrName);
  std::vector<NdsCulprit> refusals;
  OptionalRefusals(className, attrName, what, &refusals);
  if (const NdsStatus status = FirstRefusal(refusals); status != kNdsOk) return status;
  // Both lookups can be dereferenced without a test: OptionalRefusals refuses a missing class or
  // attribute, and FirstRefusal has then already returned. The class is taken by non-const
  // reference, unlike the attribute, because it is the one being changed.
  Held& cls = classes_[*FindClass(className)];
  const Held& attr = attrs_[*FindAttr(attrName)];
  if (kind_ == ServerKind::kDs389) return SubschemaAddOptional(cls, attr, what);
  return ConfigAddOptional(cls, attr, what);
}

NdsStatus LdapDirectory::CheckLoadOrder() {
  return kind_ == ServerKind::kDs389 ? SubschemaCheckLoadOrder() : ConfigCheckLoadOrder();
}

// Checks the load order of the model as it stands, including definitions appended in this run.
// Where there is a config view it is the input; for 389 Directory Server, where that view is
// empty, the attribute types are copied out in the order they are held.
NdsStatus LdapDirectory::CheckModelLoadOrder() {
  if (kind_ != ServerKind::kDs389) return CheckLoadOrderOf(config_);
  std::vector<SchemaDescription> types;
  types.reserve(attrs_.size());
  for (const Held& held : attrs_) types.push_back(held.served);
  return SubschemaLoadCheck(types);
}

// The copy takes the walk of the load order along: a restore walks once for
// its plan and its changes.
std::unique_ptr<Directory> LdapDirectory::DryRun() {
  // Has to come before the overlay is made from this object, or the overlay would start without
  // the walk and have to do it itself.
  Order();
  return std::make_unique<LdapOverlay>(*this);
}

std::unique_ptr<Directory> OpenLdapDirectory(const std::string& url, std::string* error) {
  LdapOptions options;
  std::unique_ptr<Directory> directory;
  // The result is null if either the options or the connection fail, with the reason in error. A
  // problem with the options gets the URL put in front of it, so the operator can tell which
  // server it concerns.
  if (LdapOptions::FromEnvironment(url, &options, error)) {
    directory = LdapDirectory::Open(options, error);
  } else {
    *error = url + ": " + *error;
  }
  return directory;
}

}  // namespace nds::ldap
