// What a baseline restore takes from an archive: its extended definitions
// in the archive's order, and the texts the archive's server served for
// them, which a restore writes as they stand. No checks: the benchmarks'
// archives are well formed.
#pragma once

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/directory.h"
#include "common/served_text.h"

namespace baseline {

// The lists keep file order; the maps hold served texts by definition name, and callers build the
// text themselves for a name not found there.
struct Extensions {
  std::vector<nds::AttrDef> attrs;
  std::vector<nds::ClassDef> classes;
  std::map<std::string, std::string> servedAttrs;    // by our name
  std::map<std::string, std::string> servedClasses;  // by our name
  std::vector<std::string> servedSyntaxes;
};

// Empty fields are dropped, so a line that ends in a length of 0 and an empty identifier
// (N,0,3,0,64,0 and a trailing comma) gives 6 fields, not 7; an empty line gives none.
inline std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) {
    if (!field.empty()) fields.push_back(field);
  }
  return fields;
}

// Takes two digits at a time: 2b06 gives 0x2b and 0x06, and an odd last digit is left out.
inline std::vector<std::uint8_t> Bytes(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline bool IsBase(const std::string& flags) { return (std::stoul(flags) & 4U) != 0; }

inline Extensions ReadExtensions(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Lines end in CR LF and getline removes just the LF; a CR left on would keep the section
    // markers from matching.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  Extensions out;
  std::size_t i = 1;
  for (; i < lines.size() && lines[i] != "[Classes]"; ++i) {
    const std::vector<std::string> f = Split(lines[i]);
    if (f.size() < 6 || IsBase(f[1])) continue;
    // Numbers may be written signed: stoul wraps -1, and the cast to 32 bits makes it 4294967295.
    out.attrs.push_back(
        {f[0], static_cast<std::uint32_t>(std::stoul(f[1])),
         static_cast<std::uint32_t>(std::stoul(f[2])), static_cast<std::uint32_t>(std::stoul(f[3])),
         static_cast<std::uint32_t>(std::stoul(f[4])), Bytes(f.size() > 6 ? f[6] : "")});
  }
  // A class takes six lines, its definition and its item lists, so the 6 and the 5 must change
  // along with kItemListCount; the bound keeps a cut-off block from being read past the end.
  for (++i; i + 5 < lines.size() && lines[i] != "[EOF]"; i += 6) {
    const std::vector<std::string> f = Split(lines[i]);
    if (f.size() < 3 || IsBase(f[1])) continue;
    nds::ClassDef def{
        f[0], static_cast<std::uint32_t>(std::stoul(f[1])), Bytes(f.size() > 3 ? f[3] : ""), {}};
    for (std::size_t k = 0; k < nds::kItemListCount; ++k) def.items[k] = Split(lines[i + 1 + k]);
    out.classes.push_back(std::move(def));
  }
  for (++i; i < lines.size(); ++i) {
    std::string why;
    const std::optional<archive_format::ServedDefinition> served =
        archive_format::ReadServedLine(lines[i], &why);
    if (!served) continue;  // the section's marker
    using archive_format::ServedKind;
    // Syntaxes are kept as texts alone; kinds other than these three are dropped.
    if (served->kind == ServedKind::kSyntax) {
      out.servedSyntaxes.push_back(served->text);
    } else if (served->kind == ServedKind::kClass) {
      out.servedClasses[served->name] = served->text;
    } else if (served->kind == ServedKind::kAttribute) {
      out.servedAttrs[served->name] = served->text;
    }
  }
  return out;
}

}  // namespace baseline
