/*
 * Runs private slapd servers for tests by calling scripts/ldap-server.sh and the OpenLDAP tools as
 * child processes. A server object owns one folder under /tmp; its running flag decides whether a
 * stop or start does anything. The starting methods make a folder, draw a port and run a script
 * command, with a bounded number of tries since another program may take the port first. The
 * checking methods read the schema over the server's ldapi socket, so they need it running, and
 * compare it across a restart or between two servers.
 */
#include "client/ldap/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "client/ldap/connection.h"

extern char** environ;

namespace nds::ldap {
namespace {

// Bounds the tries of StartAgain, StartReplica and StartProviders alike, so a script that fails
// for a lasting reason ends in an error and not in an endless loop.
constexpr int kStartAttempts = 5;

// Ports a test server may take: below the system's ephemeral range
// (32768-60999), so no client connection of the host can hold one.
constexpr int kFirstPort = 20000;
// 20000 + 12768 = 32768, the first ephemeral port, so the highest port drawn is 32767.
constexpr int kPortCount = 12768;
constexpr int kPortTries = 64;

}  // namespace

// Servers may be started side by side.
int FreePort() {
  // The generator below is shared by the threads of StartReplicas; without the lock they would
  // race on its state.
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  // The process ID is part of the seed so that test programs started in the same second do not
  // draw the same sequence of ports.
  static std::minstd_rand draw(static_cast<unsigned>(getpid()) * 7919u +
                               static_cast<unsigned>(time(nullptr)));
  for (int attempt = 0; attempt < kPortTries; ++attempt) {
    // The remainder is 0 to 12767: a draw of 25541 leaves 5 and gives port 20005.
    const int port = kFirstPort + static_cast<int>(draw() % kPortCount);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    // Binding is the test: it fails when the port is in use. The socket is closed before the port
    // is returned, so nothing reserves it, and a caller must be ready for its server to find it
    // taken.
    const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    close(fd);
    if (!taken) return port;
  }
  return 0;
}

namespace {

// Puts one space between words and none at the ends: {"core", "cosine"} gives "core cosine", and
// no words give "".
std::string Join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

}  // namespace

// Output goes to a temporary file, so the wait ends when the program itself exits, even if a
// process it left behind still holds the output open. argv must not be empty and its first word
// must be a path, as posix_spawn does not search PATH. Returns -1 when the file or the process
// cannot be made.
int RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::string* output) {
  char outputPath[] = "/tmp/nds-ldap-run-XXXXXX";
  const int fd = mkstemp(outputPath);
  if (fd < 0) return -1;
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), environment.begin(), environment.end());
  // Pointers are taken only once env is complete: adding a string later could move the others and
  // leave these dangling.
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both streams share one open file and its offset, so errors and normal output stand in the
  // order they were written. Input is /dev/null, so a program that asks for something reads end of
  // file and does not hang.
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fd);
  int status = -1;
  if (spawned == 0) {
    // A signal can interrupt the wait; without the repeat the child would be left unreaped and its
    // status unknown.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  std::ifstream in(outputPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  *output = text.str();
  unlink(outputPath);
  if (spawned != 0) return -1;
  // A program ended by a signal gets the shell's form of status: SIGKILL, 9, gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::unique_ptr<TestServer> TestServer::NewFolder(const Options& options, std::string* error) {
  char dir[] = "/tmp/nds-ldap-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    *error = std::string("cannot make a server folder: ") + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<TestServer>(new TestServer(dir, options));
}

std::unique_ptr<TestServer> TestServer::Start(const Options& options, std::string* error) {
  std::unique_ptr<TestServer> server = NewFolder(options, error);
  // When the start fails, the server object goes here and its folder with it.
  if (server == nullptr || !server->StartAgain(error)) return nullptr;
  return server;
}

// A failed replica or providers command leaves its folders empty; a port
// taken between the look and slapd's bind is tried again with new folders.
std::unique_ptr<TestServer> TestServer::StartReplica(const TestServer& provider, bool updateRef,
                                                     std::string* error) {
  return StartReplica(provider, updateRef, 0, error);
}

std::unique_ptr<TestServer> TestServer::StartReplica(const TestServer& provider, bool updateRef,
                                                     int pollSeconds, std::string* error) {
  // The script reads the opposite sense: updateRef true is passed as 0, "no reference" being off.
  std::vector<std::string> environment = {"NDS_LDAP_NO_UPDATE_REF=" +
                                          std::string(updateRef ? "0" : "1")};
  if (pollSeconds > 0)
    environment.push_back("NDS_LDAP_SYNC_INTERVAL=" + std::to_string(pollSeconds));
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    // Each try has its own object; a failed one is destroyed at the end of its round, which
    // removes its folder. *error may still hold that try's text when a later one succeeds, so go
    // by the returned pointer.
    std::unique_ptr<TestServer> server = NewFolder(provider.options_, error);
    if (server == nullptr) return nullptr;
    server->port_ = FreePort();
    if (server->port_ == 0 || server->port_ == provider.port_) continue;
    if (provider.RunScript("replica", {server->dir_, std::to_string(server->port_)}, environment,
                           error)) {
      server->running_ = true;
      return server;
    }
  }
  return nullptr;
}

// The first consumer of a server that is no provider yet makes it one, so it
// is made alone; the others are made side by side.
std::vector<std::unique_ptr<TestServer>> TestServer::StartReplicas(
    const TestServer& provider, const std::vector<bool>& updateRefs, std::string* error) {
  // Both vectors get their full size before any thread starts, so each thread writes only its own
  // elements and nothing moves under it.
  std::vector<std::unique_ptr<TestServer>> servers(updateRefs.size());
  std::vector<std::string> errors(updateRefs.size());
  std::size_t first = 0;
  // The file replicator.pw in the provider's folder is the sign that it is a provider already.
  if (!servers.empty() && !std::filesystem::exists(provider.dir_ + "/replicator.pw")) {
    servers[0] = StartReplica(provider, updateRefs[0], &errors[0]);
    first = 1;
  }
  std::vector<std::thread> threads;
  for (std::size_t i = first; i < servers.size(); ++i) {
    // i is captured by value because the loop changes it while the threads run.
    threads.emplace_back(
        [&, i] { servers[i] = StartReplica(provider, updateRefs[i], &errors[i]); });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (servers[i] == nullptr) {
      *error = errors[i];
      // Leaving here destroys the consumers that did start, which stops them and removes their
      // folders.
      return {};
    }
  }
  return servers;
}

bool TestServer::StartProviders(const Options& options, std::unique_ptr<TestServer>* first,
                                std::unique_ptr<TestServer>* second, std::string* error) {
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    std::unique_ptr<TestServer> one = NewFolder(options, error);
    std::unique_ptr<TestServer> two = one == nullptr ? nullptr : NewFolder(options, error);
    if (two == nullptr) return false;
    // Neither port is held after its draw, so the two draws can give the same one; such a pair is
    // dropped and drawn again.
    one->port_ = FreePort();
    two->port_ = FreePort();
    if (one->port_ == 0 || two->port_ == 0 || one->port_ == two->port_) continue;
    if (one->RunScript("providers",
                       {std::to_string(one->port_), two->dir_, std::to_string(two->port_)}, {},
                       error)) {
      // One script command starts both servers, so both are marked running; otherwise their
      // destructors would leave them up.
      one->running_ = two->running_ = true;
      *first = std::move(one);
      *second = std::move(two);
      return true;
    }
  }
  return false;
}

TestServer::~TestServer() {
  std::string ignored;
  // The stop comes before the removal because the script finds the server by its folder. Removal
  // reports through an error code, as a destructor must not throw.
  Stop(&ignored);
  std::error_code code;
  std::filesystem::remove_all(dir_, code);
}

bool TestServer::Script(const std::string& command, const std::vector<std::string>& extra,
                        std::string* error) const {
  return RunScript(command, extra, {}, error);
}

bool TestServer::RunScript(const std::string& command, const std::vector<std::string>& extra,
                           const std::vector<std::string>& more, std::string* error) const {
  // For a start on port 20005 the command line is: /bin/bash .../ldap-server.sh start DIR 20005.
  // The options travel as environment variables.
  std::vector<std::string> argv = {"/bin/bash", KESTROVA_SOURCE_DIR "/scripts/ldap-server.sh",
                                   command, dir_};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::vector<std::string> environment = {
      "NDS_LDAP_SCHEMAS=" + Join(options_.schemas),
      "NDS_LDAP_UNPREPARED=" + std::string(options_.prepared ? "0" : "1"),
      "NDS_LDAP_ATTRIBUTE_ENTRIES=" + std::to_string(options_.attributeEntries),
      "NDS_LDAP_PROVIDER=" + std::string(options_.provider ? "1" : "0"),
      "NDS_SCHPREP=" KESTROVA_BIN_DIR "/schprep"};
  environment.insert(environment.end(), more.begin(), more.end());
  std::string output;
  const int status = RunProgram(argv, environment, &output);
  if (status != 0) {
    *error = "ldap-server.sh " + command + " exited with " + std::to_string(status) + ": " + output;
    return false;
  }
  return true;
}

bool TestServer::StartAgain(std::string* error) {
  if (running_) return true;
  // A port taken between the look and slapd's bind: try another.
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    // The first try keeps a port the server already had, so its URL stays the same across a
    // restart; a new one is drawn only for a first start or after a failed try.
    if (port_ == 0 || attempt > 0) port_ = FreePort();
    if (Script("start", {std::to_string(port_)}, error)) {
      running_ = true;
      return true;
    }
  }
  return false;
}

bool TestServer::Stop(std::string* error) {
  if (!running_) return true;
  // A failed stop leaves running_ true, so a later Stop, or the destructor, tries again.
  if (!Script("stop", {}, error)) return false;
  running_ = false;
  return true;
}

std::string TestServer::LdapUrl() const { return "ldap://127.0.0.1:" + std::to_string(port_); }

std::string LdapiUrlOf(const std::string& path) {
  std::string url = "ldapi://";
  for (char c : path) {
    if (c == '/') {
      url += "%2F";
    } else {
      url.push_back(c);
    }
  }
  return url;
}

std::string ModifyOverLdapi(const std::string& ldapiUrl, const std::string& ldif,
                            const std::string& file) {
  // The unnamed stream is closed at the end of this statement, so the whole text is in the file
  // before ldapmodify opens it.
  std::ofstream(file) << ldif;
  std::string output;
  const int status = RunProgram(
      {"/usr/bin/ldapmodify", "-Q", "-Y", "EXTERNAL", "-H", ldapiUrl, "-f", file}, {}, &output);
  return status == 0 ? "" : "ldapmodify exit " + std::to_string(status) + ": " + output;
}

std::string TestServer::LdapiUrl() const { return LdapiUrlOf(dir_ + "/ldapi"); }

std::string TestServer::WriterDn() { return "cn=writer,dc=kestrova,dc=test"; }
std::string TestServer::ReaderDn() { return "cn=reader,dc=kestrova,dc=test"; }

bool ReadServedSchema(const std::string& url, const std::string& subschemaDn,
                      std::set<std::string>* values, std::string* error) {
  ConnectOptions options;
  options.url = url;
  std::unique_ptr<Connection> connection = Connection::Open(options, error);
  if (connection == nullptr) return false;
  std::vector<LdapEntry> entries;
  const int rc = connection->Search(subschemaDn, Connection::Scope::kBase,
                                    {"attributeTypes", "objectClasses"}, &entries);
  // A base search must give exactly one entry; *values is cleared only after this check, so a
  // failed read leaves it as it was.
  if (rc != 0 || entries.size() != 1) {
    *error = connection->Describe(rc);
    return false;
  }
  values->clear();
  for (const char* kind : {"attributeTypes", "objectClasses"}) {
    // The kind in front keeps attribute types and classes apart within one set.
    for (const std::string& value : entries[0].Values(kind)) values->insert(kind + (": " + value));
  }
  return true;
}

bool TestServer::ReadSchema(std::set<std::string>* values, std::string* error) const {
  return ReadServedSchema(LdapiUrl(), "cn=Subschema", values, error);
}

bool TestServer::ConfigSchemaText(std::string* text, std::string* error) const {
  std::string output;
  // RunProgram mixes standard error into the text, so -Q matters: it keeps SASL messages out of
  // what WaitInStep compares. Without wrapping, each value is one line.
  const int status = RunProgram({"/usr/bin/ldapsearch", "-Q", "-LLL", "-Y", "EXTERNAL", "-H",
                                 LdapiUrl(), "-o", "ldif_wrap=no", "-b", "cn=schema,cn=config"},
                                {}, &output);
  if (status != 0) {
    *error = "ldapsearch of cn=schema,cn=config on " + LdapUrl() + " exited with " +
             std::to_string(status) + ": " + output;
    return false;
  }
  *text = output;
  return true;
}

bool TestServer::ContextCsn(std::vector<std::string>* values, std::string* error) const {
  ConnectOptions options;
  options.url = LdapiUrl();
  std::unique_ptr<Connection> connection = Connection::Open(options, error);
  if (connection == nullptr) return false;
  std::vector<LdapEntry> entries;
  const int rc =
      connection->Search("cn=config", Connection::Scope::kBase, {"contextCSN"}, &entries);
  if (rc != 0 || entries.size() != 1) {
    *error = connection->Describe(rc);
    return false;
  }
  *values = entries[0].Values("contextCSN");
  return true;
}

namespace {

// The first line where two texts differ, with its number.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream one(a), two(b);
  std::string x, y;
  for (int line = 1;; ++line) {
    const bool more = static_cast<bool>(std::getline(one, x));
    const bool moreToo = static_cast<bool>(std::getline(two, y));
    if (!more && !moreToo) return "";
    if (!more) x = "(end)";
    if (!moreToo) y = "(end)";
    if (x != y) return "line " + std::to_string(line) + ": " + x + " | " + y;
  }
}

}  // namespace

// A change reaches a consumer at once while it is connected; one that has
// just started or lost its provider connects again within its retry of 1 s.
bool TestServer::WaitInStep(const TestServer& provider, const TestServer& consumer,
                            std::string* error) {
  // 400 pauses of 25 ms make 10 s, plus the time of the reads, well over the retry of 1 s. Both
  // servers are read in each poll, and a failed read ends the wait at once.
  constexpr int kPolls = 400;
  constexpr auto kPause = std::chrono::milliseconds(25);
  std::string want, have;
  for (int poll = 0; poll < kPolls; ++poll) {
    if (!provider.ConfigSchemaText(&want, error) || !consumer.ConfigSchemaText(&have, error)) {
      return false;
    }
    if (want == have) return true;
    std::this_thread::sleep_for(kPause);
  }
  *error = consumer.LdapUrl() + " does not serve the cn=schema,cn=config of " + provider.LdapUrl() +
           " after " + std::to_string(kPolls) + " polls; first difference, " +
           FirstDifference(want, have);
  return false;
}

std::string TestServer::RestartCheck() {
  std::string error;
  std::set<std::string> before;
  if (!ReadSchema(&before, &error)) return "reading the schema before the restart: " + error;
  if (!Stop(&error)) return "stopping the server: " + error;
  std::string output;
  // slaptest reads the files of the stopped server; if it refuses them, the server is left
  // stopped.
  if (RunProgram({"/usr/sbin/slaptest", "-u", "-F", ConfigDir()}, {}, &output) != 0) {
    return "slaptest refuses the configuration: " + output;
  }
  if (!StartAgain(&error)) return "starting the server again: " + error;
  std::set<std::string> after;
  if (!ReadSchema(&after, &error)) return "reading the schema after the restart: " + error;
  std::string differences;
  // A definition whose text changed shows up twice, as lost in its old form and as gained in its
  // new one.
  for (const std::string& value : before) {
    if (after.count(value) == 0) differences += "\n  lost: " + value;
  }
  for (const std::string& value : after) {
    if (before.count(value) == 0) differences += "\n  gained: " + value;
  }
  return differences.empty() ? "" : "the schema changed at the restart:" + differences;
}

}  // namespace nds::ldap
