#include "client/ldap/load_order.h"

#include <algorithm>

#include "client/ldap/config_view.h"
#include "client/ldap/schema_text.h"

namespace nds::ldap {
namespace {

// What one value names, each with the kind it must be: (keyword, name, kind).
struct Reference {
  std::string keyword;  // "SYNTAX", "SUP", "MUST", "MAY", or "" for a macro of its OID
  std::string name;
  LoadKind kind;
};

bool IsNumeric(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The macro an OID as written uses ("MyOID:3" and "MyOID" use MyOID); empty
// for a numeric one.
std::string MacroOf(const std::string& oid) {
  if (IsNumeric(oid)) return "";
  return oid.substr(0, oid.find(':'));
}

// A macro's text: its name, then its OID or another macro's.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
    const std::size_t end = text.find_first_of(" \t", at);
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// An attribute type's or a class's description, read once for all that asks
// of it; nothing for the other kinds, and for a text that is none.
std::optional<SchemaDescription> Described(const std::string& text, LoadKind kind) {
  if (kind != kType && kind != kClass) return std::nullopt;
  std::string error;
  return ParseDescription(
      text, kind == kType ? SchemaKind::kAttributeType : SchemaKind::kObjectClass, &error);
}

// What a value names; d is its description as Described reads it.
std::vector<Reference> ReferencesOf(const std::string& text, LoadKind kind,
                                    const std::optional<SchemaDescription>& d) {
  std::vector<Reference> refs;
  if (kind == kMacro) {
    const std::vector<std::string> words = Words(text);
    if (words.size() >= 2 && !MacroOf(words[1]).empty()) {
      refs.push_back({"", MacroOf(words[1]), kMacro});
    }
    return refs;
  }
  const std::string oid(DescriptionOid(text));
  if (const std::string macro = MacroOf(oid); !macro.empty()) refs.push_back({"", macro, kMacro});
  if (!d) return refs;
  if (kind == kType) {
    for (const std::string& syntax : d->Values("SYNTAX")) {
      refs.push_back({"SYNTAX", syntax.substr(0, syntax.find('{')), kSyntax});
    }
    for (const std::string& sup : d->Values("SUP")) refs.push_back({"SUP", sup, kType});
    return refs;
  }
  for (const std::string& sup : d->Values("SUP")) refs.push_back({"SUP", sup, kClass});
  for (const char* list : {"MUST", "MAY"}) {
    for (const std::string& name : d->Values(list)) refs.push_back({list, name, kType});
  }
  return refs;
}

// A value's label for a line: its kind and first name, or its OID.
std::string Label(const std::string& text, LoadKind kind) {
  if (kind == kSyntax) return "syntax " + std::string(DescriptionOid(text));
  std::string error;
  const std::optional<SchemaDescription> d = ParseDescription(
      text, kind == kType ? SchemaKind::kAttributeType : SchemaKind::kObjectClass, &error);
  const std::vector<std::string> names = d ? d->Values("NAME") : std::vector<std::string>();
  return std::string(kind == kType ? "attribute type " : "object class ") +
         (names.empty() ? std::string(DescriptionOid(text)) : names[0]);
}

}  // namespace

std::string LoadFault::Line() const {
  return dn + ": the " + value + " names " + missing +
         ", which does not load before it; the server would not start again";
}

LoadOrder::LoadOrder(const std::vector<ConfigEntryValues>& entries,
                     const std::vector<std::string>& builtInSyntaxes) {
  for (const std::string& oid : builtInSyntaxes) {
    defined_[kSyntax].emplace(AsciiLower(oid), LoadPlace{-2, kSyntax, 0});
  }
  // Where each entry loads: in the walk's order.
  std::vector<long> loadIndex(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) loadIndex[i] = static_cast<long>(i);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ConfigEntryValues& e = entries[i];
    const long entry = static_cast<long>(i) - 1;
    const std::pair<LoadKind, const std::vector<std::string>*> kinds[] = {
        {kMacro, &e.macros}, {kSyntax, &e.syntaxes}, {kType, &e.types}, {kClass, &e.classes}};
    for (const auto& [kind, values] : kinds) {
      for (std::size_t n = 0; n < values->size(); ++n) {
        const LoadPlace place{entry, kind, n};
        const std::string& text = (*values)[n];
        const std::optional<SchemaDescription> d = Described(text, kind);
        for (Unloaded& one : MissingNames(text, d, place, loadIndex)) {
          faults_.push_back({e.dn, kind == kMacro ? "macro " + text : Label(text, kind),
                             std::move(one.missing), std::move(one.name), one.kind});
        }
        AddDescribed(text, d, place);
      }
    }
  }
}

bool LoadOrder::Before(const LoadPlace& a, const LoadPlace& b,
                       const std::vector<long>& loadIndex) const {
  // -2: built into the server, before everything; -1: cn=schema,cn=config.
  // An entry past the list is one the server appends, after the last {n} it
  // holds: entries that others added meanwhile leave gaps in loadIndex.
  const long last = loadIndex.empty() ? -1 : *std::max_element(loadIndex.begin(), loadIndex.end());
  const auto at = [&](long entry) -> long {
    if (entry < 0) return entry;
    const auto listed = static_cast<std::size_t>(entry);
    return listed < loadIndex.size() ? loadIndex[listed]
                                     : last + 1 + static_cast<long>(listed - loadIndex.size());
  };
  if (at(a.entry) != at(b.entry)) return at(a.entry) < at(b.entry);
  if (a.kind != b.kind) return a.kind < b.kind;
  return a.number < b.number;
}

std::optional<LoadPlace> LoadOrder::Find(const std::string& name, LoadKind kind) const {
  const auto& defined = defined_[kind];
  if (const auto found = defined.find(AsciiLower(name)); found != defined.end()) {
    return found->second;
  }
  if (kind == kMacro || IsNumeric(name)) return std::nullopt;
  const std::optional<std::string> oid = ResolveOid(name, macros_);
  if (!oid) return std::nullopt;
  if (const auto found = defined.find(AsciiLower(*oid)); found != defined.end()) {
    return found->second;
  }
  return std::nullopt;
}

std::vector<LoadOrder::Unloaded> LoadOrder::MissingNames(const std::string& text,
                                                         const std::optional<SchemaDescription>& d,
                                                         const LoadPlace& place,
                                                         const std::vector<long>& loadIndex) const {
  std::vector<Unloaded> missing;
  for (const Reference& ref : ReferencesOf(text, place.kind, d)) {
    const std::optional<LoadPlace> at = Find(ref.name, ref.kind);
    if (at && Before(*at, place, loadIndex)) continue;
    missing.push_back({ref.keyword.empty() ? "the macro " + ref.name : ref.keyword + " " + ref.name,
                       ref.name, ref.kind});
  }
  return missing;
}

std::vector<std::string> LoadOrder::Missing(const std::string& text, const LoadPlace& place,
                                            const std::vector<long>& loadIndex) const {
  std::vector<std::string> missing;
  for (Unloaded& one : MissingNames(text, Described(text, place.kind), place, loadIndex)) {
    missing.push_back(std::move(one.missing));
  }
  return missing;
}

void LoadOrder::Add(const std::string& text, const LoadPlace& place) {
  AddDescribed(text, Described(text, place.kind), place);
}

void LoadOrder::AddDescribed(const std::string& text, const std::optional<SchemaDescription>& d,
                             const LoadPlace& place) {
  if (place.kind == kMacro) {
    const std::vector<std::string> words = Words(text);
    if (!words.empty() && AddMacro(text, &macros_)) {
      defined_[kMacro].insert_or_assign(AsciiLower(words[0]), place);
    }
    return;
  }
  auto& defined = defined_[place.kind];
  const std::string oid(DescriptionOid(text));
  const std::optional<std::string> numeric = ResolveOid(oid, macros_);
  defined.emplace(AsciiLower(numeric.value_or(oid)), place);
  if (!d) return;
  for (const std::string& name : d->Values("NAME")) defined.emplace(AsciiLower(name), place);
}

std::vector<LoadFault> CheckLoadOrderOffline(const std::vector<ConfigEntryValues>& entries) {
  // The walk with nothing built in: each name not defined before its value;
  // a fault only where a value defines that name at all.
  const LoadOrder order(entries, {});
  std::vector<LoadFault> faults;
  for (const LoadFault& fault : order.faults()) {
    if (order.Defines(fault.name, fault.namedKind)) faults.push_back(fault);
  }
  return faults;
}

}  // namespace nds::ldap
