/*
 * Builds an LdapOptions from a url and the process environment. Settings gather in a local result
 * that is moved to the caller after the last check, so a refused setting leaves *options
 * untouched. An unset variable keeps the struct's default; one set to the empty string differs by
 * setting, as the branches show.
 */
#include "client/ldap/ldap_options.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "client/ldap/config_view.h"

namespace nds::ldap {
namespace {

// Takes plain decimal digits and nothing else: std::from_chars skips no blanks and accepts no plus
// sign, and for an unsigned type no minus. "437x" stops short of end and "65536" is out of range;
// both return false with *value unchanged.
bool ParseNumber(const char* text, std::uint16_t* value) {
  const char* end = text + std::char_traits<char>::length(text);
  std::uint16_t parsed = 0;
  const auto [at, ec] = std::from_chars(text, end, parsed);
  if (ec != std::errc() || at != end || at == text) return false;
  *value = parsed;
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
    // The variable replaces the default list instead of adding to it, so a value with no names in
    // it leaves no base schemas.
    result.baseSchemas.clear();
    std::string name;
    // The terminator goes through the separator branch too, since it must close the last name.
    // "core, Cosine" stores "core" at the comma, nothing at the blank because name is empty, and
    // "cosine" at the end.
    for (const char* c = base;; ++c) {
      if (*c == ',' || *c == ' ' || *c == '\0') {
        if (!name.empty()) result.baseSchemas.push_back(AsciiLower(name));
        name.clear();
        if (*c == '\0') break;
      } else {
        name.push_back(*c);
      }
    }
  }
  // The replicas a restore waits for, and who it asks them as: a consumer's
  // identities are its own, so NDS_LDAP_REPLICA_BIND_DN with
  // NDS_LDAP_REPLICA_PASSWORD_FILE (read by the rules of NDS_BIND_PASSWORD_FILE)
  // where either is set, else the restore's own bind.
  if (const char* replicas = std::getenv("NDS_LDAP_REPLICAS")) {
    result.replicas = BlankSeparated(replicas);
  }
  if (const char* dn = std::getenv("NDS_LDAP_REPLICA_BIND_DN")) result.replicaIdentity.bindDn = dn;
  if (const char* file = std::getenv("NDS_LDAP_REPLICA_PASSWORD_FILE")) {
    result.replicaIdentity.passwordFile = file;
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

}  // namespace nds::ldap
