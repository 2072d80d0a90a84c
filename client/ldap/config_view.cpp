/*
 * Reads a directory server's schema configuration over LDAP and builds a view of which entry holds
 * which definition, keyed by numeric OID. ReadConfigView fetches the root and its child entries,
 * orders the children by their {n}, then walks root first and children after, adding each one's
 * macros before resolving its definitions. That order matters, because OIDs may be written through
 * macros and the macro map is shared and grows along the walk. ReadSchemaEntries is the lighter
 * path that only lists entries, and the small parsers for names, macros and filters serve both.
 */
#include "client/ldap/config_view.h"

#include <ldap.h>

#include <algorithm>

#include "client/ldap/schema_text.h"
#include "common/ascii.h"

namespace nds::ldap {
namespace {

constexpr char kMacroValues[] = "olcObjectIdentifier";

bool IsNumericOid(const std::string& text) {
  // The empty test has to come first, since front() and back() are undefined on an empty string.
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// Failures that end the run rather than leave the view unreadable.
bool ConnectionLost(int rc) {
  return rc == LDAP_SERVER_DOWN || rc == LDAP_CONNECT_ERROR || rc == LDAP_TIMEOUT;
}

// Records every definition of one entry's values under entry.
void PlaceValues(const LdapEntry& e, int entry,
                 const std::unordered_map<std::string, std::string>& macros, ConfigView* view,
                 std::size_t* values) {
  // A later definition of the same OID replaces an earlier one in these maps, so the last entry
  // walked wins.
  for (const DefinitionKind kind : {DefinitionKind::kAttribute, DefinitionKind::kClass}) {
    auto& placed = kind == DefinitionKind::kAttribute ? view->attrs : view->classes;
    for (const std::string& value :
         e.Values(kind == DefinitionKind::kAttribute ? kAttrValues : kClassValues)) {
      // Counted before the OID is resolved, so the total includes values that end up unplaced.
      ++*values;
      const std::optional<std::string> oid = ResolveOid(std::string(DescriptionOid(value)), macros);
      if (!oid) continue;  // unplaced: the view will be found incomplete
      placed[AsciiLower(*oid)] = {entry, std::string(WithoutOrderingPrefix(value))};
    }
  }
  for (const std::string& value : e.Values(kContentRuleValues)) {
    ++*values;
    const std::optional<std::string> oid = ResolveOid(std::string(DescriptionOid(value)), macros);
    if (oid)
      view->contentRules[AsciiLower(*oid)] = {entry, std::string(WithoutOrderingPrefix(value))};
  }
  // The LDAP syntaxes an entry defines, which its attribute types may use.
  for (const std::string& value : e.Values(kSyntaxValues)) {
    ++*values;
    const std::optional<std::string> oid = ResolveOid(std::string(DescriptionOid(value)), macros);
    // Syntaxes of the root, passed as entry -1, are counted but not listed. The list keeps
    // duplicates, unlike the maps above.
    if (oid && entry >= 0) {
      view->syntaxes.push_back({*oid, {entry, std::string(WithoutOrderingPrefix(value))}});
    }
  }
}

// Values in the order of their {n}, without it.
std::vector<std::string> InLoadOrder(const std::vector<std::string>& values) {
  std::vector<std::pair<unsigned, std::string>> keyed;
  for (const std::string& value : values) {
    // Values without a prefix get the largest key and so sort last, in the order received. Keys
    // compare as numbers: "{10}a", "{2}b", "c" gives b, a, c.
    keyed.emplace_back(OrderingPrefix(value).value_or(~0u), WithoutOrderingPrefix(value));
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> ordered;
  for (auto& [n, value] : keyed) ordered.push_back(std::move(value));
  return ordered;
}

}  // namespace

// Each list is ordered by its own {n}, independently of the others, and macro names stay
// unresolved in the text.
ConfigEntryValues LoadValuesOf(const LdapEntry& e) {
  return {.dn = e.dn,
          .macros = InLoadOrder(e.Values(kMacroValues)),
          .syntaxes = InLoadOrder(e.Values(kSyntaxValues)),
          .types = InLoadOrder(e.Values(kAttrValues)),
          .classes = InLoadOrder(e.Values(kClassValues))};
}

namespace {

// A filter value with the bytes a filter gives meaning escaped.
std::string FilterValue(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '*':
        out += "\\2a";
        break;
      case '(':
        out += "\\28";
        break;
      case ')':
        out += "\\29";
        break;
      case '\\':
        out += "\\5c";
        break;
      // libldap takes filters as C strings, so a raw zero byte would cut the filter short.
      case '\0':
        out += "\\00";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// The entries of these names: a cn value is "{n}name".
std::string EntriesFilter(const std::vector<std::string>& names) {
  // With no names the filter matches every entry; an "or" of nothing would match none.
  if (names.empty()) return "(objectClass=*)";
  std::string filter = "(|";
  // The "*}" stands for the ordering prefix: core and cosine give "(|(cn=*}core)(cn=*}cosine))".
  // The wildcard stays outside FilterValue, which would escape it.
  for (const std::string& name : names) filter += "(cn=*}" + FilterValue(name) + ")";
  return filter + ")";
}

}  // namespace

std::string AsciiLower(std::string text) { return ascii::Lowered(std::move(text)); }

// Returns null when the OID was not placed. The pointer leads into this view's own map, so it must
// not be kept once the view is filled again.
const Placement* ConfigView::Find(DefinitionKind kind, const std::string& oid) const {
  const auto& placed = kind == DefinitionKind::kAttribute ? attrs : classes;
  const auto found = placed.find(AsciiLower(oid));
  return found == placed.end() ? nullptr : &found->second;
}

// Splits the first RDN: "cn={3}core,cn=schema" gives name "core" and index 3. A name without an
// ordering prefix returns false and leaves both outputs untouched.
bool EntryName(const std::string& dn, std::string* name, unsigned* index) {
  if (dn.size() < 3 || AsciiLower(dn.substr(0, 3)) != "cn=") return false;
  const std::size_t comma = dn.find(',');
  const std::string rdn = dn.substr(3, comma == std::string::npos ? std::string::npos : comma - 3);
  const std::optional<unsigned> prefix = OrderingPrefix(rdn);
  if (!prefix) return false;
  *index = *prefix;
  *name = std::string(WithoutOrderingPrefix(rdn));
  return true;
}

std::optional<std::string> ResolveOid(const std::string& oid,
                                      const std::unordered_map<std::string, std::string>& macros) {
  if (IsNumericOid(oid)) return oid;
  const std::size_t colon = oid.find(':');
  // Without a colon the length is npos, so the whole text is looked up.
  const auto found = macros.find(AsciiLower(oid.substr(0, colon)));
  if (found == macros.end()) return std::nullopt;
  if (colon == std::string::npos) return found->second;
  const std::string suffix = oid.substr(colon + 1);
  if (!IsNumericOid(suffix)) return std::nullopt;
  return found->second + "." + suffix;
}

// Parses "name oid", ignoring any {n} and whatever follows the second word. On failure the map is
// unchanged; a repeated name takes the new value.
bool AddMacro(const std::string& value, std::unordered_map<std::string, std::string>* macros) {
  std::string text(WithoutOrderingPrefix(value));
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  const std::size_t blank = text.find_first_of(" \t", start);
  if (blank == std::string::npos) return false;
  const std::size_t rest = text.find_first_not_of(" \t", blank);
  if (rest == std::string::npos) return false;
  const std::size_t end = text.find_first_of(" \t", rest);
  // Resolving here, against the macros known so far, keeps stored values numeric, so ResolveOid
  // needs just one lookup. A macro must therefore be added after those it builds on.
  const std::optional<std::string> oid = ResolveOid(
      text.substr(rest, end == std::string::npos ? std::string::npos : end - rest), *macros);
  if (!oid) return false;
  (*macros)[AsciiLower(text.substr(start, blank - start))] = *oid;
  return true;
}

// Keeps the case as written, while AddMacro's keys are lowercased. A blank value gives an empty
// name.
std::string MacroName(const std::string& value) {
  const std::string_view text = WithoutOrderingPrefix(value);
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_first_of(" \t", start);
  return std::string(text.substr(start, end == std::string_view::npos ? end : end - start));
}

int ReadSchemaEntries(Connection& connection, std::vector<SchemaEntry>* entries,
                      const std::vector<std::string>& names) {
  std::vector<LdapEntry> found;
  // "1.1" asks the server for no attributes; the DN alone carries the name and index.
  const int rc = connection.Search(kSchemaConfig, Connection::Scope::kOne, {"1.1"}, &found,
                                   EntriesFilter(names));
  if (rc != LDAP_SUCCESS) return rc;
  // Cleared only after the search succeeded, so a failure leaves the caller's list as it was.
  entries->clear();
  for (const LdapEntry& e : found) {
    SchemaEntry entry;
    entry.dn = e.dn;
    if (EntryName(e.dn, &entry.name, &entry.index)) entries->push_back(std::move(entry));
  }
  std::stable_sort(entries->begin(), entries->end(),
                   [](const SchemaEntry& a, const SchemaEntry& b) { return a.index < b.index; });
  return LDAP_SUCCESS;
}

// Only a lost connection is returned as an error. Other failures return LDAP_SUCCESS with the
// reason in unreadable, so callers must check the view as well as the code.
int ReadConfigView(Connection& connection, ConfigView* view) {
  *view = ConfigView();
  const std::vector<std::string> attrs = {"cn",        kMacroValues, kSyntaxValues,
                                          kAttrValues, kClassValues, kContentRuleValues};
  std::vector<LdapEntry> root;
  int rc = connection.Search(kSchemaConfig, Connection::Scope::kBase, attrs, &root);
  std::vector<LdapEntry> children;
  if (rc == LDAP_SUCCESS) {
    rc = connection.Search(kSchemaConfig, Connection::Scope::kOne, attrs, &children);
  }
  if (ConnectionLost(rc)) return rc;
  // A search can succeed yet return no root entry; that is reported as no such object.
  if (rc != LDAP_SUCCESS || root.size() != 1) {
    view->unreadable = connection.Describe(rc != LDAP_SUCCESS ? rc : LDAP_NO_SUCH_OBJECT);
    return LDAP_SUCCESS;
  }
  for (const LdapEntry& e : children) {
    SchemaEntry entry;
    entry.dn = e.dn;
    if (EntryName(e.dn, &entry.name, &entry.index)) view->entries.push_back(std::move(entry));
  }
  std::stable_sort(view->entries.begin(), view->entries.end(),
                   [](const SchemaEntry& a, const SchemaEntry& b) { return a.index < b.index; });
  // The server numbers its schema entries from {0} without a gap: a number
  // missing is an entry hidden from this identity, which may be empty and
  // so hide no definition, yet still be where a value would have to go.
  for (std::size_t i = 0; i < view->entries.size() && view->unreadable.empty(); ++i) {
    // The entries are sorted, so position and number must agree. With 0, 1 and 3 visible, position
    // 2 holds 3 and {2} is reported; the loop then stops at this first gap.
    if (view->entries[i].index != i) {
      view->unreadable =
          "it cannot read the schema entry {" + std::to_string(i) + "} of " + kSchemaConfig;
    }
  }
  // Macros apply from the entry that defines them on, in load order.
  std::unordered_map<std::string, std::string>& macros = view->macros;
  // A macro that fails to resolve is skipped here, and definitions relying on it stay unplaced.
  for (const std::string& value : root[0].Values(kMacroValues)) AddMacro(value, &macros);
  // The root has no SchemaEntry to hold its count, so this total is dropped.
  std::size_t builtIn = 0;
  PlaceValues(root[0], -1, macros, view, &builtIn);
  view->loadValues.push_back(LoadValuesOf(root[0]));
  for (std::size_t i = 0; i < view->entries.size(); ++i) {
    // The search always finds a match, since each entry's dn was copied from one of these
    // children.
    const auto e = std::find_if(children.begin(), children.end(),
                                [&](const LdapEntry& c) { return c.dn == view->entries[i].dn; });
    // The entry's macros go in before PlaceValues because its own definitions may use them. The
    // text is recorded even when AddMacro rejects it.
    for (const std::string& value : e->Values(kMacroValues)) {
      AddMacro(value, &macros);
      view->entries[i].macros.push_back(std::string(WithoutOrderingPrefix(value)));
    }
    PlaceValues(*e, static_cast<int>(i), macros, view, &view->entries[i].values);
    // The root's values were pushed first, so entries[i] corresponds to loadValues[i + 1].
    view->loadValues.push_back(LoadValuesOf(*e));
  }
  // After a numbering gap the view still holds what could be read, but is not marked readable.
  view->readable = view->unreadable.empty();
  return LDAP_SUCCESS;
}

}  // namespace nds::ldap
