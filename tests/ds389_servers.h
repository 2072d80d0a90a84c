// Private 389 Directory Server instances for one end-to-end test, copies of
// the golden instance: started on demand, and when the test ends each one
// still running is stopped, its error log checked, started again and must
// serve the same schema. Tests skip where 389-ds-base is not installed.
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

  void TearDown() override {
    for (const auto& server : servers_) {
      if (server->running()) {
        EXPECT_EQ(server->RestartCheck(), "") << server->dir();
      }
    }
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
    const std::string file = dir + "/change.ldif";
    std::ofstream(file) << ldif;
    std::string output;
    const int status = nds::ldap::RunProgram(
        {"/usr/bin/ldapmodify", "-Q", "-Y", "EXTERNAL", "-H", server.LdapiUrl(), "-f", file}, {},
        &output);
    return status == 0 ? "" : "ldapmodify exit " + std::to_string(status) + ": " + output;
  }

  std::vector<std::unique_ptr<nds::ldap::Ds389Server>> servers_;
};

}  // namespace e2e
