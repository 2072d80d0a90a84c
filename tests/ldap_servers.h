// Private slapd servers for one end-to-end test: started on demand, and when
// the test ends each one still running is restarted and must serve the same
// schema; the programs' environment for an identity of a server.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"

namespace e2e {

enum class Who { kWriter, kReader, kAnonymous };

class LdapServersTest : public ::testing::Test {
 protected:
  // Every definition value the server serves.
  static std::set<std::string> Served(const nds::ldap::TestServer& server) {
    std::set<std::string> values;
    std::string error;
    EXPECT_TRUE(server.ReadSchema(&values, &error)) << error;
    return values;
  }

  void TearDown() override {
    for (const auto& server : servers_) {
      if (server->running()) {
        EXPECT_EQ(server->RestartCheck(), "") << server->dir();
      }
    }
  }

  // A new server with these schema entries, kept until the test ends; null
  // (the test has failed) when it cannot start.
  // attributeEntries: the prepared first entries for attribute types, of
  // kMaxEntryValues values each.
  nds::ldap::TestServer* Server(std::vector<std::string> schemas, int attributeEntries = 1) {
    std::string error;
    nds::ldap::TestServer::Options options;
    options.schemas = std::move(schemas);
    options.attributeEntries = attributeEntries;
    std::unique_ptr<nds::ldap::TestServer> server = nds::ldap::TestServer::Start(options, &error);
    EXPECT_NE(server, nullptr) << error;
    if (server == nullptr) return nullptr;
    servers_.push_back(std::move(server));
    return servers_.back().get();
  }

  // NDS_TREE at server's ldap:// URL, bound as who.
  static RunOptions Env(const nds::ldap::TestServer& server, Who who,
                        const std::string& codePage = "437") {
    using nds::ldap::TestServer;
    RunOptions options;
    options.env = {"NDS_TREE=" + server.LdapUrl(), "NDS_CODEPAGE=" + codePage};
    if (who != Who::kAnonymous) {
      options.env.push_back(
          "NDS_BIND_DN=" + (who == Who::kWriter ? TestServer::WriterDn() : TestServer::ReaderDn()));
      options.env.push_back("NDS_BIND_PASSWORD_FILE=" + (who == Who::kWriter
                                                             ? server.WriterPasswordFile()
                                                             : server.ReaderPasswordFile()));
    }
    return options;
  }

  // ldapmodify of ldif as the peer root over ldapi, from a file in dir; "" or what went wrong.
  static std::string ModifyAsRoot(const nds::ldap::TestServer& server, const std::string& ldif,
                                  const std::string& dir) {
    return nds::ldap::ModifyOverLdapi(server.LdapiUrl(), ldif, dir + "/change.ldif");
  }

  std::vector<std::unique_ptr<nds::ldap::TestServer>> servers_;
};

}  // namespace e2e
