// The view of cn=schema,cn=config over a connection that lists every
// search's entries in reverse: the schema entries come out in load order all
// the same, each definition and syntax placed by the entry that holds it,
// and every value an entry holds counted toward it. One server for the suite,
// restarted and checked at its end.
#include "client/ldap/config_view.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/ldap/connection.h"
#include "client/ldap/test_relay.h"
#include "client/ldap/test_server.h"

namespace nds::ldap {
namespace {

// A relay on a loopback port between one program and a server that hands
// the program the entries of each search result in reverse, before its
// result; everything else passes as it is.
class ReversingRelay {
 public:
  explicit ReversingRelay(int serverPort) : serverPort_(serverPort) {
    if (listener_.ready()) thread_ = std::jthread([this] { Serve(); });
  }
  ~ReversingRelay() {
    ending_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ReversingRelay(const ReversingRelay&) = delete;
  ReversingRelay& operator=(const ReversingRelay&) = delete;

  bool ready() const { return thread_.joinable(); }
  std::string Url() const { return listener_.Url(); }

 private:
  void Serve() {
    nds::ldap::RelayOneProgram(listener_, ending_, serverPort_,
                               [this](int program, int server) { Relay(program, server); });
  }

  void Relay(int program, int server) {
    std::string fromServer;
    std::vector<std::string> entries;  // of the search being answered, as the server sent them
    char chunk[65536];
    pollfd ends[2] = {{program, POLLIN, 0}, {server, POLLIN, 0}};
    while (!ending_) {
      if (poll(ends, 2, 100) <= 0) continue;
      if (ends[0].revents != 0) {
        const ssize_t n = recv(program, chunk, sizeof chunk, 0);
        if (n <= 0 || !SendAll(server, std::string(chunk, static_cast<std::size_t>(n)))) return;
      }
      if (ends[1].revents == 0) continue;
      const ssize_t n = recv(server, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      fromServer.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t size; (size = LdapMessageSize(fromServer)) != 0; fromServer.erase(0, size)) {
        std::string message = fromServer.substr(0, size);
        if (LdapOperationTag(message) == kSearchResultEntry) {
          entries.push_back(std::move(message));
          continue;
        }
        if (LdapOperationTag(message) == kSearchResultDone) {
          std::string reversed;
          for (auto e = entries.rbegin(); e != entries.rend(); ++e) reversed += *e;
          message.insert(0, reversed);
          entries.clear();
        }
        if (!SendAll(program, message)) return;
      }
    }
  }

  int serverPort_;
  LoopbackListener listener_;
  std::atomic<bool> ending_ = false;
  std::jthread thread_;
};

constexpr char kBadgeSyntax[] = "1.3.6.1.4.1.99999.77.1";
constexpr char kBadgeType[] = "1.3.6.1.4.1.99999.77.2";
constexpr char kBadgeClass[] = "1.3.6.1.4.1.99999.77.3";

// An entry's place in load order, its name and how many values it holds.
std::string Described(const SchemaEntry& entry) {
  return "{" + std::to_string(entry.index) + "}" + entry.name + " " + std::to_string(entry.values);
}

std::vector<std::string> Described(const std::vector<SchemaEntry>& entries) {
  std::vector<std::string> described;
  for (const SchemaEntry& entry : entries) described.push_back(Described(entry));
  return described;
}

class ConfigViewTest : public ::testing::Test {
 protected:
  // A server whose last schema entry holds a syntax, a type of that syntax
  // and a class that names the type.
  static void SetUpTestSuite() {
    std::string error;
    server_ = TestServer::Start({{"core", "cosine"}, true}, &error).release();
    ASSERT_NE(server_, nullptr) << error;
    ConnectOptions peerRoot;
    peerRoot.url = server_->LdapiUrl();
    std::unique_ptr<Connection> root = Connection::Open(peerRoot, &error);
    ASSERT_NE(root, nullptr) << error;
    const int rc = root->Add(
        "cn=badges,cn=schema,cn=config",
        {{LdapChange::Op::kAdd, "objectClass", {"olcSchemaConfig"}},
         {LdapChange::Op::kAdd, "cn", {"badges"}},
         {LdapChange::Op::kAdd,
          kSyntaxValues,
          {"( " + std::string(kBadgeSyntax) +
           " DESC 'Badge code' X-SUBST '1.3.6.1.4.1.1466.115.121.1.15' )"}},
         {LdapChange::Op::kAdd,
          kAttrValues,
          {"( " + std::string(kBadgeType) + " NAME 'badgeCode' SYNTAX " + kBadgeSyntax + " )"}},
         {LdapChange::Op::kAdd,
          kClassValues,
          {"( " + std::string(kBadgeClass) + " NAME 'badged' SUP top AUXILIARY MAY badgeCode )"}}});
    ASSERT_EQ(rc, 0) << root->Describe(rc);
  }
  static void TearDownTestSuite() {
    if (server_ != nullptr) {
      EXPECT_EQ(server_->RestartCheck(), "");
    }
    delete server_;
    server_ = nullptr;
  }

  // The writer's connection through the relay; null (the test has failed) when it cannot bind.
  static std::unique_ptr<Connection> Through(const ReversingRelay& relay) {
    ConnectOptions writer{relay.Url(), TestServer::WriterDn(), server_->WriterPasswordFile()};
    std::string error;
    std::unique_ptr<Connection> connection = Connection::Open(writer, &error);
    EXPECT_NE(connection, nullptr) << error;
    return connection;
  }

  static TestServer* server_;
};

TestServer* ConfigViewTest::server_ = nullptr;

TEST_F(ConfigViewTest, EntriesListedInReverseAreReadInLoadOrder) {
  ASSERT_NE(server_, nullptr);
  ReversingRelay relay(server_->port());
  ASSERT_TRUE(relay.ready());
  const std::unique_ptr<Connection> connection = Through(relay);
  ASSERT_NE(connection, nullptr);

  const std::vector<std::string> dns = {
      "cn={0}nds-attributes,cn=schema,cn=config", "cn={1}core,cn=schema,cn=config",
      "cn={2}cosine,cn=schema,cn=config", "cn={3}badges,cn=schema,cn=config"};
  std::vector<LdapEntry> listed;
  ASSERT_EQ(connection->Search(kSchemaConfig, Connection::Scope::kOne, {"1.1"}, &listed), 0);
  std::vector<std::string> listedDns;
  for (const LdapEntry& entry : listed) listedDns.insert(listedDns.begin(), entry.dn);
  ASSERT_EQ(listedDns, dns) << "the relay lists them in reverse";

  ConfigView view;
  ASSERT_EQ(ReadConfigView(*connection, &view), 0);
  EXPECT_TRUE(view.readable) << view.unreadable;
  // The counts are the values each entry holds, a syntax among them.
  const std::vector<std::string> loadOrder = {"{0}nds-attributes 0", "{1}core 79", "{2}cosine 54",
                                              "{3}badges 3"};
  EXPECT_EQ(Described(view.entries), loadOrder);
  const Placement* type = view.Find(DefinitionKind::kAttribute, kBadgeType);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->entry, 3);
  const Placement* cls = view.Find(DefinitionKind::kClass, kBadgeClass);
  ASSERT_NE(cls, nullptr);
  EXPECT_EQ(cls->entry, 3);
  const Placement* drink = view.Find(DefinitionKind::kAttribute, "0.9.2342.19200300.100.1.5");
  ASSERT_NE(drink, nullptr);
  EXPECT_EQ(drink->entry, 2);
  ASSERT_EQ(view.syntaxes.size(), 1u);
  EXPECT_EQ(view.syntaxes[0].first, kBadgeSyntax);
  EXPECT_EQ(view.syntaxes[0].second.entry, 3);

  // The entries' list alone, whole and of some names.
  std::vector<SchemaEntry> entries;
  ASSERT_EQ(ReadSchemaEntries(*connection, &entries), 0);
  std::vector<std::string> entryDns;
  for (const SchemaEntry& entry : entries) entryDns.push_back(entry.dn);
  EXPECT_EQ(entryDns, dns);
  ASSERT_EQ(ReadSchemaEntries(*connection, &entries, {"badges", "nds-attributes"}), 0);
  EXPECT_EQ(Described(entries), (std::vector<std::string>{"{0}nds-attributes 0", "{3}badges 0"}));
}

}  // namespace
}  // namespace nds::ldap
