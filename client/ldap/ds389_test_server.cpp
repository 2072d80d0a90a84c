#include "client/ldap/ds389_test_server.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "client/ldap/connection.h"
#include "client/ldap/test_server.h"

namespace nds::ldap {
namespace {

constexpr int kStartAttempts = 5;
constexpr const char* kScript = KESTROVA_SOURCE_DIR "/scripts/ds389-server.sh";
// One golden instance for every test of a build folder.
constexpr const char* kGolden = KESTROVA_BUILD_DIR "/ds389-golden";

// Whether a supplier's error line says only that its schema was behind
// its peer's when a session began, so it did not send it: the server says so
// as an error, and the peer's newer schema reaches it all the same.
bool SchemaBehindPeer(const std::string& line) {
  return line.find("NSMMReplicationPlugin - update_consumer_schema - ") != std::string::npos &&
         line.find(" must not be overwritten") != std::string::npos;
}

// Whether a supplier's error line says only that its peer ended the
// replication session it was closing (the peer stopped, or paused its
// agreement, at that moment), or that a session began at a change its
// changelog had not written yet: the server says so as an error, and the
// next session sends what that one did not.
bool SessionEndedByPeer(const std::string& line) {
  return line.find(" - decode_repl_ext_response - decoding failed: ") != std::string::npos ||
         (line.find("NSMMReplicationPlugin - release_replica - ") != std::string::npos &&
          line.find("Unable to parse the response") != std::string::npos) ||
         line.find("Can't locate CSN") != std::string::npos;
}

// The error log's lines of a severity that means the server went wrong.
std::string ErrorLines(const std::string& path, bool supplier) {
  std::ifstream in(path);
  std::string line, found;
  while (std::getline(in, line)) {
    if (supplier && (SchemaBehindPeer(line) || SessionEndedByPeer(line))) continue;
    for (const char* severity : {" - ERR - ", " - CRIT - ", " - ALERT - ", " - EMERG - "}) {
      if (line.find(severity) != std::string::npos) {
        found += "\n  " + line;
        break;
      }
    }
  }
  return found;
}

}  // namespace

bool Ds389Server::Installed() {
  return access("/usr/sbin/ns-slapd", X_OK) == 0 && access("/usr/sbin/dscreate", X_OK) == 0;
}

std::unique_ptr<Ds389Server> Ds389Server::Start(std::string* error) {
  char dir[] = "/tmp/nds-389-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    *error = std::string("cannot make a server folder: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<Ds389Server> server(new Ds389Server(dir));
  if (!server->StartAgain(error)) return nullptr;
  return server;
}

bool Ds389Server::StartSuppliers(std::unique_ptr<Ds389Server>* first,
                                 std::unique_ptr<Ds389Server>* second, std::string* error) {
  error->clear();
  // Ports taken between the look and the servers' binds: others, on fresh
  // copies (a failed attempt may have left either half made).
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    std::unique_ptr<Ds389Server> servers[2];
    for (auto& server : servers) {
      char dir[] = "/tmp/nds-389-XXXXXX";
      if (mkdtemp(dir) == nullptr) {
        *error += std::string("cannot make a server folder: ") + std::strerror(errno);
        return false;
      }
      server.reset(new Ds389Server(dir));
      server->port_ = FreePort();
    }
    if (servers[0]->port_ == 0 || servers[0]->port_ == servers[1]->port_) continue;
    std::string failure;
    if (servers[0]->Script("suppliers",
                           {std::to_string(servers[0]->port_), servers[1]->dir_,
                            std::to_string(servers[1]->port_)},
                           &failure)) {
      for (auto& server : servers) server->running_ = server->supplier_ = true;
      *first = std::move(servers[0]);
      *second = std::move(servers[1]);
      return true;
    }
    *error += failure + "\n";
  }
  return false;
}

// Every server of the folder, also one a failed start or stop left, goes
// before the folder does.
Ds389Server::~Ds389Server() {
  std::string ignored;
  Script("clear", {}, &ignored);
  std::error_code code;
  std::filesystem::remove_all(dir_, code);
}

bool Ds389Server::Script(const std::string& command, const std::vector<std::string>& extra,
                         std::string* error) const {
  std::vector<std::string> argv = {"/bin/bash", kScript, command, dir_};
  argv.insert(argv.end(), extra.begin(), extra.end());
  std::string output;
  const int status = RunProgram(argv, {std::string("NDS_389_GOLDEN=") + kGolden}, &output);
  if (status != 0) {
    *error =
        "ds389-server.sh " + command + " exited with " + std::to_string(status) + ": " + output;
    return false;
  }
  return true;
}

bool Ds389Server::StartAgain(std::string* error) {
  if (running_) return true;
  // The port it had when it was started before; a port taken between the
  // look and the server's bind: another. What a failed start left running
  // (a server slow to answer) is stopped by its pid and waited for before the
  // next, which would meet it.
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    std::string left;
    if (attempt > 0 && !Script("clear", {}, &left)) {
      *error += "; " + left;
      return false;
    }
    if (port_ == 0 || attempt > 0) port_ = FreePort();
    if (port_ != 0 && Script("start", {std::to_string(port_)}, error)) {
      running_ = true;
      return true;
    }
  }
  return false;
}

bool Ds389Server::Stop(std::string* error) {
  if (!running_) return true;
  if (!Script("stop", {}, error)) return false;
  running_ = false;
  return true;
}

std::string Ds389Server::LdapUrl() const { return "ldap://127.0.0.1:" + std::to_string(port_); }

// The script names each copy's configuration folder anew: the server names
// its shared-memory statistics after it.
std::string Ds389Server::ConfigDir() const {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ + "/etc/dirsrv", ec)) {
    if (entry.is_directory() && entry.path().filename().string().rfind("slapd-kestrova", 0) == 0) {
      return entry.path().string();
    }
  }
  return dir_ + "/etc/dirsrv/slapd-kestrova";
}

std::string Ds389Server::LdapiUrl() const {
  return LdapiUrlOf(dir_ + "/run/slapd-kestrova.socket");
}

std::string Ds389Server::RootDn() { return "cn=Directory Manager"; }

bool Ds389Server::ReadSchema(std::set<std::string>* values, std::string* error) const {
  return ReadServedSchema(LdapUrl(), "cn=schema", values, error);
}

std::string Ds389Server::RestartCheck() {
  const std::string stopped = StopForCheck({this});
  return stopped.empty() ? StartAfterCheck() : stopped;
}

std::string Ds389Server::StopForCheck(const std::vector<Ds389Server*>& servers) {
  std::string error;
  // Suppliers paused first, so that none sends the other its schema between
  // the read and the stop; they stay paused when started again.
  std::vector<Ds389Server*> suppliers;
  for (Ds389Server* server : servers) {
    if (server->supplier_ && server->running_) suppliers.push_back(server);
  }
  if (!suppliers.empty()) {
    std::vector<std::string> others;
    for (std::size_t i = 1; i < suppliers.size(); ++i) others.push_back(suppliers[i]->dir_);
    if (!suppliers[0]->Script("pause", others, &error)) return "pausing the suppliers: " + error;
  }
  for (Ds389Server* server : servers) {
    if (!server->ReadSchema(&server->beforeRestart_, &error)) {
      return server->dir_ + ": reading the schema before the restart: " + error;
    }
  }
  if (!StopTogether(servers, &error)) return "stopping the servers: " + error;
  for (Ds389Server* server : servers) {
    const std::string logged = ErrorLines(server->ErrorLog(), server->supplier_);
    if (!logged.empty()) return server->dir_ + ": the server logged errors:" + logged;
  }
  return "";
}

bool Ds389Server::StopTogether(const std::vector<Ds389Server*>& servers, std::string* error) {
  std::vector<Ds389Server*> running;
  for (Ds389Server* server : servers) {
    if (server->running_) running.push_back(server);
  }
  if (running.empty()) return true;
  std::vector<std::string> others;
  for (std::size_t i = 1; i < running.size(); ++i) others.push_back(running[i]->dir_);
  if (!running[0]->Script("stop", others, error)) return false;
  for (Ds389Server* server : running) server->running_ = false;
  return true;
}

std::string Ds389Server::StartAfterCheck() {
  std::string error;
  if (!StartAgain(&error)) return "starting the server again: " + error;
  std::set<std::string> after;
  if (!ReadSchema(&after, &error)) return "reading the schema after the restart: " + error;
  std::string differences;
  for (const std::string& value : beforeRestart_) {
    if (after.count(value) == 0) differences += "\n  lost: " + value;
  }
  for (const std::string& value : after) {
    if (beforeRestart_.count(value) == 0) differences += "\n  gained: " + value;
  }
  return differences.empty() ? "" : "the schema changed at the restart:" + differences;
}

}  // namespace nds::ldap
