// Private 389 Directory Server instances for one end-to-end test, copies of
// the golden instance: started on demand, alone or as two suppliers of one
// suffix, and when the test ends those still running are stopped, their
// error logs checked, started again and must serve the same schema. Tests skip where 389-ds-base is
// not installed.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/ldap/ds389_test_server.h"
#include "client/ldap/test_server.h"
#include "tests/harness.h"

namespace e2e {

class Ds389ServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (nds::ldap::Ds389Server::Installed()) return;
    GTEST_SKIP() << "389-ds-base is not installed here (scripts/deps.sh found no package)";
  }

  // Every running server is stopped before any starts again: suppliers that
  // replicate each other would log the other's absence as an error.
  void TearDown() override {
    std::vector<nds::ldap::Ds389Server*> running;
    for (const auto& server : servers_) {
      if (server->running()) running.push_back(server.get());
    }
    if (running.empty()) return;
    const std::string stopped = nds::ldap::Ds389Server::StopForCheck(running);
    EXPECT_EQ(stopped, "");
    if (!stopped.empty()) return;
    for (nds::ldap::Ds389Server* server : running) {
      EXPECT_EQ(server->StartAfterCheck(), "") << server->dir();
    }
    std::string error;
    EXPECT_TRUE(nds::ldap::Ds389Server::StopTogether(running, &error)) << error;
  }

  // A new instance, kept until the test ends; null (the test has failed)
  // when it cannot start.
  nds::ldap::Ds389Server* Server() {
    std::string error;
    std::unique_ptr<nds::ldap::Ds389Server> server = nds::ldap::Ds389Server::Start(&error);
    EXPECT_NE(server, nullptr) << error;
    if (server == nullptr) return nullptr;
    servers_.push_back(std::move(server));
    return servers_.back().get();
  }

  // Two new instances that supply the suffix to each other, kept until the
  // test ends; false (the test has failed) when they cannot start.
  bool Suppliers(nds::ldap::Ds389Server** first, nds::ldap::Ds389Server** second) {
    std::string error;
    std::unique_ptr<nds::ldap::Ds389Server> made[2];
    const bool started = nds::ldap::Ds389Server::StartSuppliers(&made[0], &made[1], &error);
    EXPECT_TRUE(started) << error;
    if (!started) return false;
    *first = made[0].get();
    *second = made[1].get();
    for (auto& server : made) servers_.push_back(std::move(server));
    return true;
  }

  // Every definition value the server serves.
  static std::set<std::string> Served(const nds::ldap::Ds389Server& server) {
    std::set<std::string> values;
    std::string error;
    EXPECT_TRUE(server.ReadSchema(&values, &error)) << error;
    return values;
  }

  // NDS_TREE at server's ldap:// URL, bound as cn=Directory Manager.
  static RunOptions RootEnv(const nds::ldap::Ds389Server& server) {
    RunOptions options;
    options.env = {"NDS_TREE=" + server.LdapUrl(), "NDS_CODEPAGE=437",
                   "NDS_BIND_DN=" + nds::ldap::Ds389Server::RootDn(),
                   "NDS_BIND_PASSWORD_FILE=" + server.RootPasswordFile()};
    return options;
  }

  // ldapmodify of ldif as the peer root over ldapi, from a file in dir; "" or what went wrong.
  static std::string ModifyAsRoot(const nds::ldap::Ds389Server& server, const std::string& ldif,
                                  const std::string& dir) {
    return nds::ldap::ModifyOverLdapi(server.LdapiUrl(), ldif, dir + "/change.ldif");
  }

  std::vector<std::unique_ptr<nds::ldap::Ds389Server>> servers_;
};

}  // namespace e2e
