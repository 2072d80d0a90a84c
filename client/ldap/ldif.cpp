/*
 * Turns LDIF text into records and records back into text, with libldap's LDIF routines decoding
 * and encoding the single lines. ParseLdif does the unfolding, drops comments and splits records
 * at blank lines, then hands each group of lines to ParseRecord, which calls ParseLine for each.
 * ReadLdifFile is the same path fed from a file. The remaining functions work on finished records
 * or on DNs alone.
 */
#include "client/ldap/ldif.h"

// ldif.h needs FILE declared before it.
#include <cstdio>
// clang-format off
#include <ldap.h>
#include <ldif.h>
// clang-format on

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "client/ldap/config_view.h"

namespace nds::ldap {
namespace {

// One unfolded line as name and decoded value; false when it is not LDIF.
bool ParseLine(const std::string& line, LdifValue* out) {
  // The libldap parser works on a writable, terminated string, so it gets a copy of line. The name
  // and value it returns may point into buffer and are copied out before buffer goes.
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  berval type{};
  berval value{};
  int freeValue = 0;
  if (ldif_parse_line2(buffer.data(), &type, &value, &freeValue) < 0) return false;
  out->name.assign(type.bv_val, type.bv_len);
  out->value = value.bv_val == nullptr ? std::string() : std::string(value.bv_val, value.bv_len);
  // The parser sets freeValue when it allocated the value separately; otherwise there is nothing
  // to release.
  if (freeValue) ber_memfree(value.bv_val);
  return true;
}

// The record of unfolded lines; false with *error.
bool ParseRecord(const std::vector<std::string>& lines, LdifRecord* record, std::string* error) {
  for (const std::string& line : lines) {
    LdifValue item;
    if (!ParseLine(line, &item)) {
      *error = "not LDIF: " + line;
      return false;
    }
    // Only a dn line that comes before any value names the record; a later one is kept as an
    // ordinary value. A record without a dn still succeeds, with dn empty, which the version check
    // in ParseLdif relies on.
    if (record->dn.empty() && record->values.empty() && AsciiLower(item.name) == "dn") {
      record->dn = std::move(item.value);
    } else {
      record->values.push_back(std::move(item));
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> LdifRecord::Values(std::string_view name) const {
  const std::string wanted = AsciiLower(std::string(name));
  std::vector<std::string> found;
  for (const LdifValue& item : values) {
    if (AsciiLower(item.name) == wanted) found.push_back(item.value);
  }
  return found;
}

bool LdifRecord::Has(std::string_view name) const {
  const std::string wanted = AsciiLower(std::string(name));
  return std::any_of(values.begin(), values.end(),
                     [&](const LdifValue& item) { return AsciiLower(item.name) == wanted; });
}

// Records are appended to *records as each one ends, so on failure those completed before the bad
// line are already there.
bool ParseLdif(std::string_view text, std::vector<LdifRecord>* records, std::string* error) {
  std::vector<std::string> lines;  // of the record being read, unfolded
  bool first = true;               // no record read yet: a "version:" line is left out
  // Closes the record being read. With no lines gathered it does nothing, so several blank lines
  // in a row make no empty records.
  auto finish = [&]() {
    if (lines.empty()) return true;
    LdifRecord record;
    if (!ParseRecord(lines, &record, error)) return false;
    lines.clear();
    // A version line standing alone before the first record is dropped, and first stays true.
    // After a real record the same line would be kept as a record.
    if (first && record.dn.empty() && record.values.size() == 1 &&
        AsciiLower(record.values[0].name) == "version") {
      return true;
    }
    first = false;
    records->push_back(std::move(record));
    return true;
  };
  bool comment = false;  // the last line was a comment (its continuations are too)
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // Without a final newline this puts at one past text.size(), which ends the loop before substr
    // could see it.
    at = end + 1;
    // Stripped before the empty test, so that "\r\n" also ends a record.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      comment = false;
      if (!finish()) return false;
      continue;
    }
    // Exactly one leading blank marks the fold and is removed; further blanks belong to the value.
    // The comment flag is left as it is here, so a comment folded over several lines is dropped
    // whole.
    if (line.front() == ' ') {
      if (comment) continue;
      if (lines.empty()) {
        *error = "not LDIF: a continuation line with nothing before it";
        return false;
      }
      lines.back().append(line.substr(1));
      continue;
    }
    comment = line.front() == '#';
    if (comment) continue;
    // A value named by URL would make the reader open a file: not supported.
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && line.substr(colon).starts_with(":<")) {
      *error = "values by URL are not supported: " + std::string(line);
      return false;
    }
    lines.emplace_back(line);
  }
  // The last record need not be followed by a blank line.
  return finish();
}

bool ReadLdifFile(const std::string& path, std::vector<LdifRecord>* records, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    *error = path + ": cannot be opened: " + std::strerror(errno);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Asks about in, not text: an empty file sets failbit on text because nothing was inserted, yet
  // it parses normally, to no records.
  if (in.bad()) {
    *error = path + ": cannot be read";
    return false;
  }
  if (!ParseLdif(text.str(), records, error)) {
    *error = path + ": " + *error;
    return false;
  }
  return true;
}

std::string LdifText(const std::vector<LdifRecord>& records) {
  std::string text;
  auto put = [&](const std::string& name, const std::string& value) {
    // The maximum width keeps the writer from folding long values. The returned line carries its
    // own newline and is released with ber_memfree.
    char* line = ldif_put_wrap(LDIF_PUT_VALUE, name.c_str(), value.data(), value.size(),
                               LDIF_LINE_WIDTH_MAX);
    if (line != nullptr) {
      text += line;
      ber_memfree(line);
    }
  };
  for (const LdifRecord& record : records) {
    put("dn", record.dn);
    for (const LdifValue& item : record.values) put(item.name, item.value);
    text += "\n";
  }
  return text;
}

LdapEntry EntryOf(const LdifRecord& record) {
  LdapEntry entry;
  entry.dn = record.dn;
  for (const LdifValue& item : record.values) {
    auto at = std::find_if(entry.attrs.begin(), entry.attrs.end(),
                           [&](const auto& attr) { return attr.first == item.name; });
    // The iterator is taken from insert because growing the vector can invalidate the old one.
    // Names cn, sn, cn give cn with two values, then sn.
    if (at == entry.attrs.end()) at = entry.attrs.insert(entry.attrs.end(), {item.name, {}});
    at->second.push_back(item.value);
  }
  return entry;
}

// Blanks before a separator are popped from out, and those after it are skipped in dn, so "cn = a
// b , c=d" becomes "cn=a b,c=d". Blanks within a value stay.
std::string ComparableDn(std::string_view dn) {
  std::string out;
  for (std::size_t i = 0; i < dn.size(); ++i) {
    const char c = dn[i];
    if (c == ',' || c == '=') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out.push_back(c);
      while (i + 1 < dn.size() && dn[i + 1] == ' ') ++i;
      continue;
    }
    out.push_back(c);
  }
  return AsciiLower(out);
}

}  // namespace nds::ldap
