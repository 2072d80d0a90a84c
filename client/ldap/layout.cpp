// The layout of the archive's server rebuilt: each schema entry of its that
// holds extensions, under its name. An entry the server lacks is appended
// after every other, its OID macros first, in the archive's order; one it
// has by name must hold nothing the archive's entry does not, so that a
// second restore adds nothing and a later archive adds to it. Everything is
// judged at the first change, before anything is written: a conflict
// changes nothing.
#include <ldap.h>

#include <algorithm>

#include "client/ldap/ldap_directory.h"
#include "client/notices.h"

namespace nds::ldap {

// An RDN value as a DN holds it: the characters a DN gives meaning escaped.
std::string DnValue(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    const bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' ||
                         c == ';' || c == '=' || (i == 0 && (c == '#' || c == ' ')) ||
                         (i + 1 == value.size() && c == ' ');
    if (special) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

namespace {

// Text with each run of blanks as one blank, in lower case: how two values
// of a macro are told apart.
std::string Collapsed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\t';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blank ? ' ' : c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return AsciiLower(out);
}

// Whether two texts of one kind (a value attribute of cn=config) say the
// same, field by field where libldap reads them.
bool SameValue(const std::string& kind, const std::string& a, const std::string& b) {
  std::optional<SchemaKind> schemaKind;
  if (kind == kAttrValues) schemaKind = SchemaKind::kAttributeType;
  if (kind == kClassValues) schemaKind = SchemaKind::kObjectClass;
  if (kind == kContentRuleValues) schemaKind = SchemaKind::kContentRule;
  if (schemaKind) {
    std::string why;
    const std::optional<SchemaDescription> first = ParseDescription(a, *schemaKind, &why);
    const std::optional<SchemaDescription> second = ParseDescription(b, *schemaKind, &why);
    if (first && second) return *first == *second;
  }
  return Collapsed(a) == Collapsed(b);
}

// The word of a kind of value in a line.
std::string KindWord(const std::string& kind) {
  if (kind == kAttrValues) return "attribute type";
  if (kind == kClassValues) return "object class";
  if (kind == kContentRuleValues) return "DIT content rule";
  return "syntax";
}

// Whether an entry is one of the prepared first entries for attribute
// types, whose values placement chooses, not the layout.
bool IsAttributeEntryName(const std::string& name) {
  const std::string prefix = std::string(kAttributesEntry) + "-";
  return name == kAttributesEntry || name.rfind(prefix, 0) == 0;
}

}  // namespace

std::optional<int> LdapDirectory::LayoutEntry(const std::string& sourceEntry) const {
  if (sourceEntry.empty()) return std::nullopt;
  const auto found = layoutEntries_.find(AsciiLower(sourceEntry));
  if (found == layoutEntries_.end()) return std::nullopt;
  return found->second;
}

bool LdapDirectory::LoadsBefore(int target, const std::vector<int>& named) const {
  const unsigned targetIndex = config_.entries[static_cast<std::size_t>(target)].index;
  return std::all_of(named.begin(), named.end(), [&](int e) {
    return e < 0 || e == target || config_.entries[static_cast<std::size_t>(e)].index < targetIndex;
  });
}

// What the server's entry at position entry holds that the archive's entry
// of its name does not hold alike; empty when nothing.
std::string LdapDirectory::LayoutConflict(const OfferedEntry& offered, int entry) const {
  const SchemaEntry& held = config_.entries[static_cast<std::size_t>(entry)];
  for (const std::string& macro : held.macros) {
    const std::string name = MacroName(macro);
    const auto same = std::find_if(
        offered.macros.begin(), offered.macros.end(),
        [&](const std::string& m) { return AsciiLower(MacroName(m)) == AsciiLower(name); });
    if (same == offered.macros.end()) return "its macro " + name + " is not the archive's";
    if (Collapsed(*same) != Collapsed(macro)) {
      return "its macro " + name + " is " + macro + ", the archive's " + *same;
    }
  }
  const auto compare = [&](const std::string& kind, const std::string& oid,
                           const std::string& text) -> std::string {
    const auto found = offered.texts.find(kind + " " + AsciiLower(oid));
    if (found == offered.texts.end())
      return "its " + KindWord(kind) + " " + oid + " is not the archive's";
    if (!SameValue(kind, found->second, text)) {
      return "its " + KindWord(kind) + " " + oid + " differs from the archive's";
    }
    return {};
  };
  std::string conflict;
  for (const auto& [oid, placed] : config_.syntaxes) {
    if (placed.entry == entry && conflict.empty())
      conflict = compare(kSyntaxValues, oid, placed.configText);
  }
  for (const DefinitionKind kind : {DefinitionKind::kAttribute, DefinitionKind::kClass}) {
    for (const Held& h : HeldOf(kind)) {
      if (h.entry != entry || !conflict.empty()) continue;
      conflict = compare(kind == DefinitionKind::kClass ? kClassValues : kAttrValues, h.served.oid,
                         h.servedText.empty() ? WriteDescription(h.served) : h.servedText);
    }
  }
  for (const ContentRule& rule : contentRules_) {
    if (rule.entry == entry && conflict.empty()) {
      conflict = compare(kContentRuleValues, rule.oid, rule.servedText);
    }
  }
  return conflict;
}

// Whether the archive's entry holds a value the server lacks.
bool LdapDirectory::LayoutEntryNeeded(const OfferedEntry& offered) const {
  std::unordered_map<std::string, bool> macros;  // lower-cased names the server defines
  for (const SchemaEntry& e : config_.entries) {
    for (const std::string& m : e.macros) macros[AsciiLower(MacroName(m))] = true;
  }
  for (const std::string& m : offered.macros) {
    if (!macros.contains(AsciiLower(MacroName(m)))) return true;
  }
  for (const auto& [key, text] : offered.texts) {
    const std::size_t blank = key.find(' ');
    const std::string kind = key.substr(0, blank);
    const std::string oid = key.substr(blank + 1);
    if (kind == kAttrValues && !FindByLdap(DefinitionKind::kAttribute, oid)) return true;
    if (kind == kClassValues && !FindByLdap(DefinitionKind::kClass, oid)) return true;
    if (kind == kSyntaxValues && !servedSyntaxes_.contains(oid)) return true;
    if (kind == kContentRuleValues &&
        std::none_of(contentRules_.begin(), contentRules_.end(),
                     [&](const ContentRule& r) { return AsciiLower(r.oid) == oid; })) {
      return true;
    }
  }
  return false;
}

NdsStatus LdapDirectory::AddLayoutEntry(const OfferedEntry& offered, const std::string& what,
                                        int* entry) {
  const NdsStatus status = AddNamedEntry(offered.name, offered.macros, what);
  if (status != kNdsOk) return status;
  *entry = static_cast<int>(config_.entries.size() - 1);
  LoadedMacros(*entry);
  return kNdsOk;
}

NdsStatus LdapDirectory::AddNamedEntry(const std::string& name,
                                       const std::vector<std::string>& macros,
                                       const std::string& what) {
  std::vector<LdapChange> values = {{LdapChange::Op::kAdd, "objectClass", {"olcSchemaConfig"}},
                                    {LdapChange::Op::kAdd, "cn", {name}}};
  if (!macros.empty()) values.push_back({LdapChange::Op::kAdd, "olcObjectIdentifier", macros});
  const int rc = connection_->Add("cn=" + DnValue(name) + "," + kSchemaConfig, values);
  if (rc != LDAP_SUCCESS) return ServerFailure(rc, what);
  const NdsStatus status = RefreshEntries(what, {}, name);
  if (status != kNdsOk) return status;
  config_.entries.back().macros = macros;
  return kNdsOk;
}

// The macros of a new entry, which load before its other values.
void LdapDirectory::LoadedMacros(int entry) {
  LoadOrder& order = Order();
  const std::size_t at = static_cast<std::size_t>(entry) + 1;
  if (config_.loadValues.size() <= at) config_.loadValues.resize(at + 1);
  ConfigEntryValues& e = config_.loadValues[at];
  e.dn = config_.entries[static_cast<std::size_t>(entry)].dn;
  for (const std::string& macro : config_.entries[static_cast<std::size_t>(entry)].macros) {
    order.Add(macro, {entry, kMacro, e.macros.size()});
    e.macros.push_back(macro);
  }
}

// Every archive's entry that holds extensions is judged before the first
// change: one the server holds by name with other values, or holds twice, or
// a macro the server defines otherwise, refuses the run; then each the
// server lacks and needs is made, in the archive's order.
NdsStatus LdapDirectory::EnsureLayout(const std::string& what) {
  if (layoutReady_ || offeredEntries_.empty()) return kNdsOk;
  if (!ViewComplete()) return kNdsOk;  // the change itself is refused
  std::unordered_map<std::string, std::string> serverMacros, archiveMacros;
  for (const SchemaEntry& e : config_.entries) {
    for (const std::string& m : e.macros) AddMacro(m, &serverMacros);
  }
  std::vector<const OfferedEntry*> missing;
  std::unordered_map<std::string, int> found;
  for (const OfferedEntry& offered : offeredEntries_) {
    for (const std::string& m : offered.macros) {
      if (!AddMacro(m, &archiveMacros)) continue;
      const std::string name = AsciiLower(MacroName(m));
      const auto held = serverMacros.find(name);
      if (held != serverMacros.end() && held->second != archiveMacros[name]) {
        return Failure(kDuplicateDefinition, what + ": the archive's schema entry " + offered.name +
                                                 " defines the macro " + MacroName(m) + " as " +
                                                 archiveMacros[name] +
                                                 ", which the server defines as " + held->second +
                                                 "; nothing was changed");
      }
    }
    if (!offered.extensions || IsAttributeEntryName(offered.name)) continue;
    std::vector<int> named;
    for (std::size_t i = 0; i < config_.entries.size(); ++i) {
      if (AsciiLower(config_.entries[i].name) == AsciiLower(offered.name)) {
        named.push_back(static_cast<int>(i));
      }
    }
    if (named.size() > 1) {
      return Failure(kDuplicateDefinition, what + ": the server has " +
                                               std::to_string(named.size()) +
                                               " schema entries named " + offered.name +
                                               ", the archive one; nothing was changed");
    }
    if (named.empty()) {
      missing.push_back(&offered);
      continue;
    }
    const std::string conflict = LayoutConflict(offered, named[0]);
    if (!conflict.empty()) {
      return Failure(kDuplicateDefinition,
                     what + ": the server's schema entry " +
                         config_.entries[static_cast<std::size_t>(named[0])].dn +
                         " holds other than the archive's schema entry " + offered.name + ": " +
                         conflict + "; nothing was changed");
    }
    found[AsciiLower(offered.name)] = named[0];
  }
  for (const OfferedEntry* offered : missing) {
    if (!LayoutEntryNeeded(*offered)) continue;
    int entry = -1;
    const NdsStatus status = AddLayoutEntry(*offered, what, &entry);
    if (status != kNdsOk) return status;
    found[AsciiLower(offered->name)] = entry;
  }
  layoutEntries_ = std::move(found);
  // The DIT content rules of those entries that the server lacks.
  for (const OfferedEntry& offered : offeredEntries_) {
    if (!LayoutEntry(offered.name)) continue;
    for (const std::string& rule : offered.contentRules) {
      const std::string oid = AsciiLower(std::string(DescriptionOid(rule)));
      if (std::any_of(contentRules_.begin(), contentRules_.end(),
                      [&](const ContentRule& r) { return AsciiLower(r.oid) == oid; })) {
        continue;
      }
      pendingRules_.push_back(rule);
      ruleEntries_[oid] = offered.name;
    }
  }
  layoutReady_ = true;
  return WriteReadyRules(what);
}

// Makes each pending DIT content rule whose class, auxiliary classes and
// attributes the server now holds, in its entry, where they load before it.
NdsStatus LdapDirectory::WriteReadyRules(const std::string& what) {
  for (std::size_t i = 0; i < pendingRules_.size();) {
    const std::string text = pendingRules_[i];
    std::string why;
    const std::optional<SchemaDescription> rule =
        ParseDescription(text, SchemaKind::kContentRule, &why);
    std::vector<int> named;
    bool ready = rule.has_value();
    const auto name = [&](DefinitionKind kind, const std::string& ldap) {
      const std::optional<std::size_t> at = FindByLdap(kind, ldap);
      if (!at) ready = false;
      if (at) named.push_back(HeldOf(kind)[*at].entry);
    };
    if (rule) {
      name(DefinitionKind::kClass, rule->oid);
      for (const std::string& aux : rule->Values("AUX")) name(DefinitionKind::kClass, aux);
      for (const char* list : {"MUST", "MAY", "NOT"}) {
        for (const std::string& attr : rule->Values(list)) name(DefinitionKind::kAttribute, attr);
      }
    }
    if (!ready) {
      ++i;
      continue;
    }
    const std::string oid = AsciiLower(rule->oid);
    const std::string sourceEntry = ruleEntries_[oid];
    pendingRules_.erase(pendingRules_.begin() + static_cast<long>(i));
    const std::optional<int> target = LayoutEntry(sourceEntry);
    if (!target) continue;
    const std::string ruleWhat = what + ": its DIT content rule " + rule->oid;
    std::vector<int> relied = named;
    relied.push_back(*target);
    NdsStatus status = RefreshEntries(ruleWhat, relied);
    if (status != kNdsOk) return status;
    if (!LoadsBefore(*target, named)) {
      AddNotice("the DIT content rule " + rule->oid + " of schema entry " + sourceEntry +
                " is not made: it names what loads after " +
                config_.entries[static_cast<std::size_t>(*target)].dn);
      continue;
    }
    status = AddToEntry(*target, kContentRuleValues, text, ruleWhat);
    if (status != kNdsOk) return status;
    contentRules_.push_back({.oid = rule->oid, .servedText = text, .entry = *target});
  }
  return kNdsOk;
}

}  // namespace nds::ldap
