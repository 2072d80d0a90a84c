// scharch, schrest and schdiff against replicated servers: a restore goes
// into the provider and waits for the replicas NDS_LDAP_REPLICAS names; a
// replica is never written; a pair of providers is warned of. Every server is
// stopped, checked with slaptest and started again at the end of each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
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

  // The last run's block of the run log from "Tree is <" on.
  std::string LogTail() {
    const std::string log = ws_.Normalize(ws_.Read("SCHREST.LOG"));
    const std::size_t block = log.rfind("- Run at ");
    const std::size_t at = log.find("Tree is <", block == std::string::npos ? 0 : block);
    return at == std::string::npos ? log : log.substr(at);
  }

  // A restore that ended with exitStatus, whose console and run log hold
  // lines from the tree line on, then the closing lines.
  void ExpectRestoreLines(const RunResult& run, int exitStatus, const std::string& lines) {
    ExpectExit(run, exitStatus);
    EXPECT_EQ(Tail(run), lines + "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
    EXPECT_EQ(LogTail(), lines + "<$DIR/SCHEMA.DAT> closed\n");
  }

  // env with a libldap run-control file that sets both time limits.
  RunOptions WithLimit(RunOptions env, int seconds) {
    const std::string name = "ldaprc-" + std::to_string(seconds);
    ws_.Write(name, "TIMEOUT " + std::to_string(seconds) + "\nNETWORK_TIMEOUT " +
                        std::to_string(seconds) + "\n");
    env.env.push_back("LDAPRC=" + ws_.Path(name));
    return env;
  }

  static RunOptions With(RunOptions env, const std::vector<std::string>& more) {
    env.env.insert(env.env.end(), more.begin(), more.end());
    return env;
  }

  // Removes the writer from a consumer's own data, which does not
  // replicate: the restore's identity is then one the consumer lacks.
  void RemoveWriter(TestServer& consumer) {
    std::string error;
    ASSERT_TRUE(consumer.Stop(&error)) << error;
    ws_.Write("no-writer.ldif", "dn: " + TestServer::WriterDn() + "\nchangetype: delete\n");
    std::string output;
    EXPECT_EQ(nds::ldap::RunProgram({"/usr/sbin/slapmodify", "-F", consumer.ConfigDir(), "-n1",
                                     "-l", ws_.Path("no-writer.ldif")},
                                    {}, &output),
              0)
        << output;
    ASSERT_TRUE(consumer.StartAgain(&error)) << error;
  }

  static std::string Csn(const TestServer& server) {
    std::vector<std::string> csn;
    std::string error;
    EXPECT_TRUE(server.ContextCsn(&csn, &error)) << error;
    std::string text;
    for (const std::string& value : csn) text += value + "\n";
    return text;
  }

  Workspace ws_;
};

// A restore on the provider waits for both consumers, bound to them as the
// identity the workstation names for them, which then serve the provider's
// cn=schema,cn=config byte for byte and archive the same.
TEST_F(LdapReplicaRestoreE2eTest, RestoreOnTheProviderWaitsForEveryReplica) {
  TestServer* provider = Provider();
  ASSERT_NE(provider, nullptr);
  TestServer* first = Replica(*provider, true);
  TestServer* second = Replica(*provider, true);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  ArchiveOfExtensions();
  // The wait binds to both as the reader, whose password a pipe gives once.
  const std::string pipe = ws_.Path("replica-password");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::thread writer([&] {
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 2000; ++tries) {
      fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(fd, 0) << "no reader opened " << pipe;
    std::ifstream file(provider->ReaderPasswordFile(), std::ios::binary);
    const std::string password((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(write(fd, password.data(), password.size()), static_cast<ssize_t>(password.size()));
    close(fd);
  });
  RunOptions env = With(Env(*provider, Who::kWriter),
                        {"NDS_LDAP_REPLICAS=" + first->LdapUrl() + " " + second->LdapUrl(),
                         "NDS_LDAP_REPLICA_BIND_DN=" + TestServer::ReaderDn(),
                         "NDS_LDAP_REPLICA_PASSWORD_FILE=" + pipe});
  const RunResult restore = ws_.Run("schrest", "", env);
  writer.join();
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

// What the restore of the archive prints, first as it makes its extensions,
// then when the tree holds them all.
constexpr char kRestoreLines[] =
    "Restoring NDS Schema attributes...\n"
    " Restored Extended attribute: <Locker Code>\n"
    " Restored Extended attribute: <Badge>\n"
    "Restoring NDS Schema classes (pass 1)...\n"
    " Skipped  Base     class: <top>\n"
    " Skipped  Base     class: <person>\n"
    " Restored Extended class: <Equipment Locker>\n"
    "Restoring non-base optional attributes to base NDS Schema classes...\n"
    " Restored optional attribute: <Badge> to Base class: <person>\n";
constexpr char kRestoredLines[] =
    "Restoring NDS Schema attributes...\n"
    " Skipped  Extended attribute: <Locker Code> (already exists)\n"
    " Skipped  Extended attribute: <Badge> (already exists)\n"
    "Restoring NDS Schema classes (pass 1)...\n"
    " Skipped  Base     class: <top>\n"
    " Skipped  Base     class: <person>\n"
    " Skipped  Extended class: <Equipment Locker> (already exists)\n"
    "Restoring non-base optional attributes to base NDS Schema classes...\n";

// A named server that can never be seen to catch up stops the restore
// before its first change, with a line naming it: one that is no consumer,
// the provider itself, a consumer that names the provider by another URL,
// one that refuses the wait's bind; so do a provider that keeps no
// contextCSN of cn=config and a wait identity given by half. A reader's
// restore, stopped by the rights check, asks no replica at all. Bound as an
// identity the consumer has, the wait passes.
TEST_F(LdapReplicaRestoreE2eTest, ServersThatCanNeverCatchUpAreRefusedBeforeTheFirstChange) {
  TestServer* provider = Provider();
  ASSERT_NE(provider, nullptr);
  TestServer* consumer = Replica(*provider, true);
  TestServer* plain = Server({"core"});
  ASSERT_TRUE(consumer != nullptr && plain != nullptr);
  ArchiveOfExtensions();
  RemoveWriter(*consumer);
  ASSERT_TRUE(ServesTheSameEntries(*provider, *consumer));
  const std::string csnBefore = Csn(*provider);
  const std::string p = provider->LdapUrl();
  const std::string c = consumer->LdapUrl();
  const std::string n = plain->LdapUrl();
  const std::vector<std::string> consumerReader = {
      "NDS_LDAP_REPLICA_BIND_DN=" + TestServer::ReaderDn(),
      "NDS_LDAP_REPLICA_PASSWORD_FILE=" + consumer->ReaderPasswordFile()};
  RunOptions asPeerRoot;
  asPeerRoot.env = {"NDS_TREE=" + provider->LdapiUrl(), "NDS_LDAP_REPLICAS=" + c, consumerReader[0],
                    consumerReader[1]};
  const RunOptions writer = Env(*provider, Who::kWriter);
  const struct {
    const char* name;
    RunOptions env;
    std::string lines;
  } cases[] = {
      {"a reader's restore", With(Env(*provider, Who::kReader), {"NDS_LDAP_REPLICAS=" + c}),
       "<cn=reader,dc=kestrova,dc=test> does not have sufficient rights.\n"
       "To add schema extensions, we must log into the NDS tree as a user with\n"
       "at least 'Write' 'All Properties' rights to the [root] object.\n" +
           p +
           ": the bind identity cn=reader,dc=kestrova,dc=test needs write access to "
           "cn=schema,cn=config to change the schema\n"},
      {"no consumer",
       With(writer, {"NDS_LDAP_REPLICAS=" + n, "NDS_LDAP_REPLICA_BIND_DN=" + TestServer::WriterDn(),
                     "NDS_LDAP_REPLICA_PASSWORD_FILE=" + plain->WriterPasswordFile()}),
       "NdsCheckReplicas() = <-669>\nReplica " + n + " is not a consumer of " + p +
           ": it does not replicate cn=config\n"},
      {"a consumer without the restore's identity, and the provider",
       With(writer, {"NDS_LDAP_REPLICAS=" + c + " " + p}),
       "NdsCheckReplicas() = <-669>\nReplica " + c +
           " cannot be asked whether it holds the changes: " + c +
           ": Invalid credentials (49); the wait binds as the restore does, and a consumer's "
           "identities are its own: NDS_LDAP_REPLICA_BIND_DN and "
           "NDS_LDAP_REPLICA_PASSWORD_FILE name one it has\n"
           "Replica " +
           p + " is the provider " + p + " itself, not a consumer of it\n"},
      {"the provider by another URL", asPeerRoot,
       "NdsCheckReplicas() = <-669>\nReplica " + c + " is not a consumer of " +
           provider->LdapiUrl() + ": it replicates cn=config from " + p + "\n"},
      {"a wait identity given by half", With(writer, {"NDS_LDAP_REPLICAS=" + c, consumerReader[0]}),
       "NdsCheckReplicas() = <-669>\nNDS_LDAP_REPLICA_BIND_DN is set without "
       "NDS_LDAP_REPLICA_PASSWORD_FILE\n"},
      {"a provider that does not replicate",
       With(Env(*plain, Who::kWriter), {"NDS_LDAP_REPLICAS=" + c}),
       "NdsCheckReplicas() = <-669>\n" + n +
           ": cannot tell whether the replicas hold the changes: the server keeps no contextCSN "
           "of cn=config; it does not replicate cn=config\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ExpectRestoreLines(ws_.Run("schrest", "", k.env), kExitFailed,
                       "Tree is <dc=kestrova,dc=test>\n" + k.lines);
    EXPECT_EQ(Csn(*provider), csnBefore);
  }
  ExpectRestoreLines(
      ws_.Run("schrest", "",
              With(writer, {"NDS_LDAP_REPLICAS=" + c, consumerReader[0], consumerReader[1]})),
      0,
      "Tree is <dc=kestrova,dc=test>\n" + std::string(kRestoreLines) + "Replica " + c +
          " holds every change of " + p + "\n");
  EXPECT_EQ(SchemaEntriesText(*consumer), SchemaEntriesText(*provider));
}

// The wait asks every replica until the time limit runs out, each on its
// own: one stopped all along cannot be asked, one that polls its provider
// hourly has not caught up (lacking this run's changes, or, when the run
// changed nothing, earlier ones), one that holds everything says so
// whatever comes before it, and one started during the wait catches up
// within it. Started again, the hourly one catches up.
TEST_F(LdapReplicaRestoreE2eTest, TheWaitAsksEachReplicaUntilTheTimeLimit) {
  TestServer* provider = Provider();
  ASSERT_NE(provider, nullptr);
  TestServer* stopped = Replica(*provider, true);
  ASSERT_NE(stopped, nullptr);
  std::string error;
  std::unique_ptr<TestServer> poller = TestServer::StartReplica(*provider, true, 3600, &error);
  ASSERT_NE(poller, nullptr) << error;
  servers_.push_back(std::move(poller));
  TestServer* hourly = servers_.back().get();
  ASSERT_TRUE(ServesTheSameEntries(*provider, *hourly));
  ArchiveOfExtensions();
  ASSERT_TRUE(stopped->Stop(&error)) << error;
  const std::string p = provider->LdapUrl();
  const std::string s = stopped->LdapUrl();
  const std::string h = hourly->LdapUrl();
  const std::string tree = "Tree is <dc=kestrova,dc=test>\n";
  const std::string unreachable = s + ": Can't contact LDAP server (-1)";
  const std::string askedAgain = "Replica " + s +
                                 " cannot be reached before the changes: " + unreachable +
                                 "; it is asked again after the last change\n";
  const std::string notAsked =
      "Replica " + s + " cannot be asked whether it holds the changes: " + unreachable + "\n";
  const RunOptions writer = WithLimit(Env(*provider, Who::kWriter), 1);

  ExpectRestoreLines(ws_.Run("schrest", "", With(writer, {"NDS_LDAP_REPLICAS=" + s + " " + h})),
                     kExitFailed,
                     tree + askedAgain + kRestoreLines + "NdsWaitForReplicas() = <-665>\n" +
                         notAsked + "Replica " + h + " has not caught up with " + p +
                         " within 1 s; it lacks changes of this run\n");
  const std::string unchanged = Csn(*provider);
  ExpectRestoreLines(ws_.Run("schrest", "", With(writer, {"NDS_LDAP_REPLICAS=" + h})), kExitFailed,
                     tree + kRestoredLines + "NdsWaitForReplicas() = <-665>\nReplica " + h +
                         " has not caught up with " + p +
                         " within 1 s; it lacks changes made before this run, which changed "
                         "nothing\n");
  EXPECT_EQ(Csn(*provider), unchanged);

  ASSERT_TRUE(hourly->Stop(&error)) << error;
  ASSERT_TRUE(hourly->StartAgain(&error)) << error;
  ASSERT_TRUE(ServesTheSameEntries(*provider, *hourly));
  ExpectRestoreLines(ws_.Run("schrest", "", With(writer, {"NDS_LDAP_REPLICAS=" + s + " " + h})),
                     kExitFailed,
                     tree + askedAgain + kRestoredLines + "NdsWaitForReplicas() = <-665>\n" +
                         notAsked + "Replica " + h + " holds every change of " + p + "\n");

  // Started once the run has found it down, within a limit of 5 s.
  const auto timesFoundDown = [&] {
    const std::string log = ws_.Read("SCHREST.LOG");
    int times = 0;
    for (std::size_t at = log.find(askedAgain); at != std::string::npos;
         at = log.find(askedAgain, at + 1)) {
      ++times;
    }
    return times;
  };
  const int before = timesFoundDown();
  std::thread starter([&] {
    for (int poll = 0; poll < 1000 && timesFoundDown() == before; ++poll) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string why;
    EXPECT_TRUE(stopped->StartAgain(&why)) << why;
  });
  const RunResult late = ws_.Run(
      "schrest", "", With(WithLimit(Env(*provider, Who::kWriter), 5), {"NDS_LDAP_REPLICAS=" + s}));
  starter.join();
  ExpectRestoreLines(
      late, 0,
      tree + askedAgain + kRestoredLines + "Replica " + s + " holds every change of " + p + "\n");
  EXPECT_EQ(SchemaEntriesText(*stopped), SchemaEntriesText(*provider));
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
