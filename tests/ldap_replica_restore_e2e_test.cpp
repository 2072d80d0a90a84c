// scharch, schrest and schdiff against replicated servers: a restore goes
// into the provider and waits for the replicas NDS_LDAP_REPLICAS names; a
// replica is never written; a pair of providers is warned of. Every server is
// stopped, checked with slaptest and started again at the end of each test.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

// The schema entries under cn=schema,cn=config as the peer root reads them;
// the built-ins of cn=schema,cn=config itself follow each server's own
// modules, in the order it loaded them, so they are left out.
std::string SchemaEntriesText(const TestServer& server) {
  std::string text;
  std::string error;
  EXPECT_TRUE(server.ConfigSchemaText(&text, &error)) << error;
  const std::size_t first = text.find("\n\ndn: ");
  return first == std::string::npos ? std::string() : text.substr(first);
}

// Polls, within a bound, until replica serves provider's schema entries.
bool ServesTheSameEntries(const TestServer& provider, const TestServer& replica) {
  const std::string expected = SchemaEntriesText(provider);
  for (int poll = 0; poll < 500; ++poll) {
    if (SchemaEntriesText(replica) == expected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

constexpr char kExtensions[] =
    "[Attributes]\nLocker Code,0,3,0,0,0,\nBadge,0,8,0,0,0,\n[Classes]\ntop,4,0,\n\n\n\n\n\n"
    "person,4,0,\ntop\n\n\n\nBadge\n"
    "Equipment Locker,2,0,\nperson\n\n\n\nLocker Code\n[EOF]\n";

class LdapReplicaRestoreE2eTest : public LdapServersTest {
 protected:
  // A provider and consumers of its cn=config, kept until the test ends.
  TestServer* Provider() { return Server({"core"}); }
  TestServer* Replica(const TestServer& provider, bool updateRef) {
    std::string error;
    std::unique_ptr<TestServer> replica = TestServer::StartReplica(provider, updateRef, &error);
    EXPECT_NE(replica, nullptr) << error;
    if (replica == nullptr) return nullptr;
    servers_.push_back(std::move(replica));
    return servers_.back().get();
  }

  void ArchiveOfExtensions() {
    ws_.CreateTreeFromText("store.tree", kExtensions);
    ExpectCleanExit(ws_.Run("scharch", "store.tree"));
  }

  // The console from "Tree is <" on.
  std::string Tail(const RunResult& run) {
    const std::string console = ws_.Normalize(run.console);
    const std::size_t at = console.find("Tree is <");
    return at == std::string::npos ? console : console.substr(at);
  }

  Workspace ws_;
};

// A restore on the provider waits for both consumers, which then serve the
// provider's cn=schema,cn=config byte for byte and archive the same.
TEST_F(LdapReplicaRestoreE2eTest, RestoreOnTheProviderWaitsForEveryReplica) {
  TestServer* provider = Provider();
  ASSERT_NE(provider, nullptr);
  TestServer* first = Replica(*provider, true);
  TestServer* second = Replica(*provider, true);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  ArchiveOfExtensions();
  RunOptions env = Env(*provider, Who::kWriter);
  env.env.push_back("NDS_LDAP_REPLICAS=" + first->LdapUrl() + " " + second->LdapUrl());
  const RunResult restore = ws_.Run("schrest", "", env);
  ExpectCleanExit(restore);
  const std::string tail = Tail(restore);
  EXPECT_EQ(tail.substr(tail.find(" Restored optional")),
            " Restored optional attribute: <Badge> to Base class: <person>\n"
            "Replica " +
                first->LdapUrl() + " holds every change of " + provider->LdapUrl() +
                "\n"
                "Replica " +
                second->LdapUrl() + " holds every change of " + provider->LdapUrl() +
                "\n"
                "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  // The wait said so: they serve the provider's schema entries at once.
  const std::string expected = SchemaEntriesText(*provider);
  EXPECT_NE(expected.find("Equipment-Locker"), std::string::npos);
  for (const TestServer* replica : {first, second}) {
    EXPECT_EQ(SchemaEntriesText(*replica), expected) << replica->LdapUrl();
  }
  const RunResult fromProvider = ws_.Run("scharch", "", Env(*provider, Who::kWriter));
  ExpectCleanExit(fromProvider);
  const std::string providerArchive = ws_.Read("SCHEMA.DAT");
  for (const TestServer* replica : {first, second}) {
    const RunResult fromReplica = ws_.Run("scharch", "", Env(*replica, Who::kWriter));
    ExpectCleanExit(fromReplica);
    EXPECT_EQ(ws_.Read("SCHEMA.DAT"), providerArchive) << replica->LdapUrl();
    // schdiff reads a replica as it reads the provider; a restore into the
    // replica would stop before any change, and its plan says so first, in
    // the lines schrest would print.
    const RunResult diff =
        ws_.RunWithArgs("schdiff", {"--exact", "SCHEMA.DAT"}, "", Env(*replica, Who::kWriter));
    EXPECT_EQ(diff.exitStatus, 2) << diff.console << diff.errors;
    EXPECT_EQ(diff.errors, "");
    EXPECT_TRUE(diff.console.starts_with(
        "fail     NWDSGetEffectiveRights() = <-664>\n"
        "fail     " +
        replica->LdapUrl() +
        ": the server is a replica and takes no change; restore into its provider, " +
        provider->LdapUrl() + ", which it names (not followed)\n"))
        << diff.console;
    EXPECT_NE(diff.console.find(" 0 never created, 0 differ; the restore would fail\n"),
              std::string::npos)
        << diff.console;
  }
  // Every server stopped, checked and started, the provider first; still in step.
  for (TestServer* server : {provider, first, second}) {
    EXPECT_EQ(server->RestartCheck(), "") << server->dir();
  }
  for (const TestServer* replica : {first, second}) {
    EXPECT_TRUE(ServesTheSameEntries(*provider, *replica)) << replica->LdapUrl();
  }
}

// A replica takes no change: schrest refuses before any, naming the
// provider from the referral (never following it), or saying it is a
// read-only replica; the provider's contextCSN stays as it was.
TEST_F(LdapReplicaRestoreE2eTest, AReplicaIsNeverWritten) {
  TestServer* provider = Provider();
  ASSERT_NE(provider, nullptr);
  TestServer* withReferral = Replica(*provider, true);
  TestServer* withoutReferral = Replica(*provider, false);
  ASSERT_TRUE(withReferral != nullptr && withoutReferral != nullptr);
  ArchiveOfExtensions();
  std::vector<std::string> csnBefore;
  std::string error;
  ASSERT_TRUE(provider->ContextCsn(&csnBefore, &error)) << error;
  const struct {
    TestServer* replica;
    std::string line;
  } cases[] = {
      {withReferral, withReferral->LdapUrl() +
                         ": the server is a replica and takes no change; restore into its "
                         "provider, " +
                         provider->LdapUrl() + ", which it names (not followed)\n"},
      {withoutReferral, withoutReferral->LdapUrl() +
                            ": the server is a read-only replica and takes no change; restore "
                            "into its provider\n"},
  };
  for (const auto& c : cases) {
    const RunResult run = ws_.Run("schrest", "", Env(*c.replica, Who::kWriter));
    ExpectExit(run, kExitFailed);
    EXPECT_EQ(Tail(run),
              "Tree is <dc=kestrova,dc=test>\n"
              "NWDSGetEffectiveRights() = <-664>\n" +
                  c.line + "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  }
  std::vector<std::string> csnAfter;
  ASSERT_TRUE(provider->ContextCsn(&csnAfter, &error)) << error;
  EXPECT_EQ(csnAfter, csnBefore);
}

// A replica that is stopped during the restore is named when the time runs
// out; started again it catches up, and the next run's wait passes at once.
TEST_F(LdapReplicaRestoreE2eTest, AStoppedReplicaIsNamedAndCatchesUpLater) {
  TestServer* provider = Provider();
  ASSERT_NE(provider, nullptr);
  TestServer* replica = Replica(*provider, true);
  ASSERT_NE(replica, nullptr);
  ArchiveOfExtensions();
  std::string error;
  ASSERT_TRUE(replica->Stop(&error)) << error;
  ws_.Write("ldaprc", "TIMEOUT 1\nNETWORK_TIMEOUT 1\n");
  RunOptions env = Env(*provider, Who::kWriter);
  env.env.push_back("LDAPRC=" + ws_.Path("ldaprc"));
  env.env.push_back("NDS_LDAP_REPLICAS=" + replica->LdapUrl());
  const RunResult behind = ws_.Run("schrest", "", env);
  ExpectExit(behind, kExitFailed);
  const std::string tail = Tail(behind);
  EXPECT_EQ(tail.substr(tail.find("NdsWaitForReplicas")),
            "NdsWaitForReplicas() = <-665>\n"
            "Replica " +
                replica->LdapUrl() +
                " cannot be asked whether it holds the changes: " + replica->LdapUrl() +
                ": Can't contact LDAP server (-1)\n"
                "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  ASSERT_TRUE(replica->StartAgain(&error)) << error;
  ASSERT_TRUE(ServesTheSameEntries(*provider, *replica));
  const RunResult again = ws_.Run("schrest", "", env);
  ExpectCleanExit(again);
  EXPECT_NE(again.console.find("Replica " + replica->LdapUrl() + " holds every change of " +
                               provider->LdapUrl() + "\n"),
            std::string::npos)
      << again.console;
}

// On one of a pair of providers a restore is warned of changes made on the
// other at the same time; both then archive the same.
TEST_F(LdapReplicaRestoreE2eTest, PairOfProvidersIsWarnedOfAndBothArchiveTheSame) {
  std::unique_ptr<TestServer> one;
  std::unique_ptr<TestServer> two;
  std::string error;
  TestServer::Options options;
  ASSERT_TRUE(TestServer::StartProviders(options, &one, &two, &error)) << error;
  TestServer* a = one.get();
  TestServer* b = two.get();
  servers_.push_back(std::move(one));
  servers_.push_back(std::move(two));
  ArchiveOfExtensions();
  const RunResult restore = ws_.Run("schrest", "", Env(*a, Who::kWriter));
  ExpectCleanExit(restore);
  EXPECT_NE(restore.console.find(
                a->LdapUrl() +
                ": this server is one of several providers of cn=config; changes made on another "
                "provider at the same time may be lost: restore through one provider only\n"),
            std::string::npos)
      << restore.console;
  ASSERT_TRUE(ServesTheSameEntries(*a, *b));
  const RunResult fromA = ws_.Run("scharch", "", Env(*a, Who::kWriter));
  ExpectCleanExit(fromA);
  const std::string archiveA = ws_.Read("SCHEMA.DAT");
  const RunResult fromB = ws_.Run("scharch", "", Env(*b, Who::kWriter));
  ExpectCleanExit(fromB);
  EXPECT_EQ(ws_.Read("SCHEMA.DAT"), archiveA);
  EXPECT_NE(archiveA.find("Equipment Locker,2,"), std::string::npos);
}

}  // namespace
}  // namespace e2e
