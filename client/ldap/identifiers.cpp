/*
 * Converts definition identifiers between BER bytes and dotted OIDs, and turns names into
 * LDAP-safe ones. IdentifierFor drives the choice: OidFromBer decodes the bytes and has BerFromOid
 * encode the result again, and a mismatch or failure leads to NameBasedOid, which hashes the name
 * instead. Arcs are held in unsigned 128-bit integers, so both directions refuse input that would
 * overflow rather than let it wrap. LdapName stands apart from that path, and no function keeps
 * state between calls.
 */
#include "client/ldap/identifiers.h"

#include <algorithm>
#include <array>

#include "client/ldap/sha1.h"

namespace nds::ldap {
namespace {

using Arc = unsigned __int128;

// Digits come out lowest first and are reversed at the end; the do-while makes zero give "0"
// rather than an empty string.
std::string Decimal(Arc value) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Splits off 7-bit groups lowest first, then writes them highest first with 0x80 on all but the
// last: 300 gives 0x82 0x2C, and 0 gives the single byte 0x00.
void AppendBase128(Arc value, std::vector<std::uint8_t>* bytes) {
  std::array<std::uint8_t, 19> groups;  // 128 bits in 7-bit groups
  std::size_t count = 0;
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  while (count > 1) bytes->push_back(groups[--count] | 0x80);
  bytes->push_back(groups[0]);
}

// Parses one decimal arc without leading zeros that fits 128 bits.
std::optional<Arc> ParseArc(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  Arc value = 0;
  // Up to this limit the multiplication by ten cannot wrap; adding the digit still can, which the
  // comparison after it catches.
  const Arc limit = ~Arc{0} / 10;
  for (char c : text) {
    if (c < '0' || c > '9' || value > limit) return std::nullopt;
    const Arc next = value * 10 + static_cast<unsigned>(c - '0');
    if (next < value * 10) return std::nullopt;
    value = next;
  }
  return value;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> BerFromOid(std::string_view oid) {
  std::vector<Arc> arcs;
  arcs.reserve(static_cast<std::size_t>(std::count(oid.begin(), oid.end(), '.')) + 1);
  // Each arc takes no more bytes than its decimal digits: the BER is never
  // longer than the OID's text.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(oid.size());
  while (true) {
    const std::size_t dot = oid.find('.');
    // An empty part, as in "1..2" or after a trailing dot, is refused by ParseArc.
    const std::optional<Arc> arc = ParseArc(oid.substr(0, dot));
    if (!arc) return std::nullopt;
    arcs.push_back(*arc);
    if (dot == std::string_view::npos) break;
    oid.remove_prefix(dot + 1);
  }
  // The first two arcs share one value, 40 * first + second. Under 0 and 1 the second must stay
  // below 40, or 1.40 would encode as 80, the same as 2.0.
  if (arcs.size() < 2 || arcs[0] > 2 || (arcs[0] < 2 && arcs[1] >= 40)) return std::nullopt;
  // Keeps the sum below within 128 bits when the first arc is 2.
  if (arcs[1] > ~Arc{0} - 80) return std::nullopt;
  AppendBase128(arcs[0] * 40 + arcs[1], &bytes);
  for (std::size_t i = 2; i < arcs.size(); ++i) AppendBase128(arcs[i], &bytes);
  return bytes;
}

std::optional<std::string> OidFromBer(const std::vector<std::uint8_t>& bytes) {
  std::vector<Arc> values;
  Arc value = 0;
  bool inside = false;
  for (std::uint8_t byte : bytes) {
    if (value >> 121 != 0) return std::nullopt;  // would pass 128 bits
    value = value << 7 | (byte & 0x7F);
    inside = (byte & 0x80) != 0;
    if (!inside) {
      values.push_back(value);
      value = 0;
    }
  }
  // Still inside an arc here means the last byte announced another that never came.
  if (values.empty() || inside) return std::nullopt;
  // Undoes the packing of the first two arcs: 0x88 0x37 is 1079, so 2.999.
  const Arc first = values[0];
  std::string oid = first < 40   ? "0." + Decimal(first)
                    : first < 80 ? "1." + Decimal(first - 40)
                                 : "2." + Decimal(first - 80);
  for (std::size_t i = 1; i < values.size(); ++i) oid += "." + Decimal(values[i]);
  // Padded groups (0x80 first) decode to the same arcs: only the shortest form counts.
  if (BerFromOid(oid) != bytes) return std::nullopt;
  return oid;
}

std::string NameBasedOid(DefinitionKind kind, std::string_view name) {
  // The URL namespace of RFC 9562, then the name.
  static constexpr std::uint8_t kUrlNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad,
                                                     0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0,
                                                     0x4f, 0xd4, 0x30, 0xc8};
  // The length is passed because the namespace holds a zero byte, at which a plain C string would
  // end.
  std::string input(reinterpret_cast<const char*>(kUrlNamespace), sizeof kUrlNamespace);
  input +=
      kind == DefinitionKind::kAttribute ? "urn:nds-schema:attribute:" : "urn:nds-schema:class:";
  input += name;
  Sha1Digest digest = Sha1(input);
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);  // RFC variant
  // The first 16 digest bytes, most significant first, read as one number.
  Arc uuid = 0;
  for (int i = 0; i < 16; ++i) uuid = uuid << 8 | digest[i];
  return "2.25." + Decimal(uuid);
}

LdapIdentifier IdentifierFor(DefinitionKind kind, std::string_view name,
                             const std::vector<std::uint8_t>& bytes) {
  if (std::optional<std::string> oid = OidFromBer(bytes)) return {*oid, false};
  return {NameBasedOid(kind, name), true};
}

std::string LdapName(std::string_view name) {
  std::string result;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80 && (c & 0xC0) == 0x80) continue;  // inside a character already replaced
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool kept = letter || (c >= '0' && c <= '9') || c == '-';
    // Only the first character kept can find result empty, so the prefix is added once: "3com"
    // becomes "x-3com". Different names can meet in one result, as "a b" and "a_b" do in "a-b".
    if (result.empty() && !letter) result = "x-";
    result.push_back(kept ? static_cast<char>(c) : '-');
  }
  return result.empty() ? "x-" : result;
}

}  // namespace nds::ldap
