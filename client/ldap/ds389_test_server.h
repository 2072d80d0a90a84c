// A private 389 Directory Server for tests: a copy of the golden instance
// that scripts/ds389-server.sh makes once per build folder, in a new folder
// under /tmp, on ldap://127.0.0.1 and a free port and on its ldapi socket,
// stopped by its pid and removed at the end. Never a system instance.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nds::ldap {

class Ds389Server {
 public:
  // Whether 389-ds-base is installed here (its server and dscreate).
  static bool Installed();
  // Copies the golden instance into a new folder and starts it; null with
  // *error on failure.
  static std::unique_ptr<Ds389Server> Start(std::string* error);
  // Copies the golden instance twice and starts the copies as two suppliers
  // of the suffix, each with an agreement to the other (ds389-server.sh
  // suppliers); false with *error on failure.
  static bool StartSuppliers(std::unique_ptr<Ds389Server>* first,
                             std::unique_ptr<Ds389Server>* second, std::string* error);
  ~Ds389Server();  // stops every server of its folder and removes the folder
  Ds389Server(const Ds389Server&) = delete;
  Ds389Server& operator=(const Ds389Server&) = delete;

  bool Stop(std::string* error);
  bool StartAgain(std::string* error);
  bool running() const { return running_; }

  // Stops the server, checks that its error log holds no error of its run,
  // starts it again (on the same port) and compares the schema it serves with
  // what it served before, as a set of definitions. "" or what went wrong.
  std::string RestartCheck();
  // RestartCheck in two halves, for servers that replicate each other and
  // so stop together: suppliers paused, each one's schema read, all stopped
  // at once and their error logs checked; then each started (suppliers still
  // paused) and compared. Each "" or what went wrong.
  static std::string StopForCheck(const std::vector<Ds389Server*>& servers);
  std::string StartAfterCheck();
  // Stops every running one of servers at once (a supplier takes about 3 s
  // to stop); false with *error when one could not be stopped.
  static bool StopTogether(const std::vector<Ds389Server*>& servers, std::string* error);

  // Every attributeTypes and objectClasses value of cn=schema, read anonymously.
  bool ReadSchema(std::set<std::string>* values, std::string* error) const;

  const std::string& dir() const { return dir_; }
  int port() const { return port_; }
  std::string LdapUrl() const;   // ldap://127.0.0.1:PORT
  std::string LdapiUrl() const;  // ldapi:// of the socket; SASL EXTERNAL binds as the root DN
  static std::string RootDn();   // cn=Directory Manager
  std::string RootPasswordFile() const { return dir_ + "/root.pw"; }
  std::string ConfigDir() const;  // DIR/etc/dirsrv/slapd-kestrova-XXXXXXXX, a name of its own
  std::string ErrorLog() const { return dir_ + "/log/errors"; }
  std::string PidFile() const { return dir_ + "/run/slapd-kestrova.pid"; }

 private:
  explicit Ds389Server(std::string dir) : dir_(std::move(dir)) {}
  bool Script(const std::string& command, const std::vector<std::string>& extra,
              std::string* error) const;
  std::string dir_;
  int port_ = 0;
  bool running_ = false;
  bool supplier_ = false;                // made by StartSuppliers
  std::set<std::string> beforeRestart_;  // what StopForCheck read
};

}  // namespace nds::ldap
