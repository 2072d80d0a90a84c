#include "client/ldap/ldap_directory.h"

#include <ldap.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "client/codepage.h"
#include "client/ldap/definitions.h"
#include "client/ldap/ds389_schema.h"
#include "client/ldap/identifiers.h"
#include "client/ldap/ldap_overlay.h"
#include "client/ldap/replicas.h"
#include "client/ldap/served_check.h"
#include "client/notices.h"
#include "client/utf8.h"
#include "common/hex.h"
#include "host/process.h"

namespace nds::ldap {
namespace {

std::string Cut(std::string text, std::size_t size) {
  if (text.size() > size) text.resize(size);
  return text;
}

bool ParseNumber(const char* text, std::uint16_t* value) {
  const char* end = text + std::char_traits<char>::length(text);
  std::uint16_t parsed = 0;
  const auto [at, ec] = std::from_chars(text, end, parsed);
  if (ec != std::errc() || at != end || at == text) return false;
  *value = parsed;
  return true;
}

// The server's name: the URL's host and port (or socket path).
std::string ServerName(const std::string& url) {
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

// A name for a new schema entry of ours that no other run can give.
std::string NewEntryName() {
  unsigned char bytes[8];
  host::RandomBytes(bytes, sizeof bytes);
  std::string name = kOwnEntryPrefix;
  hex::AppendEncoded(bytes, &name);
  return name;
}

bool LdapOptions::FromEnvironment(const std::string& url, LdapOptions* options,
                                  std::string* error) {
  LdapOptions result;
  result.connect.url = url;
  if (const char* dn = std::getenv("NDS_BIND_DN")) result.connect.bindDn = dn;
  if (const char* file = std::getenv("NDS_BIND_PASSWORD_FILE")) result.connect.passwordFile = file;
  if (const char* tls = std::getenv("NDS_LDAP_STARTTLS")) {
    const std::string value = tls;
    if (value != "" && value != "0" && value != "1") {
      *error = "NDS_LDAP_STARTTLS must be 1 or 0, not \"" + value + "\"";
      return false;
    }
    result.connect.startTls = value == "1";
  }
  if (const char* base = std::getenv("NDS_LDAP_BASE_SCHEMA")) {
    result.baseSchemas.clear();
    std::string name;
    for (const char* c = base;; ++c) {
      if (*c == ',' || *c == ' ' || *c == '\0') {
        if (!name.empty()) result.baseSchemas.push_back(AsciiLower(name));
        name.clear();
        if (*c == '\0') break;
      } else {
        name.push_back(*c);
      }
    }
  }
  // The replicas a restore waits for, and who it asks them as: a consumer's
  // identities are its own, so NDS_LDAP_REPLICA_BIND_DN with
  // NDS_LDAP_REPLICA_PASSWORD_FILE (read by the rules of NDS_BIND_PASSWORD_FILE)
  // where either is set, else the restore's own bind.
  if (const char* replicas = std::getenv("NDS_LDAP_REPLICAS")) {
    result.replicas = BlankSeparated(replicas);
  }
  if (const char* dn = std::getenv("NDS_LDAP_REPLICA_BIND_DN")) result.replicaIdentity.bindDn = dn;
  if (const char* file = std::getenv("NDS_LDAP_REPLICA_PASSWORD_FILE")) {
    result.replicaIdentity.passwordFile = file;
  }
  const struct {
    const char* variable;
    std::uint16_t* value;
  } numbers[] = {{"NDS_COUNTRY", &result.countryId}, {"NDS_CODEPAGE", &result.codePage}};
  for (const auto& number : numbers) {
    const char* text = std::getenv(number.variable);
    if (text != nullptr && *text != '\0' && !ParseNumber(text, number.value)) {
      *error =
          std::string(number.variable) + " must be a number from 0 to 65535, not \"" + text + "\"";
      return false;
    }
  }
  *options = std::move(result);
  return true;
}

LdapDirectory::LdapDirectory(std::unique_ptr<Connection> connection, LdapOptions options)
    : connection_(std::move(connection)),
      options_(std::move(options)),
      replicas_(std::make_shared<ReplicaWait>(options_.replicas, options_.connect,
                                              options_.replicaIdentity)) {}

std::unique_ptr<LdapDirectory> LdapDirectory::Open(const LdapOptions& options, std::string* error) {
  std::unique_ptr<Connection> connection = Connection::Open(options.connect, error);
  if (connection == nullptr) return nullptr;
  std::vector<LdapEntry> rootDse;
  std::vector<std::string> asked = {"namingContexts", "subschemaSubentry"};
  asked.insert(asked.end(), ServerKindAttributes().begin(), ServerKindAttributes().end());
  int rc = connection->Search("", Connection::Scope::kBase, asked, &rootDse);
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
  if (identity.rfind("dn:", 0) == 0) identity.erase(0, 3);
  std::unique_ptr<LdapDirectory> directory(new LdapDirectory(std::move(connection), options));
  TreeSettings& settings = directory->settings_;
  settings.server = ServerName(options.connect.url);
  const std::vector<std::string> contexts = rootDse[0].Values("namingContexts");
  settings.tree = contexts.empty() ? "" : Cut(contexts[0], kNdsMaxTreeLength);
  const std::vector<std::string> subschema = rootDse[0].Values("subschemaSubentry");
  settings.directoryServer = !subschema.empty();
  directory->subschemaDn_ = subschema.empty() ? "" : subschema[0];
  directory->kind_ = ServerKindOf(rootDse[0]);
  settings.countryId = options.countryId;
  settings.codePage = options.codePage;
  settings.login = Cut(identity, kNdsMaxDnLength);
  return directory;
}

// Every failure's reason is queued for the operator: the programs' own lines
// give only the call and its status, and print the reason after them.
NdsStatus LdapDirectory::Failure(NdsStatus status, std::string line) {
  error_ = std::move(line);
  AddReason(error_);
  return status;
}

NdsStatus LdapDirectory::ServerFailure(int code, const std::string& what,
                                       const std::string& after) {
  const std::string text = connection_->Describe(code) + after;
  NdsStatus status = kStoreUnreadable;
  if (code == LDAP_INSUFFICIENT_ACCESS || code == LDAP_STRONG_AUTH_REQUIRED) {
    status = kNoAccess;
  } else if (code == LDAP_TYPE_OR_VALUE_EXISTS ||
             (code == LDAP_OTHER && text.find("uplicate") != std::string::npos)) {
    status = kDuplicateDefinition;
  } else if (code == LDAP_OTHER && text.find("ObjectClass not found") != std::string::npos) {
    status = kMissingClass;
  } else if (code == LDAP_OTHER && text.find("AttributeType not found") != std::string::npos) {
    status = kMissingAttribute;
  }
  return Failure(status, what + ": " + text);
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

NdsStatus LdapDirectory::ReadRootRights(std::uint32_t* rights) {
  if (kind_ == ServerKind::kDs389) {
    return Failure(kKindNotWritable, connection_->url() + ": the server is a " +
                                         ServerKindName(kind_) +
                                         ", and restores into this kind of server are not built "
                                         "yet, so nothing is changed");
  }
  // Adds a value cn=schema,cn=config already holds: only the answer tells.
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

// The server answers for the bound identity only; its name matches as DNs
// do, A to Z in any letter case.
NdsStatus LdapDirectory::ReadRootRightsOf(const std::string& identity, std::uint32_t* rights) {
  const std::string bound = settings_.login.empty() ? kPublicIdentity : settings_.login;
  if (AsciiLower(identity) == AsciiLower(bound)) return ReadRootRights(rights);
  return Failure(kNoSuchObject, "cannot ask the server for the rights of <" + identity +
                                    "> on [Root]: it tells those of the bound identity " + bound +
                                    " only");
}

bool LdapDirectory::IsBase(const Held& held) const {
  if (kind_ == ServerKind::kDs389) return !Ds389UserDefined(held.served);
  if (held.entry < 0) return true;
  const std::string name = AsciiLower(config_.entries[static_cast<std::size_t>(held.entry)].name);
  return std::find(options_.baseSchemas.begin(), options_.baseSchemas.end(), name) !=
         options_.baseSchemas.end();
}

std::vector<LdapDirectory::Held>& LdapDirectory::HeldOf(DefinitionKind kind) {
  return kind == DefinitionKind::kClass ? classes_ : attrs_;
}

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

std::optional<std::size_t> LdapDirectory::FindByLdap(DefinitionKind kind,
                                                     const std::string& name) const {
  const auto& byLdap = kind == DefinitionKind::kClass ? classesByLdap_ : attrsByLdap_;
  const auto found = byLdap.find(AsciiLower(name));
  if (found == byLdap.end()) return std::nullopt;
  return found->second;
}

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

std::string LdapDirectory::OurNameOf(const std::string& ldapName, DefinitionKind kind) const {
  const std::optional<std::size_t> position = FindByLdap(kind, ldapName);
  if (!position) return ldapName;
  return HeldOf(kind)[*position].ours;
}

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
  unplaced_ = 0;
}

// The subschema entry: every definition the server serves, in its order.
NdsStatus LdapDirectory::ReadSubschema(LdapEntry* subschema) {
  if (subschemaDn_.empty()) return Failure(kStoreUnreadable, "the server serves no schema");
  std::vector<LdapEntry> found;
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
  held->ldapName = names.empty() ? d->oid : names[0];
  const Placement* placement = config_.Find(kind, d->oid);
  *placed = placement != nullptr;
  if (*placed) {
    held->entry = placement->entry;
    held->configText = placement->configText;
  }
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
  std::unordered_map<std::string, std::size_t> folded;  // our names as the tree matches them
  std::size_t number = 0;
  for (const std::string& value : subschema.Values(values)) {
    Held held;
    bool placed = false;
    const NdsStatus status = ReadHeld(kind, value, ++number, &held, &placed);
    if (status != kNdsOk) return status;
    if (!placed && kind_ == ServerKind::kOpenLdap) ++unplaced_;
    if (CountChars(held.ours) > kNdsMaxNameLength) {
      return Failure(kStoreUnreadable, "cannot read the schema: the " + values + " " +
                                           held.ldapName + " would be named <" + held.ours +
                                           "> in an archive, which is longer than " +
                                           std::to_string(kNdsMaxNameLength) + " characters");
    }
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
  if (!ViewComplete()) AddNotice(UnplacedLine());
  if (const std::optional<std::string> warning = MultiProviderWarning(*connection_)) {
    AddNotice(*warning);
  }
}

NdsStatus LdapDirectory::ReadModel() {
  ClearModel();
  LdapEntry subschema;
  NdsStatus status = ReadSubschema(&subschema);
  if (status != kNdsOk) return status;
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
  loadOrder_ = LoadOrder(config_.loadValues, BuiltInSyntaxes(config_));
  for (const DefinitionKind kind : {DefinitionKind::kAttribute, DefinitionKind::kClass}) {
    if ((status = ReadDefinitions(kind, subschema)) != kNdsOk) return status;
  }
  for (const Held& held : attrs_) matchingRules_.NoteUsedBy(held.served);
  for (const std::string& value : subschema.Values("dITContentRules")) {
    ContentRule rule{.oid = std::string(DescriptionOid(value)), .servedText = value};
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

NdsStatus LdapDirectory::ServedTexts(std::vector<NdsServedText>* texts) {
  ServedTextsOf(-1, texts);
  for (std::size_t i = 0; i < config_.entries.size(); ++i) {
    ServedTextsOf(static_cast<int>(i), texts);
  }
  return kNdsOk;
}

NdsStatus LdapDirectory::OfferServedSyntax(const std::string& oid, const std::string& text) {
  if (AsciiLower(std::string(DescriptionOid(text))) != AsciiLower(oid)) {
    return Failure(kBadServedText, "the served syntax " + oid + " has another OID in its text");
  }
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
  currentOffered_ = static_cast<std::size_t>(same - offeredEntries_.begin());
  if (same == offeredEntries_.end()) {
    OfferedEntry entry;
    entry.name = name;
    offeredEntries_.push_back(std::move(entry));
  }
  return kNdsOk;
}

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
  if (std::find(values.begin(), values.end(), text) != values.end()) return kNdsOk;
  values.push_back(text);
  if (!macro) {
    entry.texts[std::string(kContentRuleValues) + " " + AsciiLower(name)] = text;
  }
  return kNdsOk;
}

// Makes the syntaxes the archive's server had and this one lacks, where
// every attribute type may use them: with the attribute types, before them.
NdsStatus LdapDirectory::DefineOfferedSyntaxes(const std::string& what) {
  while (!offeredSyntaxes_.empty()) {
    int entry = -1;
    const OfferedSyntax& syntax = offeredSyntaxes_.front();
    const NdsStatus status =
        PlaceValue(true, kSyntaxValues, syntax.text, {}, what, &entry, syntax.entry);
    if (status != kNdsOk) return status;
    const std::string oid(DescriptionOid(syntax.text));
    servedSyntaxes_.insert(AsciiLower(oid));
    config_.syntaxes.push_back({oid, {entry, syntax.text}});
    offeredSyntaxes_.erase(offeredSyntaxes_.begin());
  }
  return kNdsOk;
}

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
  const std::string differs =
      attr != nullptr ? ServedDisagreement(*d, *attr)
                      : ServedDisagreement(*d, *cls, [this](const std::string& ldap, bool classes) {
                          return OfferedOurName(ldap, classes);
                        });
  if (!differs.empty()) {
    return Failure(kBadServedText, what + " says other than the line above it in " + differs);
  }
  auto& names = attr != nullptr ? offeredAttrNames_ : offeredClassNames_;
  names.emplace(AsciiLower(d->oid), name);
  for (const std::string& ldap : d->Values("NAME")) names.emplace(AsciiLower(ldap), name);
  std::string entry;
  if (!offeredEntries_.empty()) {
    OfferedEntry& held = offeredEntries_[currentOffered_];
    entry = held.name;
    held.texts[std::string(attr != nullptr ? kAttrValues : kClassValues) + " " +
               AsciiLower(d->oid)] = text;
    const std::uint32_t flags = attr != nullptr ? attr->flags : cls->flags;
    if ((flags & kNdsBaseFlag) == 0) held.extensions = true;
  }
  (attr != nullptr ? offeredAttrs_ : offeredClasses_)[name] = {std::move(*d), text, entry};
  return kNdsOk;
}

// Our name for an LDAP name or OID a served class names: the archive's, by
// the served texts offered so far; else this server's; else the short name
// of any LDAP name.
std::string LdapDirectory::OfferedOurName(const std::string& ldapName, bool classes) const {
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

NdsStatus LdapDirectory::CheckReplicas() { return replicas_->Check(*connection_); }

NdsStatus LdapDirectory::WaitForReplicas() { return replicas_->Wait(*connection_); }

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
  if (unplaced_ == 0) return kNdsOk;
  return Failure(kPartialView, connection_->url() +
                                   ": a partial view of the schema cannot tell base from "
                                   "extension; " +
                                   MissingAccess());
}

NdsStatus LdapDirectory::RefuseIncompleteView(const std::string& what) {
  return Failure(kNoAccess,
                 what + ": no change is made on a partial view of the schema: " + UnplacedLine());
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
    for (int depth = 0; depth < 32 && !typed->served.Has("SYNTAX"); ++depth) {
      const std::vector<std::string>& sup = typed->served.Values("SUP");
      const std::optional<std::size_t> up =
          sup.empty() ? std::nullopt : FindByLdap(DefinitionKind::kAttribute, sup[0]);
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
  sink->Counts(attrs.size(), classes.size());
  for (const AttrDef& def : attrs) sink->Attr(def);
  for (const ClassDef& def : classes) sink->Class(def);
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

NdsStatus LdapDirectory::PlaceByRules(bool attribute, const std::string& attr,
                                      const std::string& value, const std::vector<int>& named,
                                      const std::string& what, int* entry) {
  std::optional<int> target = attribute ? AttributeEntryWithRoom(named) : std::nullopt;
  if (attribute && !target && EntryNamed(kAttributesEntry)) {
    return Failure(kNotPlaceable,
                   what +
                       ": every entry of cn=schema,cn=config that loads first for attribute "
                       "types (cn={0}" +
                       kAttributesEntry +
                       " and those after it) holds its most; stop the server, run "
                       "scripts/ldap-server.sh prepare with NDS_LDAP_ATTRIBUTE_ENTRIES set "
                       "higher, start it and run again");
  }
  if (!target) target = OwnEntryWithRoom();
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
  return loadOrder_.Missing(value, place, LoadIndex());
}

// The load check of a value about to join entry (kAfterEveryEntry: a new
// one): the configuration as it would be after the change must load.
NdsStatus LdapDirectory::CheckLoads(int entry, const std::string& attr, const std::string& value,
                                    const std::string& what, std::optional<std::size_t> number) {
  const std::vector<std::string> missing = MissingAt(entry, attr, value, number);
  if (missing.empty()) return kNdsOk;
  std::string names;
  for (const std::string& one : missing) names += (names.empty() ? "" : ", ") + one;
  const std::string where = entry >= 0 ? config_.entries[static_cast<std::size_t>(entry)].dn
                                       : std::string("a new entry of ours");
  return Failure(kWouldNotLoad, what + ": it names " + names +
                                    ", which would not load before it in " + where +
                                    "; the server would not start again");
}

// A value the configuration now holds at the end of entry's values of its kind.
void LdapDirectory::Loaded(int entry, const std::string& attr, const std::string& value) {
  const std::size_t at = static_cast<std::size_t>(entry) + 1;
  if (config_.loadValues.size() <= at) config_.loadValues.resize(at + 1);
  ConfigEntryValues& e = config_.loadValues[at];
  e.dn = config_.entries[static_cast<std::size_t>(entry)].dn;
  std::vector<std::string>& values = ValuesOf(e, KindOfValues(attr));
  loadOrder_.Add(value, {entry, KindOfValues(attr), values.size()});
  values.push_back(value);
}

// After real changes, what the server holds now.
NdsStatus LdapDirectory::CheckLoadOrder() {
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

NdsStatus LdapDirectory::Append(DefinitionKind kind, Held held) {
  std::vector<Held>& list = HeldOf(kind);
  list.push_back(std::move(held));
  Index(kind, list.size() - 1);
  return kNdsOk;
}

NdsStatus LdapDirectory::DefineAttr(const AttrDef& def) {
  const std::string what = "cannot define attribute <" + def.name + ">";
  if (const NdsStatus status = EnsureLayout(what); status != kNdsOk) return status;
  if (const NdsStatus status = DefineOfferedSyntaxes(what); status != kNdsOk) return status;
  const auto offered = offeredAttrs_.find(def.name);
  const bool served = offered != offeredAttrs_.end();
  SchemaDescription d =
      served ? offered->second.description : AttrDescription(def, LdapName(def.name));
  const std::vector<std::string>& names = d.Values("NAME");
  const std::string ldapName = names.empty() ? d.oid : names[0];
  if (FindByLdap(DefinitionKind::kAttribute, ldapName) ||
      FindByLdap(DefinitionKind::kAttribute, d.oid)) {
    return Failure(kDuplicateDefinition, what + ": the server has an attribute type named " +
                                             ldapName + " or of OID " + d.oid);
  }
  // The server refuses this so (its own status, -661), after any change before it.
  if (const std::string refusal = MatchingRuleRefusal(d); !refusal.empty()) {
    return Failure(kStoreUnreadable, what + ": " + refusal);
  }
  Held held;
  held.configText = served ? offered->second.text : WriteDescription(d);
  // Into the attribute entries, after what it names there; after the entry
  // of what it names elsewhere.
  // One that a class loaded before its entry gains as optional loads first.
  const std::vector<int> named = TypeNamedEntries(d);
  std::string sourceEntry = served ? offered->second.entry : "";
  if (!sourceEntry.empty() && earlyAttrs_.contains(def.name)) {
    if (LayoutEntry(sourceEntry)) {
      AddNotice("attribute type <" + def.name + "> goes where attribute types load first, not " +
                "into its schema entry " + sourceEntry +
                ": a class that loads before that entry gains it as an optional attribute");
    }
    sourceEntry.clear();
  }
  NdsStatus status = PlaceValue(!AfterAttributeEntries(named), kAttrValues, held.configText, named,
                                what, &held.entry, sourceEntry);
  if (status != kNdsOk) return status;
  held.ours = def.name;
  held.ldapName = ldapName;
  held.served = std::move(d);
  status = Append(DefinitionKind::kAttribute, std::move(held));
  return status == kNdsOk ? WriteReadyRules(what) : status;
}

// A type without SYNTAX takes its super type's, as the server does; the OID
// without its length.
std::string LdapDirectory::SyntaxOf(const SchemaDescription& type) const {
  const SchemaDescription* typed = &type;
  for (int depth = 0; depth < 32 && !typed->Has("SYNTAX"); ++depth) {
    const std::vector<std::string>& sup = typed->Values("SUP");
    const std::optional<std::size_t> up =
        sup.empty() ? std::nullopt : FindByLdap(DefinitionKind::kAttribute, sup[0]);
    if (!up) break;
    typed = &attrs_[*up].served;
  }
  const std::vector<std::string>& syntax = typed->Values("SYNTAX");
  return syntax.empty() ? "" : syntax[0].substr(0, syntax[0].find('{'));
}

std::string LdapDirectory::MatchingRuleRefusal(const SchemaDescription& type) const {
  if (!matchingRules_.published()) return {};
  return matchingRules_.Refusal(
      type, SyntaxOf(type), [this](const std::string& name) -> std::optional<std::string> {
        const std::optional<std::size_t> at = FindByLdap(DefinitionKind::kAttribute, name);
        if (!at) return std::nullopt;
        return SyntaxOf(attrs_[*at].served);
      });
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

NdsStatus LdapDirectory::DefineClass(const ClassDef& def) {
  const std::string what = "cannot define class <" + def.name + ">";
  if (const NdsStatus status = EnsureLayout(what); status != kNdsOk) return status;
  const std::string ldapName = LdapName(def.name);
  ClassContext context;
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
  std::optional<SchemaDescription> d =
      ClassDescription(def, ldapName, context, &missing, &missingClass);
  if (!d) {
    return Failure(
        missingClass ? kMissingClass : kMissingAttribute,
        what + ": the server has no " + (missingClass ? "class <" : "attribute <") + missing + ">");
  }
  // The text the archive's server served, when the archive holds it: written as it stands.
  const auto offered = offeredClasses_.find(def.name);
  const bool served = offered != offeredClasses_.end();
  if (served) d = offered->second.description;
  const std::vector<std::string>& names = d->Values("NAME");
  const std::string name = names.empty() ? d->oid : names[0];
  if (FindByLdap(DefinitionKind::kClass, name) || FindByLdap(DefinitionKind::kClass, d->oid)) {
    return Failure(kDuplicateDefinition, what + ": the server has an object class named " + name +
                                             " or of OID " + d->oid);
  }
  Held held;
  held.configText = served ? offered->second.text : WriteDescription(*d);
  NdsStatus status = PlaceValue(false, kClassValues, held.configText, NamedEntries(def), what,
                                &held.entry, served ? offered->second.entry : "");
  if (status != kNdsOk) return status;
  held.ours = def.name;
  held.ldapName = name;
  held.served = std::move(*d);
  status = Append(DefinitionKind::kClass, std::move(held));
  return status == kNdsOk ? WriteReadyRules(what) : status;
}

// Whether cls may name an attribute of entry attrEntry (-1 built in; kNotYetDefined:
// where a new attribute would go) so that the server still starts; movable:
// whether prepare would move the attribute into the first entries.
NdsStatus LdapDirectory::CheckOptionalPlace(const Held& cls, int attrEntry, bool movable,
                                            const std::string& what) {
  if (cls.entry < 0) {
    return Failure(kNotPlaceable, what + ": the class is built into the server");
  }
  if (attrEntry == kNotYetDefined) {
    const std::optional<int> first = EntryNamed(kAttributesEntry);
    attrEntry = first ? *first : kAfterEveryEntry;
  }
  if (attrEntry == -1) return kNdsOk;  // built in: loads before every entry
  const SchemaEntry& classEntry = config_.entries[static_cast<std::size_t>(cls.entry)];
  if (attrEntry != kAfterEveryEntry &&
      config_.entries[static_cast<std::size_t>(attrEntry)].index <= classEntry.index) {
    return kNdsOk;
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
  return Failure(kNotPlaceable, std::move(line));
}

NdsStatus LdapDirectory::CheckOptional(const std::string& className, const std::string& attrName) {
  const std::string what = "cannot add <" + attrName + "> to class <" + className + ">";
  const std::optional<std::size_t> clsAt = FindClass(className);
  if (!clsAt) return kNdsOk;  // the restore meets a missing class on its own
  const Held& cls = classes_[*clsAt];
  const std::optional<std::size_t> attrAt = FindAttr(attrName);
  if (attrAt) {
    const std::string& ldapName = attrs_[*attrAt].ldapName;
    for (const char* list : {"MAY", "MUST"}) {
      for (const std::string& name : cls.served.Values(list)) {
        if (AsciiLower(name) == AsciiLower(ldapName) ||
            AsciiLower(name) == AsciiLower(attrs_[*attrAt].served.oid)) {
          return kNdsOk;  // already the class's: nothing to add
        }
      }
    }
  }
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

NdsStatus LdapDirectory::AddOptional(const std::string& className, const std::string& attrName) {
  const std::string what = "cannot add <" + attrName + "> to class <" + className + ">";
  const std::optional<std::size_t> position = FindClass(className);
  if (!position) return Failure(kNoSuchClass, what + ": the server has no such class");
  const std::optional<std::size_t> attrAt = FindAttr(attrName);
  if (!attrAt) return Failure(kMissingAttribute, what + ": the server has no such attribute");
  Held& cls = classes_[*position];
  const Held& attr = attrs_[*attrAt];
  if (!ViewComplete()) return RefuseIncompleteView(what);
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

std::unique_ptr<Directory> LdapDirectory::DryRun() { return std::make_unique<LdapOverlay>(*this); }

std::unique_ptr<Directory> OpenLdapDirectory(const std::string& url, std::string* error) {
  LdapOptions options;
  std::unique_ptr<Directory> directory;
  if (LdapOptions::FromEnvironment(url, &options, error)) {
    directory = LdapDirectory::Open(options, error);
  } else {
    *error = url + ": " + *error;
  }
  return directory;
}

}  // namespace nds::ldap
