#include "prepare/config_edit.h"

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "client/ldap/config_view.h"

namespace nds::prepare {
namespace {

using ldap::AsciiLower;
using ldap::LdifRecord;
using ldap::LdifValue;

constexpr char kSchemaSuffix[] = ",cn=schema,cn=config";

// A value's {n} prefix and the rest.
struct Ordered {
  std::optional<unsigned long> index;
  std::string rest;
};

Ordered Split(const std::string& value) {
  static const std::regex prefix(R"(^\{([0-9]+)\}([\s\S]*)$)");
  std::smatch match;
  if (std::regex_match(value, match, prefix)) return {std::stoul(match[1].str()), match[2].str()};
  return {std::nullopt, value};
}

// A description without its quoted strings, which hide no keyword.
std::string Unquoted(const std::string& text) {
  static const std::regex quoted("'[^']*'");
  return std::regex_replace(text, quoted, "''");
}

// The first word of a description: its OID (or macro).
std::optional<std::string> Oid(const std::string& body) {
  static const std::regex oid(R"(^\s*\(\s*([^\s()']+))");
  std::smatch match;
  if (std::regex_search(body, match, oid)) return match[1].str();
  return std::nullopt;
}

// The OID and names an attribute type defines, lower-cased.
std::vector<std::string> DefinedNames(const std::string& value) {
  const std::string body = Split(value).rest;
  std::vector<std::string> names;
  if (auto oid = Oid(body)) names.push_back(AsciiLower(*oid));
  static const std::regex list(R"(\sNAME\s+(\([^)]*\)|'[^']*'))", std::regex::icase);
  std::smatch match;
  if (std::regex_search(body, match, list)) {
    const std::string listed = match[1].str();
    static const std::regex name("'([^']*)'");
    for (std::sregex_iterator it(listed.begin(), listed.end(), name), end; it != end; ++it) {
      names.push_back(AsciiLower((*it)[1].str()));
    }
  }
  return names;
}

// How a refusal names an attribute type: its first name quoted, or its OID.
std::string Label(const std::string& value) {
  const std::string body = Split(value).rest;
  static const std::regex name(R"(\sNAME\s+\(?\s*'([^']*)')", std::regex::icase);
  std::smatch match;
  if (std::regex_search(body, match, name)) return "'" + match[1].str() + "'";
  if (auto oid = Oid(body)) return *oid;
  return body;
}

// The word after keyword in a description's unquoted text.
std::optional<std::string> Named(const std::string& value, const std::regex& keyword) {
  const std::string body = Unquoted(Split(value).rest);
  std::smatch match;
  if (std::regex_search(body, match, keyword)) return match[1].str();
  return std::nullopt;
}

bool IsOurs(const std::string& value) {
  static const std::regex ours(R"((^|[\s(])X-NDS-)", std::regex::icase);
  return std::regex_search(Unquoted(value), ours);
}

bool Is(const LdifValue& item, const char* name) {
  return AsciiLower(item.name) == AsciiLower(name);
}

// The positions of record's values of name in load order ({n}; those without one last).
std::vector<std::size_t> InOrder(const LdifRecord& record, const char* name) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < record.values.size(); ++i) {
    if (Is(record.values[i], name)) at.push_back(i);
  }
  std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) {
    const auto x = Split(record.values[a].value).index;
    const auto y = Split(record.values[b].value).index;
    return x.value_or(~0ul) < y.value_or(~0ul);
  });
  return at;
}

// Numbers the values at (in that order) {0}, {1} ...
void Renumber(LdifRecord* record, const std::vector<std::size_t>& at) {
  for (std::size_t n = 0; n < at.size(); ++n) {
    LdifValue& item = record->values[at[n]];
    item.value = "{" + std::to_string(n) + "}" + Split(item.value).rest;
  }
}

// Leaves out the values at positions gone.
void Remove(LdifRecord* record, const std::set<std::size_t>& gone) {
  std::vector<LdifValue> kept;
  for (std::size_t i = 0; i < record->values.size(); ++i) {
    if (!gone.count(i)) kept.push_back(std::move(record->values[i]));
  }
  record->values = std::move(kept);
}

// A schema entry cn={n}name,cn=schema,cn=config of the configuration.
struct Entry {
  LdifRecord* record;
  unsigned long index;
  std::string name;
  std::string was;  // cn={n}name as it was
};

std::vector<Entry> SchemaEntries(std::vector<LdifRecord>* records) {
  static const std::regex child(R"(^cn=\{([0-9]+)\}([^,]*),\s*cn=schema,\s*cn=config$)",
                                std::regex::icase);
  std::vector<Entry> entries;
  for (LdifRecord& record : *records) {
    std::smatch match;
    if (!std::regex_match(record.dn, match, child)) continue;
    const unsigned long index = std::stoul(match[1].str());
    entries.push_back(
        {&record, index, match[2].str(), "cn={" + std::to_string(index) + "}" + match[2].str()});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.index < b.index; });
  return entries;
}

// A value of ours to move, and the entry it was in.
struct Move {
  LdifValue item;
  std::string was;
};

// Where a syntax is defined: the entry and the position of the value.
struct SyntaxAt {
  LdifRecord* record;
  std::size_t at;
  std::string was;
  std::string name;
};

LdifRecord NewAttributeEntry(int i) {
  const std::string rdn = "{" + std::to_string(i) + "}" + AttributeEntryName(i);
  return {"cn=" + rdn + kSchemaSuffix, {{"objectClass", "olcSchemaConfig"}, {"cn", rdn}}};
}

// Where new attribute types go: after the last of have, or when have is
// empty after the entry's syntaxes or its cn, or at the end.
std::size_t InsertionPoint(const LdifRecord& record, const std::vector<std::size_t>& have) {
  if (!have.empty()) return *std::max_element(have.begin(), have.end()) + 1;
  for (const char* name : {ldap::kSyntaxValues, "cn"}) {
    for (std::size_t j = record.values.size(); j-- > 0;) {
      if (Is(record.values[j], name)) return j + 1;
    }
  }
  return record.values.size();
}

// The work on a copy of the configuration, so that a refusal leaves it unchanged.
class Preparation {
 public:
  Preparation(std::vector<LdifRecord> records, int want)
      : records_(std::move(records)), want_(want) {}

  bool Run(ConfigChange* change, std::string* error) {
    std::vector<Entry> entries = SchemaEntries(&records_);
    const auto schema =
        std::find_if(records_.begin(), records_.end(), [](const LdifRecord& record) {
          return ldap::ComparableDn(record.dn) == ldap::kSchemaConfig;
        });
    if (schema == records_.end()) {
      *error = "no cn=schema,cn=config in the configuration";
      return false;
    }
    std::size_t after = static_cast<std::size_t>(schema - records_.begin());
    if (!FindTargets(entries, error)) return false;
    const int have = static_cast<int>(targets_.size());
    if (!targets_.empty()) after = static_cast<std::size_t>(targets_.back() - records_.data());
    change->inserted = have < want_ ? want_ - have : 0;
    if (change->inserted > 0) Shift(entries, change);
    for (int i = have; i < want_; ++i) added_.push_back(NewAttributeEntry(i));
    for (LdifRecord& record : added_) targets_.push_back(&record);

    std::vector<Move> moved;
    if (!TakeOurs(entries, &moved, error) || !CheckSups(moved, error) ||
        !MoveSyntaxes(moved, error) || !Distribute(moved, change, error)) {
      return false;
    }
    change->moved = static_cast<int>(moved.size());
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(after) + 1, added_.begin(),
                    added_.end());
    return true;
  }

  std::vector<LdifRecord> TakeRecords() { return std::move(records_); }

 private:
  // The attribute entries the configuration has: the first ones, in turn.
  bool FindTargets(const std::vector<Entry>& entries, std::string* error) {
    static const std::regex attributes("^nds-attributes(?:-([0-9]+))?$", std::regex::icase);
    for (const Entry& entry : entries) {
      std::smatch match;
      if (!std::regex_match(entry.name, match, attributes)) continue;
      const unsigned long place = match[1].matched ? std::stoul(match[1].str()) - 1 : 0;
      if (entry.index != place || entry.index != targets_.size()) {
        *error = entry.was +
                 " is out of its place: the attribute entries come first and in turn "
                 "(cn={0}nds-attributes, cn={1}nds-attributes-2 ...), this one as cn={" +
                 std::to_string(place) + "}" + entry.name + "; put it there by hand";
        return false;
      }
      targets_.push_back(entry.record);
    }
    return true;
  }

  bool IsTarget(const LdifRecord* record) const {
    return std::find(targets_.begin(), targets_.end(), record) != targets_.end();
  }

  // Every schema entry but the attribute entries moves change->inserted places on.
  void Shift(const std::vector<Entry>& entries, ConfigChange* change) {
    for (const Entry& entry : entries) {
      if (IsTarget(entry.record)) continue;
      const unsigned long to = entry.index + static_cast<unsigned long>(change->inserted);
      const std::string oldDn = entry.record->dn;
      entry.record->dn = "cn={" + std::to_string(to) + "}" + entry.name + kSchemaSuffix;
      change->renumbered.emplace_back(oldDn, entry.record->dn);
      for (LdifValue& cn : entry.record->values) {
        if (!Is(cn, "cn")) continue;
        const Ordered split = Split(cn.value);
        if (split.index == entry.index) cn.value = "{" + std::to_string(to) + "}" + split.rest;
      }
    }
  }

  // Our attribute types out of every other entry, in load order; the others
  // numbered again from {0}.
  bool TakeOurs(const std::vector<Entry>& entries, std::vector<Move>* moved, std::string*) {
    for (const Entry& entry : entries) {
      if (IsTarget(entry.record)) continue;
      LdifRecord& record = *entry.record;
      for (std::size_t at : InOrder(record, ldap::kSyntaxValues)) {
        if (auto oid = Oid(Split(record.values[at].value).rest)) {
          syntaxAt_.try_emplace(AsciiLower(*oid), SyntaxAt{&record, at, entry.was, entry.name});
        }
      }
      std::vector<std::size_t> kept;
      std::set<std::size_t> taken;
      for (std::size_t at : InOrder(record, ldap::kAttrValues)) {
        const std::string& value = record.values[at].value;
        if (IsOurs(value)) {
          moved->push_back({record.values[at], entry.was});
          taken.insert(at);
        } else {
          kept.push_back(at);
          for (const std::string& name : DefinedNames(value))
            elsewhere_.try_emplace(name, entry.was);
        }
      }
      if (taken.empty()) continue;
      Renumber(&record, kept);
      // The syntaxes found in this entry keep pointing at their values.
      for (auto& [oid, where] : syntaxAt_) {
        if (where.record != &record) continue;
        std::size_t shift = 0;
        for (std::size_t gone : taken) shift += gone < where.at ? 1 : 0;
        where.at -= shift;
      }
      Remove(&record, taken);
    }
    return true;
  }

  // A type of ours whose SUP another entry defines could not load before it.
  bool CheckSups(const std::vector<Move>& moved, std::string* error) const {
    static const std::regex sup(R"(\sSUP\s+\(?\s*([^\s()']+))", std::regex::icase);
    for (const Move& move : moved) {
      const auto name = Named(move.item.value, sup);
      if (!name) continue;
      const auto found = elsewhere_.find(AsciiLower(*name));
      if (found == elsewhere_.end()) continue;
      *error = "the attribute type " + Label(move.item.value) + " of " + move.was + " has SUP " +
               *name + ", which " + found->second +
               " defines, and cannot load before it in cn={0}nds-attributes";
      return false;
    }
    return true;
  }

  // A syntax a moved type uses that another entry defines: one of an entry
  // of ours (nds-schema-..., where a restore into a server not yet prepared
  // put it) moves with the types into the first attribute entry, where
  // syntaxes load before the types; any other could not load before the type.
  bool MoveSyntaxes(const std::vector<Move>& moved, std::string* error) {
    static const std::regex syntax(R"(\sSYNTAX\s+([^\s(){}']+))", std::regex::icase);
    static const std::regex ours("^nds-schema-", std::regex::icase);
    std::vector<const SyntaxAt*> moving;
    std::set<std::string> seen;
    for (const Move& move : moved) {
      const auto oid = Named(move.item.value, syntax);
      if (!oid) continue;
      const auto found = syntaxAt_.find(AsciiLower(*oid));
      if (found == syntaxAt_.end() || !seen.insert(AsciiLower(*oid)).second) continue;
      const SyntaxAt& at = found->second;
      if (!std::regex_search(at.name, ours)) {
        *error = "the attribute type " + Label(move.item.value) + " of " + move.was +
                 " has SYNTAX " + *oid + ", which " + at.was +
                 " defines, and cannot load before it in cn={0}nds-attributes";
        return false;
      }
      moving.push_back(&at);
    }
    if (moving.empty()) return true;
    std::vector<LdifValue> taken;
    std::map<LdifRecord*, std::set<std::size_t>> gone;
    for (const SyntaxAt* at : moving) {
      taken.push_back(at->record->values[at->at]);
      gone[at->record].insert(at->at);
    }
    for (auto& [record, positions] : gone) {
      std::vector<std::size_t> kept;
      for (std::size_t at : InOrder(*record, ldap::kSyntaxValues)) {
        if (!positions.count(at)) kept.push_back(at);
      }
      Renumber(record, kept);
      Remove(record, positions);
    }
    LdifRecord& first = *targets_.front();
    std::vector<std::size_t> have = InOrder(first, ldap::kSyntaxValues);
    // Right after the entry's cn.
    std::size_t place = 0;
    for (std::size_t j = 0; j < first.values.size(); ++j) {
      if (Is(first.values[j], "cn")) {
        place = j;
        break;
      }
    }
    place = std::min(place + 1, first.values.size());
    unsigned n = 0;
    for (std::size_t at : have) {
      first.values[at].value = "{" + std::to_string(n++) + "}" + Split(first.values[at].value).rest;
    }
    for (LdifValue& item : taken)
      item.value = "{" + std::to_string(n++) + "}" + Split(item.value).rest;
    first.values.insert(first.values.begin() + static_cast<std::ptrdiff_t>(place), taken.begin(),
                        taken.end());
    return true;
  }

  // The moved values after the last value the attribute entries hold, each
  // entry filled in turn up to kMaxEntryValues values.
  bool Distribute(const std::vector<Move>& moved, ConfigChange* change, std::string* error) {
    std::vector<int> count;
    for (const LdifRecord* target : targets_) {
      count.push_back(static_cast<int>(target->Values(ldap::kAttrValues).size() +
                                       target->Values(ldap::kClassValues).size()));
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < count.size(); ++i) {
      if (count[i] > 0) at = i;
    }
    std::vector<std::vector<LdifValue>> into(targets_.size());
    std::optional<std::size_t> first, last;
    for (const Move& move : moved) {
      while (at < targets_.size() && count[at] >= kMaxEntryValues) ++at;
      if (at >= targets_.size()) {
        const std::string entries = std::to_string(targets_.size());
        *error = std::to_string(moved.size()) + " attribute types of ours do not fit in the " +
                 entries + " attribute entries cn={0}nds-attributes ... of at most " +
                 std::to_string(kMaxEntryValues) +
                 " values each; set NDS_LDAP_ATTRIBUTE_ENTRIES higher than " + entries;
        return false;
      }
      into[at].push_back(move.item);
      ++count[at];
      if (!first) first = at;
      last = at;
    }
    for (std::size_t i = 0; i < targets_.size(); ++i) {
      if (into[i].empty()) continue;
      LdifRecord& target = *targets_[i];
      const std::vector<std::size_t> have = InOrder(target, ldap::kAttrValues);
      unsigned n = 0;
      for (std::size_t j : have) {
        target.values[j].value =
            "{" + std::to_string(n++) + "}" + Split(target.values[j].value).rest;
      }
      for (LdifValue& item : into[i]) {
        item.value = "{" + std::to_string(n++) + "}" + Split(item.value).rest;
      }
      const std::size_t place = InsertionPoint(target, have);
      target.values.insert(target.values.begin() + static_cast<std::ptrdiff_t>(place),
                           into[i].begin(), into[i].end());
    }
    if (first) {
      auto rdn = [&](std::size_t i) {
        const std::string& dn = targets_[i]->dn;
        return dn.substr(0, dn.find(','));
      };
      change->into = rdn(*first);
      if (*last != *first) change->into += " to " + rdn(*last);
    }
    return true;
  }

  std::vector<LdifRecord> records_;
  int want_;
  std::vector<LdifRecord*> targets_;              // the attribute entries, in turn
  std::vector<LdifRecord> added_;                 // the attribute entries added, reserved up front
  std::map<std::string, std::string> elsewhere_;  // names other entries define: the entry
  std::map<std::string, SyntaxAt> syntaxAt_;      // syntaxes by OID: the first entry to define
};

}  // namespace

std::string AttributeEntryName(int i) {
  return i == 0 ? "nds-attributes" : "nds-attributes-" + std::to_string(i + 1);
}

bool PrepareConfiguration(std::vector<ldap::LdifRecord>* records, int want, ConfigChange* change,
                          std::string* error) {
  Preparation preparation(*records, want);
  ConfigChange result;
  if (!preparation.Run(&result, error)) return false;
  *records = preparation.TakeRecords();
  *change = std::move(result);
  return true;
}

}  // namespace nds::prepare
