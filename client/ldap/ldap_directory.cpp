#include "client/ldap/ldap_directory.h"

#include <ldap.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "client/ldap/definitions.h"
#include "client/notices.h"
#include "client/ldap/identifiers.h"

namespace nds::ldap {
namespace {

constexpr char kSchemaConfig[] = "cn=schema,cn=config";
constexpr char kAttrValues[] = "olcAttributeTypes";
constexpr char kClassValues[] = "olcObjectClasses";

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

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
  const std::string scheme = desc->lud_scheme != nullptr ? Lower(desc->lud_scheme) : "";
  if (scheme != "ldapi") {
    const int port = desc->lud_port != 0 ? desc->lud_port : scheme == "ldaps" ? 636 : 389;
    if (name.empty()) name = "localhost";
    name += ":" + std::to_string(port);
  }
  ldap_free_urldesc(desc);
  return Cut(name, kNdsMaxServerLength);
}

// An entry's name and index from its DN: cn={3}cosine,cn=schema,cn=config.
bool EntryName(const std::string& dn, std::string* name, unsigned* index) {
  if (dn.rfind("cn=", 0) != 0) return false;
  const std::size_t comma = dn.find(',');
  const std::string rdn = dn.substr(3, comma == std::string::npos ? std::string::npos : comma - 3);
  const std::optional<unsigned> prefix = OrderingPrefix(rdn);
  if (!prefix) return false;
  *index = *prefix;
  *name = std::string(WithoutOrderingPrefix(rdn));
  return true;
}

}  // namespace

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
        if (!name.empty()) result.baseSchemas.push_back(Lower(name));
        name.clear();
        if (*c == '\0') break;
      } else {
        name.push_back(*c);
      }
    }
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
    : connection_(std::move(connection)), options_(std::move(options)) {}

std::unique_ptr<LdapDirectory> LdapDirectory::Open(const LdapOptions& options, std::string* error) {
  std::unique_ptr<Connection> connection = Connection::Open(options.connect, error);
  if (connection == nullptr) return nullptr;
  std::vector<LdapEntry> rootDse;
  int rc = connection->Search("", Connection::Scope::kBase, {"namingContexts", "subschemaSubentry"},
                              &rootDse);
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
  settings.countryId = options.countryId;
  settings.codePage = options.codePage;
  settings.login = Cut(identity, kNdsMaxDnLength);
  return directory;
}

// Every failure's reason is queued for the operator: the programs' own lines
// give only the call and its status, and print the reason after them.
NdsStatus LdapDirectory::Failure(NdsStatus status, std::string line) {
  error_ = std::move(line);
  AddNotice(error_);
  return status;
}

NdsStatus LdapDirectory::ServerFailure(int code, const std::string& what) {
  const std::string text = connection_->Describe(code);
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

NdsStatus LdapDirectory::ReadSettings(TreeSettings* settings) {
  *settings = settings_;
  return kNdsOk;
}

NdsStatus LdapDirectory::ReadRootRights(const std::string& /*identity*/, std::uint32_t* rights) {
  // Adds a value cn=schema,cn=config already holds: only the answer tells.
  const int rc = connection_->Modify(kSchemaConfig,
                                     {{LdapChange::Op::kAdd, "objectClass", {"olcSchemaConfig"}}});
  if (rc == LDAP_TYPE_OR_VALUE_EXISTS) {
    *rights = 0xFFFFFFFFu;
    return kNdsOk;
  }
  if (rc == LDAP_INSUFFICIENT_ACCESS || rc == LDAP_STRONG_AUTH_REQUIRED ||
      rc == LDAP_NO_SUCH_OBJECT || rc == LDAP_UNWILLING_TO_PERFORM) {
    *rights = 0;
    return kNdsOk;
  }
  return ServerFailure(rc, "cannot ask the server for the rights on [Root]");
}

bool LdapDirectory::IsBase(const Held& held) const {
  if (held.entry < 0) return true;
  const std::string name = Lower(entries_[static_cast<std::size_t>(held.entry)].name);
  return std::find(options_.baseSchemas.begin(), options_.baseSchemas.end(), name) !=
         options_.baseSchemas.end();
}

void LdapDirectory::Index(bool classes, std::size_t position) {
  const Held& held = (classes ? classes_ : attrs_)[position];
  auto& byLdap = classes ? classesByLdap_ : attrsByLdap_;
  byLdap.emplace(Lower(held.served.oid), position);
  for (const std::string& name : held.served.Values("NAME")) byLdap.emplace(Lower(name), position);
  (classes ? classesByOurs_ : attrsByOurs_).emplace(held.ours, position);
}

std::optional<std::size_t> LdapDirectory::FindByLdap(bool classes, const std::string& name) const {
  const auto& byLdap = classes ? classesByLdap_ : attrsByLdap_;
  const auto found = byLdap.find(Lower(name));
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

std::string LdapDirectory::OurNameOf(const std::string& ldapName, bool classes) const {
  const std::optional<std::size_t> position = FindByLdap(classes, ldapName);
  if (!position) return ldapName;
  return (classes ? classes_ : attrs_)[*position].ours;
}

NdsStatus LdapDirectory::ReadModel() {
  attrs_.clear();
  classes_.clear();
  entries_.clear();
  attrsByLdap_.clear();
  classesByLdap_.clear();
  attrsByOurs_.clear();
  classesByOurs_.clear();
  if (subschemaDn_.empty()) return Failure(kStoreUnreadable, "the server serves no schema");
  std::vector<LdapEntry> subschema;
  int rc = connection_->Search(subschemaDn_, Connection::Scope::kBase,
                               {"attributeTypes", "objectClasses"}, &subschema);
  if (rc != LDAP_SUCCESS) return ServerFailure(rc, "cannot read the schema");
  if (subschema.size() != 1) return Failure(kStoreUnreadable, "the server serves no schema");

  // Which entry of cn=config holds each definition, by lower-cased OID.
  std::unordered_map<std::string, std::pair<int, std::string>> placed;
  std::vector<LdapEntry> config;
  rc = connection_->Search(kSchemaConfig, Connection::Scope::kOne,
                           {"cn", kAttrValues, kClassValues}, &config);
  if (rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT) {
    return ServerFailure(rc, "cannot read the schema");
  }
  configReadable_ = rc == LDAP_SUCCESS && !config.empty();
  if (configReadable_) {
    for (const LdapEntry& e : config) {
      SchemaEntry entry;
      entry.dn = e.dn;
      if (!EntryName(e.dn, &entry.name, &entry.index)) continue;
      entries_.push_back(std::move(entry));
    }
    std::sort(entries_.begin(), entries_.end(),
              [](const SchemaEntry& a, const SchemaEntry& b) { return a.index < b.index; });
    for (const LdapEntry& e : config) {
      const auto at = std::find_if(entries_.begin(), entries_.end(),
                                   [&e](const SchemaEntry& entry) { return entry.dn == e.dn; });
      if (at == entries_.end()) continue;
      const int position = static_cast<int>(at - entries_.begin());
      for (const char* kind : {kAttrValues, kClassValues}) {
        for (const std::string& value : e.Values(kind)) {
          ++at->values;
          const std::string_view oid = DescriptionOid(value);
          if (oid.empty()) continue;
          placed[std::string(kind == kAttrValues ? "a:" : "c:") + Lower(std::string(oid))] = {
              position, std::string(WithoutOrderingPrefix(value))};
        }
      }
    }
  }

  for (const bool classes : {false, true}) {
    const char* kind = classes ? "objectClasses" : "attributeTypes";
    std::size_t number = 0;
    for (const std::string& value : subschema[0].Values(kind)) {
      ++number;
      std::string why;
      std::optional<SchemaDescription> d = ParseDescription(
          value, classes ? SchemaKind::kObjectClass : SchemaKind::kAttributeType, &why);
      if (!d) {
        return Failure(kStoreUnreadable, "cannot read the schema: " + std::string(kind) +
                                             " value " + std::to_string(number) + ": " + why);
      }
      Held held;
      held.ours = OurName(*d);
      const std::vector<std::string> names = d->Values("NAME");
      held.ldapName = names.empty() ? d->oid : names[0];
      const auto found = placed.find((classes ? "c:" : "a:") + Lower(d->oid));
      if (found != placed.end()) {
        held.entry = found->second.first;
        held.configText = found->second.second;
      }
      held.served = std::move(*d);
      std::vector<Held>& list = classes ? classes_ : attrs_;
      list.push_back(std::move(held));
      Index(classes, list.size() - 1);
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
      const std::vector<std::string> sup = typed->served.Values("SUP");
      const std::optional<std::size_t> up = sup.empty() ? std::nullopt : FindByLdap(false, sup[0]);
      if (!up) break;
      typed = &attrs_[*up];
    }
    const std::vector<std::string> syntax = typed->served.Values("SYNTAX");
    const std::vector<std::string> equality = typed->served.Values("EQUALITY");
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
    return OurNameOf(name, classes);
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

NdsStatus LdapDirectory::PlaceValue(bool attribute, const std::string& attr,
                                    const std::string& value, const std::string& what, int* entry) {
  if (!configReadable_) {
    return Failure(kNoAccess, what + ": " + connection_->url() + ": " + kSchemaConfig +
                                  " cannot be read by this identity");
  }
  if (attribute) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].name == kAttributesEntry) {
        const int rc = connection_->Modify(entries_[i].dn, {{LdapChange::Op::kAdd, attr, {value}}});
        if (rc != LDAP_SUCCESS) return ServerFailure(rc, what);
        ++entries_[i].values;
        *entry = static_cast<int>(i);
        return kNdsOk;
      }
    }
  }
  // The last entry, when it is one of ours with room: everything it may name loads before it.
  if (!entries_.empty()) {
    SchemaEntry& last = entries_.back();
    if (last.name.rfind(kOwnEntryPrefix, 0) == 0 && last.values < kMaxEntryValues) {
      const int rc = connection_->Modify(last.dn, {{LdapChange::Op::kAdd, attr, {value}}});
      if (rc != LDAP_SUCCESS) return ServerFailure(rc, what);
      ++last.values;
      *entry = static_cast<int>(entries_.size() - 1);
      return kNdsOk;
    }
  }
  // A new entry of ours, after every other.
  unsigned number = 1;
  for (const SchemaEntry& e : entries_) {
    if (e.name.rfind(kOwnEntryPrefix, 0) != 0) continue;
    unsigned n = 0;
    const char* digits = e.name.c_str() + std::char_traits<char>::length(kOwnEntryPrefix);
    const auto [end, ec] = std::from_chars(digits, e.name.c_str() + e.name.size(), n);
    if (ec == std::errc() && n >= number) number = n + 1;
  }
  const std::string name = kOwnEntryPrefix + std::to_string(number);
  const int rc = connection_->Add("cn=" + name + "," + kSchemaConfig,
                                  {{LdapChange::Op::kAdd, "objectClass", {"olcSchemaConfig"}},
                                   {LdapChange::Op::kAdd, "cn", {name}},
                                   {LdapChange::Op::kAdd, attr, {value}}});
  if (rc != LDAP_SUCCESS) return ServerFailure(rc, what);
  SchemaEntry added;
  added.index = entries_.empty() ? 0 : entries_.back().index + 1;
  added.name = name;
  added.dn = "cn={" + std::to_string(added.index) + "}" + name + "," + kSchemaConfig;
  added.values = 1;
  entries_.push_back(std::move(added));
  *entry = static_cast<int>(entries_.size() - 1);
  return kNdsOk;
}

NdsStatus LdapDirectory::Append(bool classes, Held held) {
  std::vector<Held>& list = classes ? classes_ : attrs_;
  list.push_back(std::move(held));
  Index(classes, list.size() - 1);
  return kNdsOk;
}

NdsStatus LdapDirectory::DefineAttr(const AttrDef& def) {
  const std::string what = "cannot define attribute <" + def.name + ">";
  const std::string ldapName = LdapName(def.name);
  SchemaDescription d = AttrDescription(def, ldapName);
  if (FindByLdap(false, ldapName) || FindByLdap(false, d.oid)) {
    return Failure(kDuplicateDefinition, what + ": the server has an attribute type named " +
                                             ldapName + " or of OID " + d.oid);
  }
  Held held;
  held.configText = WriteDescription(d);
  const NdsStatus status = PlaceValue(true, kAttrValues, held.configText, what, &held.entry);
  if (status != kNdsOk) return status;
  held.ours = def.name;
  held.ldapName = ldapName;
  held.served = std::move(d);
  return Append(false, std::move(held));
}

NdsStatus LdapDirectory::DefineClass(const ClassDef& def) {
  const std::string what = "cannot define class <" + def.name + ">";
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
  if (FindByLdap(true, ldapName) || FindByLdap(true, d->oid)) {
    return Failure(kDuplicateDefinition, what + ": the server has an object class named " +
                                             ldapName + " or of OID " + d->oid);
  }
  Held held;
  held.configText = WriteDescription(*d);
  const NdsStatus status = PlaceValue(false, kClassValues, held.configText, what, &held.entry);
  if (status != kNdsOk) return status;
  held.ours = def.name;
  held.ldapName = ldapName;
  held.served = std::move(*d);
  return Append(true, std::move(held));
}

NdsStatus LdapDirectory::AddOptional(std::size_t position, const std::string& className,
                                     const std::string& attrName) {
  const std::string what = "cannot add <" + attrName + "> to class <" + className + ">";
  if (position >= classes_.size() || classes_[position].ours != className) {
    return Failure(kNoSuchClass, what + ": no such class at its place in the tree's order");
  }
  const std::optional<std::size_t> attrAt = FindAttr(attrName);
  if (!attrAt) return Failure(kMissingAttribute, what + ": the server has no such attribute");
  Held& cls = classes_[position];
  const Held& attr = attrs_[*attrAt];
  if (!configReadable_) {
    return Failure(kNoAccess, what + ": " + connection_->url() + ": " + kSchemaConfig +
                                  " cannot be read by this identity");
  }
  if (cls.entry < 0) {
    return Failure(kNotPlaceable, what + ": the class is built into the server");
  }
  if (attr.entry > cls.entry) {
    std::string line =
        what + ": the attribute's schema entry loads after the class's, so the " +
        "server could not start again; stop the server, run scripts/ldap-server.sh " +
        "prepare on its configuration folder (it adds cn={0}nds-attributes), start " +
        "it and define the attribute there";
    return Failure(kNotPlaceable, std::move(line));
  }
  SchemaEntry& entry = entries_[static_cast<std::size_t>(cls.entry)];
  // Where the entry holds the class now; the class as read at load must still be there.
  std::vector<LdapEntry> now;
  int rc = connection_->Search(entry.dn, Connection::Scope::kBase, {kClassValues}, &now);
  if (rc != LDAP_SUCCESS) return ServerFailure(rc, what);
  std::optional<unsigned> index;
  std::string current;
  for (const std::string& value :
       now.empty() ? std::vector<std::string>() : now[0].Values(kClassValues)) {
    if (Lower(std::string(DescriptionOid(value))) == Lower(cls.served.oid)) {
      index = OrderingPrefix(value);
      current = std::string(WithoutOrderingPrefix(value));
      break;
    }
  }
  const std::string stale =
      what + ": the server's schema was changed by another program since it was read";
  if (!index || current != cls.configText) return Failure(kStoreUnreadable, stale);
  std::string why;
  std::optional<SchemaDescription> onDisk =
      ParseDescription(cls.configText, SchemaKind::kObjectClass, &why);
  if (!onDisk) return Failure(kStoreUnreadable, what + ": " + why);
  const SchemaDescription changed = WithOptional(*onDisk, attr.ldapName);
  const std::string newText = WriteDescription(changed);
  rc = connection_->Modify(
      entry.dn,
      {{LdapChange::Op::kDelete, kClassValues, {cls.configText}},
       {LdapChange::Op::kAdd, kClassValues, {"{" + std::to_string(*index) + "}" + newText}}});
  if (rc == LDAP_NO_SUCH_ATTRIBUTE) return Failure(kStoreUnreadable, stale);
  if (rc != LDAP_SUCCESS) {
    // A failed schema change may still be live: believe only what the entry holds.
    const NdsStatus status = ServerFailure(rc, what);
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
  cls.configText = newText;
  cls.served = WithOptional(std::move(cls.served), attr.ldapName);
  return kNdsOk;
}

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
