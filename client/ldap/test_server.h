// A private slapd for tests: made by scripts/ldap-server.sh in a new folder
// under /tmp with its ldapi socket there and ldap://127.0.0.1 on a free port,
// stopped by its pid and removed at the end. Never the system's instance.
// Replicated sets of cn=config: a consumer of a running server (made a
// provider when it is not one), or a pair of providers; stop a provider
// before its consumers (destroy them in the order they were made).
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
    int attributeEntries = 1;  // cn={0}nds-attributes ... cn={k-1}nds-attributes-k when prepared
    bool provider = false;     // a provider of cn=config from the start (syncprov, replicator)
  };
  // Makes and starts a server; null with *error on failure.
  static std::unique_ptr<TestServer> Start(const Options& options, std::string* error);
  // Makes and starts a consumer of provider's cn=config, seeded from it, with
  // olcUpdateRef naming provider (writes get result 10) or without (53);
  // makes provider a provider first when it is not one. Null with *error.
  static std::unique_ptr<TestServer> StartReplica(const TestServer& provider, bool updateRef,
                                                  std::string* error);
  // As StartReplica; a consumer with pollSeconds > 0 asks its provider for
  // changes only every pollSeconds (refreshOnly), so it lags behind it.
  static std::unique_ptr<TestServer> StartReplica(const TestServer& provider, bool updateRef,
                                                  int pollSeconds, std::string* error);
  // Makes and starts one consumer of provider for each of updateRefs, side by
  // side; empty with *error when one fails (the others are then stopped).
  static std::vector<std::unique_ptr<TestServer>> StartReplicas(const TestServer& provider,
                                                                const std::vector<bool>& updateRefs,
                                                                std::string* error);
  // Makes and starts two providers of one configuration that replicate
  // cn=config both ways (server IDs 1 and 2); false with *error.
  static bool StartProviders(const Options& options, std::unique_ptr<TestServer>* first,
                             std::unique_ptr<TestServer>* second, std::string* error);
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

  // The subtree cn=schema,cn=config as the peer root reads it over ldapi
  // (ldapsearch -LLL -o ldif_wrap=no, user attributes only); false with *error.
  bool ConfigSchemaText(std::string* text, std::string* error) const;
  // The contextCSN values of cn=config, as served; false with *error.
  bool ContextCsn(std::vector<std::string>* values, std::string* error) const;
  // Waits, polling within a bound, until consumer serves the same
  // cn=schema,cn=config as provider, byte for byte; false with *error (the
  // first line that differs) when it does not in time.
  static bool WaitInStep(const TestServer& provider, const TestServer& consumer,
                         std::string* error);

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
  // A new server object of a new folder, not started; null with *error.
  static std::unique_ptr<TestServer> NewFolder(const Options& options, std::string* error);
  bool RunScript(const std::string& command, const std::vector<std::string>& extra,
                 const std::vector<std::string>& environment, std::string* error) const;
  std::string dir_;
  Options options_;
  int port_ = 0;
  bool running_ = false;
};

// A port on 127.0.0.1 below the system's ephemeral range (32768-60999) that
// nothing listens on now; 0 when none was found.
int FreePort();

// Runs argv with extra environment variables (NAME=VALUE); returns its exit
// status, with its standard output and error in *output.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::string* output);

// ldapmodify of ldif, written to file first, as the peer root over the
// ldapi URL (SASL EXTERNAL); "" or what went wrong.
std::string ModifyOverLdapi(const std::string& ldapiUrl, const std::string& ldif,
                            const std::string& file);

// The ldapi:// URL of the socket at path, its slashes escaped.
std::string LdapiUrlOf(const std::string& path);

// Every attributeTypes and objectClasses value ("KIND: VALUE") of the
// subschema entry subschemaDn that the server at url serves, read
// anonymously; false with *error when it could not be read.
bool ReadServedSchema(const std::string& url, const std::string& subschemaDn,
                      std::set<std::string>* values, std::string* error);

}  // namespace nds::ldap
