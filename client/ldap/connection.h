// One connection to an LDAP server over libldap, bound as the options say,
// with the few operations the directory needs, each waited for within a time
// limit. Every operation returns libldap's result code (LDAP_SUCCESS, 0, on
// success); Describe() turns one into a line with the server's own text.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct ldap LDAP;
typedef struct ldapmsg LDAPMessage;

namespace nds::ldap {

class PasswordFile;

// How the client reaches and binds to the server, from its environment.
struct ConnectOptions {
  std::string url;           // NDS_TREE: ldap://, ldaps:// or ldapi://
  std::string bindDn;        // NDS_BIND_DN; empty: SASL EXTERNAL over ldapi, else anonymous
  std::string passwordFile;  // NDS_BIND_PASSWORD_FILE: the password is the whole file
  bool startTls = false;     // NDS_LDAP_STARTTLS=1
};

// True for text that names an LDAP server rather than a tree store.
bool IsLdapUrl(const std::string& text);

struct LdapEntry {
  std::string dn;
  std::vector<std::pair<std::string, std::vector<std::string>>> attrs;  // in the server's order
  // The values of attr (any letter case); empty when absent.
  std::vector<std::string> Values(const std::string& attr) const;
};

// A request control sent with an operation: its OID, its value as the BER
// bytes the control defines, and whether the server must refuse the request
// (criticality) rather than answer it without the control.
struct LdapControl {
  std::string oid;
  std::string value;
  bool critical = true;
};

struct LdapChange {
  enum class Op { kAdd, kDelete, kReplace };  // kReplace: never on a schema value
  Op op;
  std::string attr;
  std::vector<std::string> values;
};

class Connection {
 public:
  // Connects and binds. Returns null with *error holding one line (the URL
  // and libldap's text) when the URL is bad, no server answers in time, TLS
  // fails, the password file is unfit or the bind is refused. The password is
  // read from its file, sent, and wiped.
  //
  // The time limits are libldap's TIMEOUT (each operation) and
  // NETWORK_TIMEOUT (connecting, and a password pipe) as the user's
  // ldap.conf / ldaprc set them, else kDefaultLimitSeconds. An operation
  // whose limit runs out returns LDAP_TIMEOUT and is abandoned; from then on,
  // as after a lost connection, every operation fails at once with that code.
  static constexpr long kDefaultLimitSeconds = 30;
  static std::unique_ptr<Connection> Open(const ConnectOptions& options, std::string* error);
  // As Open, for several connections bound as one identity: the password is
  // read from its file into *password at the first call (when *password is
  // still empty) and used as it stands at the later ones, so a pipe is read
  // once. On failure *code (when not null) is libldap's code of the step
  // that failed, LDAP_LOCAL_ERROR for an unfit setting or password file.
  static std::unique_ptr<Connection> Open(const ConnectOptions& options, PasswordFile* password,
                                          std::string* error, int* code);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  enum class Scope { kBase, kOne, kSubtree };
  // control, when not null, goes with the request.
  int Search(const std::string& base, Scope scope, const std::vector<std::string>& attrs,
             std::vector<LdapEntry>* entries, const std::string& filter = "(objectClass=*)",
             const LdapControl* control = nullptr);
  int Modify(const std::string& dn, const std::vector<LdapChange>& changes);
  int Add(const std::string& dn, const std::vector<LdapChange>& attrs);
  // The authorization identity ("dn:" and the DN, without the blank some
  // servers put after the colon; empty for anonymous).
  int WhoAmI(std::string* identity);

  // "URL: libldap's text for code (code): the server's message".
  std::string Describe(int code) const;
  const std::string& url() const { return url_; }
  // The referrals of the last result that gave any (result 10), as the
  // server sent them; never followed.
  const std::vector<std::string>& referrals() const { return referrals_; }
  // The time limit of each operation, in seconds.
  long limitSeconds() const { return limit_.tv_sec; }

 private:
  Connection(LDAP* ld, std::string url, timeval limit)
      : ld_(ld), url_(std::move(url)), limit_(limit) {}
  int StartTls();
  int Bind(const char* dn, const char* mechanism, char* credentials, std::size_t size);
  // Waits within the limit for the whole result of the operation sent as
  // msgid (sent: libldap's code for sending it) into *result.
  int Await(int sent, int msgid, LDAPMessage** result);
  // Await for an operation answered by one result message: its result code.
  int Finish(int sent, int msgid);
  // Keeps a code that leaves the connection unusable, so later operations fail at once.
  int Settle(int code);

  LDAP* ld_;
  std::string url_;
  timeval limit_;
  std::vector<std::string> referrals_;
  int broken_ = 0;  // LDAP_TIMEOUT or LDAP_SERVER_DOWN once the connection is unusable
};

}  // namespace nds::ldap
