/*
 * Rewrites a served definition for OpenLDAP in two independent steps, the OID and then X-ORIGIN,
 * both made on the parsed description. The text is written anew from that description only if a
 * step changed it. For another target both pass through untouched.
 */
#include "client/ldap/target_texts.h"

#include <algorithm>

#include "client/ldap/config_view.h"
#include "common/hex.h"

namespace nds::ldap {
namespace {

constexpr char kUserDefined[] = "user defined";

// Drops 'user defined' from X-ORIGIN; true when it held it.
bool DropUserDefined(SchemaDescription* d) {
  // Keywords and values are compared in lower case, so 'USER DEFINED' goes too.
  bool dropped = false;
  for (auto field = d->fields.begin(); field != d->fields.end();) {
    if (AsciiLower(field->keyword) != "x-origin") {
      ++field;
      continue;
    }
    std::vector<std::string>& values = field->values;
    const auto marks = std::remove_if(values.begin(), values.end(), [](const std::string& value) {
      return AsciiLower(value) == kUserDefined;
    });
    dropped = dropped || marks != values.end();
    values.erase(marks, values.end());
    if (values.empty()) {
      field = d->fields.erase(field);
    } else {
      // A list cut to one value takes the plain quoted form: ( 'a' 'user defined' ) becomes 'a'.
      if (values.size() == 1) field->form = SchemaField::Form::kQuoted;
      ++field;
    }
  }
  return dropped;
}

// Digits and dots, as RFC 4512's numericoid (not every one has a BER form).
bool NumericOid(const std::string& oid) {
  // True only just after a digit, which rejects an empty string, ".1", "1..2" and "1.".
  bool digit = false;
  for (const char c : oid) {
    if (c == '.') {
      if (!digit) return false;
      digit = false;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Gives an OID written as a name the OID of ours; true when it was one.
bool NumberOid(SchemaDescription* d, DefinitionKind kind, const std::string& ourName,
               const std::vector<std::uint8_t>& identifier) {
  if (NumericOid(d->oid)) return false;
  const LdapIdentifier id = IdentifierFor(kind, ourName, identifier);
  d->oid = id.oid;
  // An X-NDS-ID the server already served is kept, never doubled.
  if (id.carryBytes && !d->Has("X-NDS-ID")) {
    d->fields.push_back({"X-NDS-ID", SchemaField::Form::kQuoted, {hex::Encode(identifier)}});
  }
  return true;
}

}  // namespace

TargetText TextForTarget(ServerKind target, DefinitionKind kind, const std::string& ourName,
                         const std::vector<std::uint8_t>& identifier, SchemaDescription served,
                         std::string text) {
  TargetText out{std::move(served), std::move(text)};
  if (target != ServerKind::kOpenLdap) return out;
  // Two separate statements, because joining the calls with || would skip the second whenever the
  // first made a change.
  const bool oid = NumberOid(&out.description, kind, ourName, identifier);
  const bool origin = DropUserDefined(&out.description);
  if (oid || origin) out.text = WriteDescription(out.description);
  return out;
}

}  // namespace nds::ldap
