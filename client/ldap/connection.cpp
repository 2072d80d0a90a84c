#include "client/ldap/connection.h"

#include <fcntl.h>
#include <ldap.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nds::ldap {
namespace {

constexpr int kNetworkTimeoutSeconds = 10;
constexpr std::size_t kMaxPasswordBytes = 4096;

bool SameLetters(char a, char b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return lower(a) == lower(b);
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!SameLetters(a[i], b[i])) return false;
  }
  return true;
}

// The password file's whole content, as the OpenLDAP tools' -y read it;
// wiped when it goes out of scope.
class Password {
 public:
  ~Password() { explicit_bzero(bytes_, sizeof bytes_); }
  bool Read(const std::string& path, std::string* error) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      *error = "cannot read the password file " + path + " (" + std::strerror(errno) + ")";
      return false;
    }
    while (size_ < sizeof bytes_) {
      const ssize_t n = read(fd, bytes_ + size_, sizeof bytes_ - size_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        *error = "cannot read the password file " + path + " (" + std::strerror(errno) + ")";
        close(fd);
        return false;
      }
      if (n == 0) break;
      size_ += static_cast<std::size_t>(n);
    }
    close(fd);
    if (size_ == sizeof bytes_) {
      *error = "the password file " + path + " is too large to hold a password";
      return false;
    }
    return true;
  }
  berval Credentials() { return berval{static_cast<ber_len_t>(size_), bytes_}; }

 private:
  char bytes_[kMaxPasswordBytes];
  std::size_t size_ = 0;
};

LDAPMod* MakeMod(const LdapChange& change, std::vector<std::vector<char*>>* valueArrays,
                 std::vector<LDAPMod>* mods, std::size_t at) {
  std::vector<char*>& values = (*valueArrays)[at];
  for (const std::string& value : change.values) values.push_back(const_cast<char*>(value.c_str()));
  values.push_back(nullptr);
  LDAPMod& mod = (*mods)[at];
  mod.mod_op = change.op == LdapChange::Op::kAdd ? LDAP_MOD_ADD : LDAP_MOD_DELETE;
  mod.mod_type = const_cast<char*>(change.attr.c_str());
  mod.mod_values = values.data();
  return &mod;
}

// The LDAPMod array of changes; valid while changes and the holders live.
struct Mods {
  explicit Mods(const std::vector<LdapChange>& changes)
      : values(changes.size()), mods(changes.size()) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      pointers.push_back(MakeMod(changes[i], &values, &mods, i));
    }
    pointers.push_back(nullptr);
  }
  std::vector<std::vector<char*>> values;
  std::vector<LDAPMod> mods;
  std::vector<LDAPMod*> pointers;
};

}  // namespace

bool IsLdapUrl(const std::string& text) {
  for (const char* scheme : {"ldap://", "ldaps://", "ldapi://"}) {
    const std::size_t n = std::strlen(scheme);
    if (text.size() >= n && SameName(text.substr(0, n), scheme)) return true;
  }
  return false;
}

std::vector<std::string> LdapEntry::Values(const std::string& attr) const {
  for (const auto& [name, values] : attrs) {
    if (SameName(name, attr)) return values;
  }
  return {};
}

std::unique_ptr<Connection> Connection::Open(const ConnectOptions& options, std::string* error) {
  LDAP* ld = nullptr;
  const auto fail = [&](const std::string& why) {
    *error = options.url + ": " + why;
    if (ld != nullptr) ldap_unbind_ext_s(ld, nullptr, nullptr);
    return nullptr;
  };
  int rc = ldap_initialize(&ld, options.url.c_str());
  if (rc != LDAP_SUCCESS) {
    ld = nullptr;
    return fail(ldap_err2string(rc));
  }
  std::unique_ptr<Connection> connection(new Connection(ld, options.url));
  const int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  timeval timeout{kNetworkTimeoutSeconds, 0};
  ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout);
  const auto failed = [&](int code) {
    *error = connection->Describe(code);
    return nullptr;
  };
  if (options.startTls) {
    rc = ldap_start_tls_s(ld, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) return failed(rc);
  }
  if (!options.bindDn.empty()) {
    Password password;
    std::string why;
    if (options.passwordFile.empty()) {
      *error = options.url + ": NDS_BIND_DN is set without NDS_BIND_PASSWORD_FILE";
      return nullptr;
    }
    if (!password.Read(options.passwordFile, &why)) {
      *error = options.url + ": " + why;
      return nullptr;
    }
    berval credentials = password.Credentials();
    rc = ldap_sasl_bind_s(ld, options.bindDn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr,
                          nullptr, nullptr);
    if (rc != LDAP_SUCCESS) return failed(rc);
  } else if (options.url.size() >= 8 && SameName(options.url.substr(0, 8), "ldapi://")) {
    // An empty initial response: the identity the socket's peer has.
    char empty[] = "";
    berval none{0, empty};
    rc = ldap_sasl_bind_s(ld, nullptr, "EXTERNAL", &none, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS) return failed(rc);
  }
  return connection;
}

Connection::~Connection() { ldap_unbind_ext_s(ld_, nullptr, nullptr); }

int Connection::Search(const std::string& base, Scope scope, const std::vector<std::string>& attrs,
                       std::vector<LdapEntry>* entries) {
  std::vector<char*> names;
  for (const std::string& attr : attrs) names.push_back(const_cast<char*>(attr.c_str()));
  names.push_back(nullptr);
  const int ldapScope = scope == Scope::kBase  ? LDAP_SCOPE_BASE
                        : scope == Scope::kOne ? LDAP_SCOPE_ONELEVEL
                                               : LDAP_SCOPE_SUBTREE;
  LDAPMessage* result = nullptr;
  const int rc = ldap_search_ext_s(ld_, base.c_str(), ldapScope, "(objectClass=*)", names.data(), 0,
                                   nullptr, nullptr, nullptr, LDAP_NO_LIMIT, &result);
  struct Free {
    LDAPMessage* message;
    ~Free() { ldap_msgfree(message); }
  } freeResult{result};
  if (rc != LDAP_SUCCESS) return rc;
  entries->clear();
  for (LDAPMessage* e = ldap_first_entry(ld_, result); e != nullptr; e = ldap_next_entry(ld_, e)) {
    LdapEntry entry;
    char* dn = ldap_get_dn(ld_, e);
    if (dn != nullptr) entry.dn = dn;
    ldap_memfree(dn);
    BerElement* ber = nullptr;
    for (char* attr = ldap_first_attribute(ld_, e, &ber); attr != nullptr;
         attr = ldap_next_attribute(ld_, e, ber)) {
      std::vector<std::string> values;
      berval** raw = ldap_get_values_len(ld_, e, attr);
      for (int i = 0; raw != nullptr && raw[i] != nullptr; ++i) {
        values.emplace_back(raw[i]->bv_val, raw[i]->bv_len);
      }
      ldap_value_free_len(raw);
      entry.attrs.emplace_back(attr, std::move(values));
      ldap_memfree(attr);
    }
    if (ber != nullptr) ber_free(ber, 0);
    entries->push_back(std::move(entry));
  }
  return LDAP_SUCCESS;
}

int Connection::Modify(const std::string& dn, const std::vector<LdapChange>& changes) {
  Mods mods(changes);
  return ldap_modify_ext_s(ld_, dn.c_str(), mods.pointers.data(), nullptr, nullptr);
}

int Connection::Add(const std::string& dn, const std::vector<LdapChange>& attrs) {
  Mods mods(attrs);
  return ldap_add_ext_s(ld_, dn.c_str(), mods.pointers.data(), nullptr, nullptr);
}

int Connection::WhoAmI(std::string* identity) {
  berval* authzid = nullptr;
  const int rc = ldap_whoami_s(ld_, &authzid, nullptr, nullptr);
  if (rc != LDAP_SUCCESS) return rc;
  identity->clear();
  if (authzid != nullptr) {
    identity->assign(authzid->bv_val, authzid->bv_len);
    ber_bvfree(authzid);
  }
  return LDAP_SUCCESS;
}

std::string Connection::Describe(int code) const {
  std::string text = url_ + ": " + ldap_err2string(code) + " (" + std::to_string(code) + ")";
  char* message = nullptr;
  if (ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &message) == LDAP_OPT_SUCCESS &&
      message != nullptr) {
    if (*message != '\0') text += std::string(": ") + message;
    ldap_memfree(message);
  }
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace nds::ldap
