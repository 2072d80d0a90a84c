/*
 * Wraps a libldap handle so that each request is sent without blocking for its answer and then
 * waited for within a fixed limit. Open checks the settings, makes the handle, sets its limits,
 * then runs StartTLS and the bind in that order, so a password follows the encryption. Await
 * collects a whole answer, and Finish adds the parsing where a result code is all that is wanted.
 * Settle records a timeout or lost server in broken_, which the public operations return before
 * they send anything more.
 */
#include "client/ldap/connection.h"

#include <ldap.h>

#include <chrono>
#include <cstring>

#include "client/ldap/password_file.h"
#include "common/ascii.h"

namespace nds::ldap {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  return ascii::EqualsIgnoringCase(a, b);
}

// The user's libldap limit for option (LDAP_OPT_TIMEOUT or
// LDAP_OPT_NETWORK_TIMEOUT), or the default when it is unset or zero (which
// would end every wait at once); set on ld, so libldap's own waits keep it.
timeval Limit(LDAP* ld, int option) {
  timeval limit{Connection::kDefaultLimitSeconds, 0};
  timeval* set = nullptr;
  if (ldap_get_option(ld, option, &set) == LDAP_OPT_SUCCESS && set != nullptr) {
    // A negative limit, which libldap takes as waiting without end, fails both tests and gives way
    // to the default. A limit of {0, 500000} passes the second test and is kept.
    if (set->tv_sec > 0 || (set->tv_sec == 0 && set->tv_usec > 0)) limit = *set;
    ldap_memfree(set);
  }
  ldap_set_option(ld, option, &limit);
  return limit;
}

std::chrono::milliseconds Milliseconds(const timeval& limit) {
  return std::chrono::milliseconds(limit.tv_sec * 1000 + limit.tv_usec / 1000);
}

// Why the bind options cannot be used; "" when they can.
std::string UnfitBind(const ConnectOptions& options) {
  // Both settings or neither: in LDAP a simple bind with a DN and no password is an
  // unauthenticated bind, which a server may accept as anonymous.
  if (!options.bindDn.empty() && options.passwordFile.empty()) {
    return "NDS_BIND_DN is set without NDS_BIND_PASSWORD_FILE";
  }
  if (options.bindDn.empty() && !options.passwordFile.empty()) {
    return "NDS_BIND_PASSWORD_FILE is set without NDS_BIND_DN";
  }
  return "";
}

bool IsLdapi(const std::string& url) {
  return url.size() >= 8 && SameName(url.substr(0, 8), "ldapi://");
}

// Why the transport the options ask for cannot be had: TLS (ldaps://,
// NDS_LDAP_STARTTLS) from a libldap built without it, as the Windows
// build's is; "" when it can.
std::string UnfitTransport(const ConnectOptions& options) {
  const bool tls = options.startTls ||
                   (options.url.size() >= 8 && SameName(options.url.substr(0, 8), "ldaps://"));
  char* package = nullptr;
  // The package name can be read only from a libldap built with TLS, so the query serves as the
  // test. When TLS is not asked for, the query is skipped and package stays null, which
  // ldap_memfree accepts.
  if (!tls || ldap_get_option(nullptr, LDAP_OPT_X_TLS_PACKAGE, &package) == LDAP_OPT_SUCCESS) {
    ldap_memfree(package);
    return "";
  }
  return "this build's LDAP client has no TLS (ldaps://, NDS_LDAP_STARTTLS)";
}

// Frees a result message (or chain) when it goes.
struct Message {
  // The message is still null when Await fails, and ldap_msgfree accepts that. A copy would free
  // the same chain twice, so these are kept as locals.
  ~Message() { ldap_msgfree(message); }
  LDAPMessage* message = nullptr;
};

// Fills slot at of both holders and returns the address of the LDAPMod there. The struct wants
// non-const pointers, hence the casts. Values go as C strings, so they must hold no NUL byte.
LDAPMod* MakeMod(const LdapChange& change, std::vector<std::vector<char*>>* valueArrays,
                 std::vector<LDAPMod>* mods, std::size_t at) {
  std::vector<char*>& values = (*valueArrays)[at];
  for (const std::string& value : change.values) values.push_back(const_cast<char*>(value.c_str()));
  values.push_back(nullptr);
  LDAPMod& mod = (*mods)[at];
  switch (change.op) {
    case LdapChange::Op::kAdd:
      mod.mod_op = LDAP_MOD_ADD;
      break;
    case LdapChange::Op::kDelete:
      mod.mod_op = LDAP_MOD_DELETE;
      break;
    case LdapChange::Op::kReplace:
      mod.mod_op = LDAP_MOD_REPLACE;
      break;
  }
  mod.mod_type = const_cast<char*>(change.attr.c_str());
  mod.mod_values = values.data();
  return &mod;
}

// The LDAPMod array of changes; valid while changes and the holders live.
struct Mods {
  // Both vectors get their full size before any address is taken, since growing them would move
  // the elements that pointers refers to. A copy of this struct would still point into the
  // original.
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
  PasswordFile password;
  return Open(options, &password, error, nullptr);
}

std::unique_ptr<Connection> Connection::Open(const ConnectOptions& options, PasswordFile* password,
                                             std::string* error, int* code) {
  const auto refused = [&](int rc, std::string line) {
    if (code != nullptr) *code = rc;
    *error = std::move(line);
    return nullptr;
  };
  const std::string unfit = UnfitBind(options);
  if (!unfit.empty()) return refused(LDAP_LOCAL_ERROR, options.url + ": " + unfit);
  const std::string transport = UnfitTransport(options);
  if (!transport.empty()) return refused(LDAP_NOT_SUPPORTED, options.url + ": " + transport);
  LDAP* ld = nullptr;
  // This makes the handle from the URL; the network connection is opened by the first request, so
  // the options set below are already in force for it.
  const int rc = ldap_initialize(&ld, options.url.c_str());
  if (rc != LDAP_SUCCESS) return refused(rc, options.url + ": " + ldap_err2string(rc));
  const int version = LDAP_VERSION3;
  ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
  // With chasing off, a referral comes back as result 10 and Finish keeps its URLs; otherwise
  // libldap would contact the named server by itself.
  ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  const timeval network = Limit(ld, LDAP_OPT_NETWORK_TIMEOUT);
  // From here the Connection owns ld, so a later failure unbinds it on the way out.
  std::unique_ptr<Connection> connection(
      new Connection(ld, options.url, Limit(ld, LDAP_OPT_TIMEOUT)));
  const auto failed = [&](int failure) { return refused(failure, connection->Describe(failure)); };
  if (options.startTls) {
    if (const int failure = connection->StartTls(); failure != LDAP_SUCCESS) return failed(failure);
  }
  if (!options.bindDn.empty()) {
    std::string why;
    // An empty buffer counts as not yet read, so a second connection reuses the bytes the first
    // one read. The network limit also bounds this read.
    if (password->size() == 0 &&
        !password->Read(options.passwordFile, Milliseconds(network), &why)) {
      return refused(LDAP_LOCAL_ERROR, options.url + ": " + why);
    }
    const int failure = connection->Bind(options.bindDn.c_str(), LDAP_SASL_SIMPLE, password->data(),
                                         password->size());
    if (failure != LDAP_SUCCESS) return failed(failure);
  } else if (IsLdapi(options.url)) {
    // An empty initial response: the identity the socket's peer has.
    char empty[] = "";
    // The credentials pointer is non-null with length 0: libldap then sends an empty response,
    // whereas a null pointer would leave it out and the server would have to ask for it in a
    // further step.
    const int failure = connection->Bind(nullptr, "EXTERNAL", empty, 0);
    if (failure != LDAP_SUCCESS) return failed(failure);
  }
  return connection;
}

// Sends no request that waits: the unbind is one message and the close.
Connection::~Connection() { ldap_unbind_ext(ld_, nullptr, nullptr); }

// Nothing resets broken_. Other codes, such as a refusal by the server, pass through and leave the
// connection usable.
int Connection::Settle(int code) {
  if (code == LDAP_TIMEOUT || code == LDAP_SERVER_DOWN) broken_ = code;
  return code;
}

int Connection::Await(int sent, int msgid, LDAPMessage** result) {
  if (sent != LDAP_SUCCESS) return Settle(sent);
  timeval limit = limit_;
  // LDAP_MSG_ALL holds back a search's entries until its final result is there, so one limit
  // covers the whole answer. On success the message belongs to the caller, who frees it through
  // Message.
  const int got = ldap_result(ld_, msgid, LDAP_MSG_ALL, &limit, result);
  if (got > 0) return LDAP_SUCCESS;
  if (got == 0) {
    // No answer in time: the server is told to drop the request, and no
    // stale server text is left for Describe.
    ldap_abandon_ext(ld_, msgid, nullptr, nullptr);
    ldap_set_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, nullptr);
    return Settle(LDAP_TIMEOUT);
  }
  int code = LDAP_OTHER;
  ldap_get_option(ld_, LDAP_OPT_RESULT_CODE, &code);
  return Settle(code);
}

int Connection::Finish(int sent, int msgid) {
  Message result;
  const int rc = Await(sent, msgid, &result.message);
  if (rc != LDAP_SUCCESS) return rc;
  int code = LDAP_OTHER;
  char** referrals = nullptr;
  // The last argument, 0, leaves the message for result's destructor to free. parsed tells whether
  // the message could be read and code what the server answered, so code counts only when parsed
  // is a success.
  const int parsed =
      ldap_parse_result(ld_, result.message, &code, nullptr, nullptr, &referrals, nullptr, 0);
  // Replaced at each result parsed here, so a caller must read the referrals of one Modify before
  // sending another.
  referrals_.clear();
  for (char** r = referrals; r != nullptr && *r != nullptr; ++r) referrals_.emplace_back(*r);
  ber_memvfree(reinterpret_cast<void**>(referrals));
  return parsed != LDAP_SUCCESS ? parsed : code;
}

int Connection::StartTls() {
  int msgid = 0;
  const int sent =
      ldap_extended_operation(ld_, LDAP_EXOP_START_TLS, nullptr, nullptr, nullptr, &msgid);
  const int rc = Finish(sent, msgid);
  // The handshake is bounded by the network limit set on ld.
  return rc != LDAP_SUCCESS ? rc : Settle(ldap_install_tls(ld_));
}

int Connection::Bind(const char* dn, const char* mechanism, char* credentials, std::size_t size) {
  berval secret{static_cast<ber_len_t>(size), credentials};
  int msgid = 0;
  const int sent = ldap_sasl_bind(ld_, dn, mechanism, &secret, nullptr, nullptr, &msgid);
  return Finish(sent, msgid);
}

// All or nothing: *entries is touched only once the server reports success, so a search cut off by
// a size limit returns that code and no partial list. Empty attrs asks for all user attributes.
int Connection::Search(const std::string& base, Scope scope, const std::vector<std::string>& attrs,
                       std::vector<LdapEntry>* entries, const std::string& filter,
                       const LdapControl* control) {
  std::vector<char*> names;
  for (const std::string& attr : attrs) names.push_back(const_cast<char*>(attr.c_str()));
  names.push_back(nullptr);
  const int ldapScope = scope == Scope::kBase  ? LDAP_SCOPE_BASE
                        : scope == Scope::kOne ? LDAP_SCOPE_ONELEVEL
                                               : LDAP_SCOPE_SUBTREE;
  if (broken_ != 0) return broken_;
  // libldap only reads the control; it lives as long as the call.
  LDAPControl request{};
  LDAPControl* controls[2] = {nullptr, nullptr};
  if (control != nullptr) {
    request.ldctl_oid = const_cast<char*>(control->oid.c_str());
    request.ldctl_value.bv_val = const_cast<char*>(control->value.data());
    request.ldctl_value.bv_len = static_cast<ber_len_t>(control->value.size());
    request.ldctl_iscritical = control->critical ? 1 : 0;
    controls[0] = &request;
  }
  int msgid = 0;
  const int sent = ldap_search_ext(ld_, base.c_str(), ldapScope, filter.c_str(), names.data(), 0,
                                   control != nullptr ? controls : nullptr, nullptr, nullptr,
                                   LDAP_NO_LIMIT, &msgid);
  Message result;
  int rc = Await(sent, msgid, &result.message);
  if (rc != LDAP_SUCCESS) return rc;
  int code = LDAP_OTHER;
  rc = ldap_parse_result(ld_, result.message, &code, nullptr, nullptr, nullptr, nullptr, 0);
  if (rc != LDAP_SUCCESS) return rc;
  if (code != LDAP_SUCCESS) return code;
  entries->clear();
  // This walk visits the entries and passes over any continuation references in the chain.
  for (LDAPMessage* e = ldap_first_entry(ld_, result.message); e != nullptr;
       e = ldap_next_entry(ld_, e)) {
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
    // The 0 keeps the buffer, which belongs to the result message.
    if (ber != nullptr) ber_free(ber, 0);
    entries->push_back(std::move(entry));
  }
  return LDAP_SUCCESS;
}

int Connection::Modify(const std::string& dn, const std::vector<LdapChange>& changes) {
  if (broken_ != 0) return broken_;
  Mods mods(changes);
  int msgid = 0;
  const int sent = ldap_modify_ext(ld_, dn.c_str(), mods.pointers.data(), nullptr, nullptr, &msgid);
  return Finish(sent, msgid);
}

int Connection::Add(const std::string& dn, const std::vector<LdapChange>& attrs) {
  if (broken_ != 0) return broken_;
  // An add request has no operation per attribute, so each change's op has no effect here.
  Mods mods(attrs);
  int msgid = 0;
  const int sent = ldap_add_ext(ld_, dn.c_str(), mods.pointers.data(), nullptr, nullptr, &msgid);
  return Finish(sent, msgid);
}

// Finish would free the message while the identity is still to be read from it, so this parses
// twice: first the result code, then the extended response.
int Connection::WhoAmI(std::string* identity) {
  if (broken_ != 0) return broken_;
  int msgid = 0;
  Message result;
  const int sent = ldap_whoami(ld_, nullptr, nullptr, &msgid);
  int rc = Await(sent, msgid, &result.message);
  if (rc != LDAP_SUCCESS) return rc;
  int code = LDAP_OTHER;
  rc = ldap_parse_result(ld_, result.message, &code, nullptr, nullptr, nullptr, nullptr, 0);
  if (rc != LDAP_SUCCESS) return rc;
  if (code != LDAP_SUCCESS) return code;
  berval* authzid = nullptr;
  char* oid = nullptr;
  rc = ldap_parse_extended_result(ld_, result.message, &oid, &authzid, 0);
  ldap_memfree(oid);
  if (rc != LDAP_SUCCESS) return rc;
  identity->clear();
  if (authzid != nullptr) {
    identity->assign(authzid->bv_val, authzid->bv_len);
    ber_bvfree(authzid);
  }
  // 389 Directory Server answers "dn: uid=..."; the DN starts after the blanks.
  if (identity->rfind("dn:", 0) == 0) {
    // "dn: uid=a" has its DN at 4, so one character is erased and "dn:uid=a" is left. If only
    // blanks follow the colon, they all go.
    const std::size_t dn = identity->find_first_not_of(' ', 3);
    identity->erase(3, (dn == std::string::npos ? identity->size() : dn) - 3);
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
