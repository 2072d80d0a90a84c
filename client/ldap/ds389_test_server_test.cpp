#include "client/ldap/ds389_test_server.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/ldap/connection.h"

namespace nds::ldap {
namespace {

#define SKIP_WITHOUT_389()       \
  if (!Ds389Server::Installed()) \
  GTEST_SKIP() << "389-ds-base is not installed here (scripts/deps.sh found no package)"

// The local addresses (hex, as the kernel writes them) that listen on port,
// over IPv4 and IPv6.
std::vector<std::string> ListeningAddresses(int port) {
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, "%04X", port);
  std::vector<std::string> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const std::size_t colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == portHex) {
        found.push_back(local.substr(0, colon));
      }
    }
  }
  return found;
}

// Whether process pid has ended: it no longer exists, or only as a zombie
// that nothing has reaped yet (the server detaches from its starter).
bool Gone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t end = text.rfind(')');
  return end != std::string::npos && text.compare(end, 3, ") Z") == 0;
}

std::string RootDse(const std::string& url, const std::string& attr) {
  ConnectOptions options;
  options.url = url;
  std::string error;
  std::unique_ptr<Connection> connection = Connection::Open(options, &error);
  if (connection == nullptr) return "no connection: " + error;
  std::vector<LdapEntry> entries;
  const int rc = connection->Search("", Connection::Scope::kBase, {attr}, &entries);
  if (rc != 0 || entries.size() != 1 || entries[0].Values(attr).size() != 1) {
    return "no " + attr + ": " + connection->Describe(rc);
  }
  return entries[0].Values(attr)[0];
}

std::string Identity(const ConnectOptions& options) {
  std::string error, identity;
  std::unique_ptr<Connection> connection = Connection::Open(options, &error);
  if (connection == nullptr) return "no connection: " + error;
  const int rc = connection->WhoAmI(&identity);
  return rc == 0 ? identity : connection->Describe(rc);
}

TEST(Ds389ServerTest, CopyOfTheGoldenInstanceServesOnLoopbackAloneAndStopsByItsPid) {
  SKIP_WITHOUT_389();
  std::string error;
  std::unique_ptr<Ds389Server> server = Ds389Server::Start(&error);
  ASSERT_NE(server, nullptr) << error;
  EXPECT_EQ(RootDse(server->LdapUrl(), "vendorName"), "389 Project");
  EXPECT_EQ(ListeningAddresses(server->port()), std::vector<std::string>{"0100007F"});

  ConnectOptions root;
  root.url = server->LdapUrl();
  root.bindDn = Ds389Server::RootDn();
  root.passwordFile = server->RootPasswordFile();
  EXPECT_EQ(Identity(root), "dn:cn=directory manager");
  ConnectOptions peer;
  peer.url = server->LdapiUrl();
  EXPECT_EQ(Identity(peer), "dn:cn=Directory Manager");

  std::set<std::string> schema;
  ASSERT_TRUE(server->ReadSchema(&schema, &error)) << error;
  EXPECT_GT(schema.size(), 1000u);
  EXPECT_EQ(server->RestartCheck(), "");

  // Stopped by its pid also without its pid file and lock, as while it
  // starts: a start that gave up then leaves nothing running.
  std::ifstream pidFile(server->PidFile());
  pid_t pid = 0;
  ASSERT_TRUE(pidFile >> pid);
  std::filesystem::remove(server->PidFile());
  std::filesystem::remove(server->dir() + "/lock/server/" + std::to_string(pid));
  ASSERT_TRUE(server->Stop(&error)) << error;
  EXPECT_TRUE(Gone(pid));
  EXPECT_EQ(ListeningAddresses(server->port()), std::vector<std::string>{});
  const std::string dir = server->dir();
  server.reset();
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(Ds389ServerTest, CopiesRunSideBySideEachInItsOwnFolder) {
  SKIP_WITHOUT_389();
  std::string error;
  std::unique_ptr<Ds389Server> one = Ds389Server::Start(&error);
  ASSERT_NE(one, nullptr) << error;
  std::unique_ptr<Ds389Server> two = Ds389Server::Start(&error);
  ASSERT_NE(two, nullptr) << error;
  EXPECT_NE(one->port(), two->port());
  EXPECT_NE(one->dir(), two->dir());
  EXPECT_EQ(RootDse(one->LdapUrl(), "namingContexts"), "dc=kestrova,dc=test");
  EXPECT_EQ(RootDse(two->LdapUrl(), "namingContexts"), "dc=kestrova,dc=test");
  // Each copy has its own paths: nothing of one names the golden's folder or the other's.
  std::ifstream dse(two->ConfigDir() + "/dse.ldif");
  std::stringstream text;
  text << dse.rdbuf();
  EXPECT_EQ(text.str().find(one->dir() + "/"), std::string::npos);
  EXPECT_EQ(text.str().find("/ds389-golden/"), std::string::npos);
  EXPECT_NE(text.str().find("nsslapd-errorlog: " + two->ErrorLog() + "\n"), std::string::npos);
  // The server names its shared-memory statistics after its configuration
  // folder: copies side by side must not share one.
  const std::string oneName = std::filesystem::path(one->ConfigDir()).filename().string();
  const std::string twoName = std::filesystem::path(two->ConfigDir()).filename().string();
  EXPECT_NE(oneName, twoName);
  EXPECT_TRUE(std::filesystem::exists("/dev/shm/sem." + oneName + ".stats")) << oneName;
  EXPECT_TRUE(std::filesystem::exists("/dev/shm/sem." + twoName + ".stats")) << twoName;
}

}  // namespace
}  // namespace nds::ldap
