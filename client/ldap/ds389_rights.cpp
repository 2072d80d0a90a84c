/*
 * Asks the server what the bound identity may do to the schema and turns the answer into a verdict
 * with a line for the user. One base search carries a critical control whose value names the
 * identity; the attributeLevelRights values it brings go to SchemaRightsFrom, which needs no
 * connection. There they are split into items, and the letters of each definition attribute are
 * checked before they are read as rights. A failed search or an unreadable answer ends as kUnasked
 * with its reason.
 */
#include "client/ldap/ds389_rights.h"

#include <lber.h>
#include <ldap.h>

#include <memory>
#include <utility>

#include "common/ascii.h"

namespace nds::ldap {
namespace {

// The order here is the order in which rights are looked up and reported, whatever order the
// server used.
constexpr const char* kSchemaAttributes[] = {"attributeTypes", "objectClasses"};
constexpr char kLevelRights[] = "attributeLevelRights";
constexpr char kRightLetters[] = "rscwo";

struct BerFree {
  void operator()(BerElement* ber) const { ber_free(ber, 1); }
};

std::string Who(const std::string& identity) {
  return identity.empty() ? std::string("(anonymous)") : identity;
}

std::string Trimmed(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
}

// The "attribute:letters" items of the values, split at their commas.
std::vector<std::string> Items(const std::vector<std::string>& values) {
  std::vector<std::string> items;
  for (const std::string& value : values) {
    std::size_t begin = 0;
    // An empty last piece still gets its turn and is dropped; the loop ends because begin passes
    // the size: for "a:r, b:w" (8 characters) begin goes 0, 4, 9.
    while (begin <= value.size()) {
      std::size_t end = value.find(',', begin);
      if (end == std::string::npos) end = value.size();
      const std::string item = Trimmed(value.substr(begin, end - begin));
      if (!item.empty()) items.push_back(item);
      begin = end + 1;
    }
  }
  return items;
}

// The item of attr (its name in any letter case); "" when there is none.
std::string ItemOf(const std::vector<std::string>& items, const std::string& attr) {
  for (const std::string& item : items) {
    const std::size_t colon = item.find(':');
    if (colon != std::string::npos &&
        ascii::EqualsIgnoringCase(Trimmed(item.substr(0, colon)), attr)) {
      return item;
    }
  }
  return "";
}

// Whether letters are rights as the control gives them: "none" or letters
// of kRightLetters (an error of the server's stands there as its number).
bool AreRights(const std::string& letters) {
  // "none" is matched whole, since n and e are not right letters. An error number such as 12 and
  // an empty text both fail, so neither is taken for a lack of rights.
  return letters == "none" ||
         (!letters.empty() && letters.find_first_not_of(kRightLetters) == std::string::npos);
}

std::string Unasked(const std::string& why) {
  return "cannot ask the server for the rights on [Root] by the Get Effective Rights control: " +
         why;
}

}  // namespace

std::string GetEffectiveRightsValue(const std::string& identity) {
  const std::string authzId = "dn:" + identity;
  std::unique_ptr<BerElement, BerFree> ber(ber_alloc_t(LBER_USE_DER));
  berval* flat = nullptr;
  // ber_printf is variadic, so the length must arrive as a ber_len_t, hence the cast. A failure to
  // encode gives an empty value.
  if (ber == nullptr ||
      ber_printf(ber.get(), "o", authzId.data(), static_cast<ber_len_t>(authzId.size())) < 0 ||
      ber_flatten(ber.get(), &flat) != 0) {
    return "";
  }
  // ber_flatten allocates its own copy, which is freed apart from ber; the bytes are taken by
  // length, as BER is not zero-terminated text.
  std::string value(flat->bv_val, flat->bv_len);
  ber_bvfree(flat);
  return value;
}

// Unreadable rights on either attribute end the walk with kUnasked, even when w was already found
// lacking on the first. For "attributeTypes:rsco, objectClasses:rscwo" both are readable, lacking
// becomes "attributeTypes" and the answer is kLacks.
Ds389SchemaRights SchemaRightsFrom(const std::vector<std::string>& levelRights,
                                   const std::string& url, const std::string& subschemaDn,
                                   const std::string& identity) {
  const std::vector<std::string> items = Items(levelRights);
  std::string reported, lacking;
  for (const char* attr : kSchemaAttributes) {
    const std::string item = ItemOf(items, attr);
    const std::string letters = item.empty() ? "" : Trimmed(item.substr(item.find(':') + 1));
    if (!AreRights(letters)) {
      std::string given;
      for (const std::string& value : levelRights) given += (given.empty() ? "" : ", ") + value;
      return {Ds389SchemaRights::Answer::kUnasked,
              Unasked(url + ": the server's answer gives no rights on " + attr + " of " +
                      subschemaDn + " (" + kLevelRights + ": " +
                      (given.empty() ? std::string("none given") : given) + ")")};
    }
    reported += (reported.empty() ? "" : ", ") + item;
    // "none" holds no w, so it counts as lacking without a case of its own.
    if (letters.find('w') == std::string::npos) {
      lacking += (lacking.empty() ? "" : " and ") + std::string(attr);
    }
  }
  if (lacking.empty()) return {Ds389SchemaRights::Answer::kMayWrite, ""};
  return {Ds389SchemaRights::Answer::kLacks,
          url + ": the bind identity " + Who(identity) + " needs the write right (w) on " +
              lacking + " of " + subschemaDn + " to change the schema; the server gives it " +
              reported};
}

Ds389SchemaRights ReadDs389SchemaRights(Connection& connection, const std::string& subschemaDn,
                                        const std::string& identity) {
  // The server refuses anonymous askers (50) and logs an error for each: not asked.
  if (identity.empty()) {
    return {Ds389SchemaRights::Answer::kMayNotAsk,
            connection.url() + ": the bind identity (anonymous) may not ask for its rights on " +
                subschemaDn +
                ": the server tells them by the Get Effective Rights control to bound identities "
                "only; to change the schema, bind as an identity with the write right on "
                "attributeTypes and objectClasses of " +
                subschemaDn};
  }
  // Critical, so that a server that does not know the control must refuse the search; otherwise it
  // could ignore the control and answer as for a plain search.
  const LdapControl control{kGetEffectiveRightsOid, GetEffectiveRightsValue(identity), true};
  // The rights come only for the attributes asked, with their values.
  std::vector<LdapEntry> entries;
  const int rc = connection.Search(subschemaDn, Connection::Scope::kBase,
                                   {kSchemaAttributes[0], kSchemaAttributes[1], kLevelRights},
                                   &entries, "(objectClass=*)", &control);
  if (rc != LDAP_SUCCESS) {
    return {Ds389SchemaRights::Answer::kUnasked, Unasked(connection.Describe(rc))};
  }
  // A search can succeed and still return no entry, for instance when access rules hide it, and
  // entries[0] below needs one.
  if (entries.size() != 1) {
    return {Ds389SchemaRights::Answer::kUnasked,
            Unasked(connection.url() + ": the server's answer holds no entry " + subschemaDn)};
  }
  return SchemaRightsFrom(entries[0].Values(kLevelRights), connection.url(), subschemaDn, identity);
}

}  // namespace nds::ldap
