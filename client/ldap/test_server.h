// A private slapd for tests: made by scripts/ldap-server.sh in a new folder
// under /tmp with its ldapi socket there and ldap://127.0.0.1 on a free port,
// stopped by its pid and removed at the end. Never the system's instance.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace nds::ldap {

class TestServer {
 public:
  struct Options {
    std::vector<std::string> schemas = {"core"};  // LDIF files of /etc/ldap/schema, in order
    bool prepared = true;                         // with cn={0}nds-attributes
  };
  // Makes and starts a server; null with *error on failure.
  static std::unique_ptr<TestServer> Start(const Options& options, std::string* error);
  ~TestServer();  // stops the server and removes its folder
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  bool Stop(std::string* error);
  bool StartAgain(std::string* error);
  bool running() const { return running_; }

  // Stops the server, checks its configuration with slaptest, starts it
  // again and compares the schema it serves with what it served before, as a
  // set of definitions. Returns "" or what went wrong, with the differences.
  std::string RestartCheck();

  // Every attributeTypes and objectClasses value the server serves, read by
  // the peer root over ldapi.
  bool ReadSchema(std::set<std::string>* values, std::string* error) const;

  const std::string& dir() const { return dir_; }
  int port() const { return port_; }
  std::string LdapUrl() const;   // ldap://127.0.0.1:PORT
  std::string LdapiUrl() const;  // ldapi:// of the socket in dir()
  static std::string WriterDn();
  static std::string ReaderDn();
  std::string WriterPasswordFile() const { return dir_ + "/writer.pw"; }
  std::string ReaderPasswordFile() const { return dir_ + "/reader.pw"; }
  std::string ConfigDir() const { return dir_ + "/slapd.d"; }

  // Runs scripts/ldap-server.sh COMMAND dir() [extra]; false with its output in *error.
  bool Script(const std::string& command, const std::vector<std::string>& extra,
              std::string* error) const;

 private:
  TestServer(std::string dir, Options options)
      : dir_(std::move(dir)), options_(std::move(options)) {}
  std::string dir_;
  Options options_;
  int port_ = 0;
  bool running_ = false;
};

// Runs argv with extra environment variables (NAME=VALUE); returns its exit
// status, with its standard output and error in *output.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::string* output);

}  // namespace nds::ldap
