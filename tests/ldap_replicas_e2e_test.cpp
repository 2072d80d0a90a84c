// Replicated sets of private slapd servers made by scripts/ldap-server.sh: a
// provider of cn=config with consumers seeded from it (replica), and a pair of
// providers (providers). A change on a provider reaches every consumer, which
// then serves the provider's cn=schema,cn=config byte for byte; a consumer
// refuses writes with a referral to its provider (10) or, without
// olcUpdateRef, as a shadow context (53); prepare refuses one server of a set
// and names prepare-all, which prepares the stopped set together. Every
// server is stopped, checked with slaptest and started again at the end of
// each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/ldap_servers.h"
#include "tests/scratch_folder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nds::ldap::RunProgram;
using nds::ldap::TestServer;

constexpr char kScript[] = KESTROVA_SOURCE_DIR "/scripts/ldap-server.sh";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A new schema entry with one attribute type, numbered n so that each is new.
std::string SchemaEntryLdif(int n) {
  const std::string name = "replicated-" + std::to_string(n);
  return "dn: cn=" + name +
         ",cn=schema,cn=config\n"
         "changetype: add\n"
         "objectClass: olcSchemaConfig\n"
         "cn: " +
         name + "\nolcAttributeTypes: ( 1.3.6.1.4.1.99999.70." + std::to_string(n) +
         " NAME 'replicated" + std::to_string(n) + "' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n";
}

struct ScriptResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

class LdapReplicasE2eTest : public LdapServersTest {
 protected:
  void TearDown() override {
    // Every server ends stopped, checked, started again and stopped: the base
    // fixture does that to those running (providers first, as they were
    // made), so start the others first, providers before their consumers.
    for (const auto& server : servers_) {
      std::string error;
      if (!server->running()) {
        EXPECT_TRUE(server->StartAgain(&error)) << server->dir() << ": " << error;
      }
    }
    LdapServersTest::TearDown();
  }

  TestServer* Keep(std::unique_ptr<TestServer> server) {
    servers_.push_back(std::move(server));
    return servers_.back().get();
  }

  // A provider of cn=config and one consumer for each of updateRefs (with
  // olcUpdateRef or without), all running and in step; empty (the test has
  // failed) when they are not.
  std::vector<TestServer*> Set(const std::vector<bool>& updateRefs, int attributeEntries = 1) {
    std::string error;
    TestServer::Options options;
    options.provider = true;
    options.attributeEntries = attributeEntries;
    std::unique_ptr<TestServer> provider = TestServer::Start(options, &error);
    EXPECT_NE(provider, nullptr) << error;
    if (provider == nullptr) return {};
    std::vector<TestServer*> set = {Keep(std::move(provider))};
    std::vector<std::unique_ptr<TestServer>> consumers =
        TestServer::StartReplicas(*set[0], updateRefs, &error);
    EXPECT_EQ(consumers.size(), updateRefs.size()) << error;
    if (consumers.size() != updateRefs.size()) return {};
    for (auto& consumer : consumers) set.push_back(Keep(std::move(consumer)));
    for (std::size_t i = 1; i < set.size(); ++i) {
      EXPECT_TRUE(TestServer::WaitInStep(*set[0], *set[i], &error)) << error;
    }
    return set;
  }

  // Adds or changes entries of cn=config with ldapmodify as the peer root.
  void Change(const TestServer& server, const std::string& ldif) {
    EXPECT_EQ(ModifyAsRoot(server, ldif, scratch_.dir()), "");
  }

  // ldapmodify of ldif as the writer over ldap://; its exit status (the
  // result code), with its output in *output.
  int WriteAsWriter(const TestServer& server, const std::string& ldif, std::string* output) {
    const std::string file = scratch_.Path("write.ldif");
    WriteFile(file, ldif);
    return RunProgram({"/usr/bin/ldapmodify", "-x", "-H", server.LdapUrl(), "-D",
                       TestServer::WriterDn(), "-y", server.WriterPasswordFile(), "-f", file},
                      {}, output);
  }

  // scripts/ldap-server.sh with arguments, its two outputs apart.
  ScriptResult Script(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {}) {
    const std::string errors = scratch_.Path("script-errors.txt");
    std::vector<std::string> argv = {
        "/bin/bash",   "-c",   "exec 2>\"$1\"; shift; exec /bin/bash \"$@\"",
        "ldap-server", errors, kScript};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = environment;
    env.push_back("NDS_SCHPREP=" KESTROVA_BIN_DIR "/schprep");
    ScriptResult result;
    result.status = RunProgram(argv, env, &result.out);
    result.err = ReadFile(errors);
    return result;
  }

  static void StopAll(const std::vector<TestServer*>& set) {
    for (TestServer* server : set) {
      std::string error;
      EXPECT_TRUE(server->Stop(&error)) << error;
    }
  }

  // Every file of a server's configuration folder with its content.
  static std::string ConfigFiles(const TestServer& server) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(server.dir())) {
      const std::string path = entry.path().string();
      if (path.find("/slapd.d") == std::string::npos || !entry.is_regular_file()) continue;
      files.push_back(path + "\n" + ReadFile(path));
    }
    std::sort(files.begin(), files.end());
    std::string text;
    for (const std::string& file : files) text += file + "\n";
    return text;
  }

  // The DNs of the schema entries a server serves, in their order.
  static std::vector<std::string> SchemaEntryDns(const TestServer& server) {
    std::string output;
    EXPECT_EQ(
        RunProgram({"/usr/bin/ldapsearch", "-Q", "-LLL", "-Y", "EXTERNAL", "-H", server.LdapiUrl(),
                    "-o", "ldif_wrap=no", "-b", "cn=schema,cn=config", "-s", "one", "1.1"},
                   {}, &output),
        0)
        << output;
    std::vector<std::string> dns;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("dn: ", 0) == 0) dns.push_back(line.substr(4));
    }
    return dns;
  }

  // The entryUUID and entryCSN of every schema entry of a server.
  static std::string Identities(const TestServer& server) {
    std::string output;
    EXPECT_EQ(
        RunProgram({"/usr/bin/ldapsearch", "-Q", "-LLL", "-Y", "EXTERNAL", "-H", server.LdapiUrl(),
                    "-o", "ldif_wrap=no", "-b", "cn=schema,cn=config", "entryUUID", "entryCSN"},
                   {}, &output),
        0)
        << output;
    return output;
  }

  static std::string Csns(const TestServer& server) {
    std::vector<std::string> values;
    std::string error;
    EXPECT_TRUE(server.ContextCsn(&values, &error)) << error;
    std::sort(values.begin(), values.end());
    std::string text;
    for (const std::string& value : values) text += value + "\n";
    return text;
  }

  testing_support::ScratchFolder scratch_{"nds-replicas"};
};

// The text a consumer must serve after the change: the provider's, which
// holds the new entry.
TEST_F(LdapReplicasE2eTest, AChangeOnTheProviderReachesBothConsumers) {
  const std::vector<TestServer*> set = Set({true, true});
  ASSERT_EQ(set.size(), 3u);
  Change(*set[0], SchemaEntryLdif(1));
  std::string text, error;
  ASSERT_TRUE(set[0]->ConfigSchemaText(&text, &error)) << error;
  ASSERT_NE(text.find("NAME 'replicated1'"), std::string::npos) << text;
  for (int i = 1; i <= 2; ++i) {
    EXPECT_TRUE(TestServer::WaitInStep(*set[0], *set[i], &error)) << error;
    EXPECT_EQ(Csns(*set[i]), Csns(*set[0])) << set[i]->dir();
    EXPECT_NE(Csns(*set[0]), "");
  }
}

TEST_F(LdapReplicasE2eTest, AConsumerRefusesWritesWithAReferralOrAsAShadowContext) {
  const std::vector<TestServer*> set = Set({true, false});
  ASSERT_EQ(set.size(), 3u);
  struct Case {
    TestServer* consumer;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {set[1], 10, "\t\t" + set[0]->LdapUrl() + "/cn=replicated-2,cn=schema,cn=config\n"},
      {set[2], 53, "additional info: shadow context; no update referral\n"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(WriteAsWriter(*c.consumer, SchemaEntryLdif(2), &output), c.status) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    std::string error;
    EXPECT_TRUE(TestServer::WaitInStep(*set[0], *c.consumer, &error)) << error;
  }
  std::string text, error;
  ASSERT_TRUE(set[0]->ConfigSchemaText(&text, &error)) << error;
  EXPECT_EQ(text.find("replicated-2"), std::string::npos);
}

// Either server of a stopped set: prepare would change it alone.
TEST_F(LdapReplicasE2eTest, PrepareRefusesAServerOfTheSetNamingPrepareAll) {
  const std::vector<TestServer*> set = Set({true});
  ASSERT_EQ(set.size(), 2u);
  StopAll(set);
  for (TestServer* server : set) {
    const std::string before = ConfigFiles(*server);
    const ScriptResult refused = Script({"prepare", server->dir()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "schprep: " + server->dir() +
                               ": the configuration replicates cn=config; stop every server of "
                               "the set and prepare them together with prepare-all, the "
                               "provider first\n");
    EXPECT_EQ(ConfigFiles(*server), before);
  }
}

TEST_F(LdapReplicasE2eTest, PrepareAllRefusesARunningServerAndAFirstThatIsAConsumer) {
  const std::vector<TestServer*> set = Set({true, true});
  ASSERT_EQ(set.size(), 3u);
  std::string error;
  ASSERT_TRUE(set[0]->Stop(&error)) << error;
  ASSERT_TRUE(set[1]->Stop(&error)) << error;
  const std::string pid = ReadFile(set[2]->dir() + "/slapd.pid");
  struct Case {
    std::vector<TestServer*> order;
    std::string err;
  };
  const Case cases[] = {
      {{set[0], set[1], set[2]},
       set[2]->dir() + ": a slapd (pid " + pid.substr(0, pid.find('\n')) +
           ") serves this configuration; stop it first\n"},
      {{set[1], set[0]},
       set[0]->dir() +
           ": the configuration does not replicate cn=config (no olcSyncrepl on "
           "olcDatabase={0}config); prepare-all takes the provider first, then servers that "
           "replicate it\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"prepare-all"};
    for (TestServer* server : c.order) args.push_back(server->dir());
    const std::string before = ConfigFiles(*set[0]) + ConfigFiles(*set[1]) + ConfigFiles(*set[2]);
    const ScriptResult refused = Script(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "schprep: " + c.err);
    EXPECT_EQ(ConfigFiles(*set[0]) + ConfigFiles(*set[1]) + ConfigFiles(*set[2]), before);
  }
}

// A set whose provider got attribute types of ours in a later entry (as a
// restore before it was prepared writes them), replicated to its consumers:
// prepare-all of the stopped set gives all three the 8 attribute entries and
// the types in the first; they start in step, a consumer still refers writes
// to the provider, and a change afterwards still replicates.
TEST_F(LdapReplicasE2eTest, PrepareAllPreparesAStoppedSetThatStaysInStep) {
  const std::vector<TestServer*> set = Set({true, true});
  ASSERT_EQ(set.size(), 3u);
  Change(*set[0],
         "dn: cn=nds-schema-1,cn=schema,cn=config\n"
         "changetype: add\n"
         "objectClass: olcSchemaConfig\n"
         "cn: nds-schema-1\n"
         "olcAttributeTypes: ( 1.3.6.1.4.1.99999.71.1 NAME 'Rung' SYNTAX "
         "1.3.6.1.4.1.1466.115.121.1.15 X-NDS-FLAGS '0' )\n"
         "olcAttributeTypes: ( 1.3.6.1.4.1.99999.71.2 NAME 'Ladder' SYNTAX "
         "1.3.6.1.4.1.1466.115.121.1.15 X-NDS-FLAGS '0' )\n"
         "olcObjectClasses: ( 1.3.6.1.4.1.99999.71.3 NAME 'Climb' SUP top AUXILIARY MAY "
         "( Rung $ Ladder ) X-NDS-FLAGS '8' )\n");
  std::string error;
  for (int i = 1; i <= 2; ++i) {
    ASSERT_TRUE(TestServer::WaitInStep(*set[0], *set[i], &error)) << error;
  }
  std::set<std::string> served;
  ASSERT_TRUE(set[0]->ReadSchema(&served, &error)) << error;
  StopAll(set);

  const std::vector<std::string> all = {"prepare-all", set[0]->dir(), set[1]->dir(), set[2]->dir()};
  const ScriptResult prepared = Script(all);
  EXPECT_EQ(prepared.status, 0) << prepared.err;
  const std::string first = set[0]->ConfigDir();
  // Every server's core and nds-schema-1 move 7 places on, after the 7 attribute entries added.
  auto renumbered = [](const std::string& conf) {
    return conf +
           ": renumbered cn={1}core,cn=schema,cn=config to cn={8}core,cn=schema,cn=config\n" +
           conf +
           ": renumbered cn={2}nds-schema-1,cn=schema,cn=config to "
           "cn={9}nds-schema-1,cn=schema,cn=config\n";
  };
  std::string lines = renumbered(first) + first +
                      ": moved 2 attribute types into cn={0}nds-attributes\n" + first +
                      ": prepared (the old configuration is " + first + ".before-nds)\n";
  for (int i = 1; i <= 2; ++i) {
    const std::string conf = set[i]->ConfigDir();
    lines += renumbered(conf) + conf + ": prepared from " + first + " (the old configuration is " +
             conf + ".before-nds)\n";
  }
  EXPECT_EQ(prepared.out, lines);
  EXPECT_EQ(prepared.err, "");
  const ScriptResult again = Script(all);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, first + ": already prepared\n" + set[1]->ConfigDir() +
                           ": already prepared\n" + set[2]->ConfigDir() + ": already prepared\n");

  std::vector<std::string> dns;
  for (int i = 0; i < 8; ++i) {
    dns.push_back("cn={" + std::to_string(i) + "}nds-attributes" +
                  (i == 0 ? "" : "-" + std::to_string(i + 1)) + ",cn=schema,cn=config");
  }
  dns.push_back("cn={8}core,cn=schema,cn=config");
  dns.push_back("cn={9}nds-schema-1,cn=schema,cn=config");
  for (TestServer* server : set) {
    std::string output;
    EXPECT_EQ(RunProgram({"/usr/sbin/slaptest", "-u", "-F", server->ConfigDir()}, {}, &output), 0)
        << output;
    ASSERT_TRUE(server->StartAgain(&error)) << error;
  }
  std::set<std::string> servedNow;
  ASSERT_TRUE(set[0]->ReadSchema(&servedNow, &error)) << error;
  EXPECT_EQ(servedNow, served);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_TRUE(TestServer::WaitInStep(*set[0], *set[i], &error)) << error;
    EXPECT_EQ(Csns(*set[i]), Csns(*set[0]));
  }
  for (TestServer* server : set) {
    EXPECT_EQ(SchemaEntryDns(*server), dns) << server->dir();
    // The entries prepare added are the same entries on every server.
    EXPECT_EQ(Identities(*server), Identities(*set[0])) << server->dir();
  }
  std::string text;
  ASSERT_TRUE(set[0]->ConfigSchemaText(&text, &error)) << error;
  EXPECT_NE(text.find("olcAttributeTypes: {1}( 1.3.6.1.4.1.99999.71.2 NAME 'Ladder'"),
            std::string::npos)
      << text;

  std::string output;
  EXPECT_EQ(WriteAsWriter(*set[1], SchemaEntryLdif(3), &output), 10) << output;
  Change(*set[0], SchemaEntryLdif(4));
  for (int i = 1; i <= 2; ++i) {
    EXPECT_TRUE(TestServer::WaitInStep(*set[0], *set[i], &error)) << error;
  }
  ASSERT_TRUE(set[2]->ConfigSchemaText(&text, &error)) << error;
  EXPECT_NE(text.find("NAME 'replicated4'"), std::string::npos);
}

TEST_F(LdapReplicasE2eTest, APairOfProvidersReplicatesBothWays) {
  std::unique_ptr<TestServer> one, two;
  std::string error;
  ASSERT_TRUE(TestServer::StartProviders({}, &one, &two, &error)) << error;
  TestServer* first = Keep(std::move(one));
  TestServer* second = Keep(std::move(two));
  EXPECT_TRUE(TestServer::WaitInStep(*first, *second, &error)) << error;
  Change(*first, SchemaEntryLdif(5));
  EXPECT_TRUE(TestServer::WaitInStep(*first, *second, &error)) << error;
  Change(*second, SchemaEntryLdif(6));
  EXPECT_TRUE(TestServer::WaitInStep(*second, *first, &error)) << error;
  std::string text;
  ASSERT_TRUE(first->ConfigSchemaText(&text, &error)) << error;
  EXPECT_NE(text.find("NAME 'replicated5'"), std::string::npos);
  EXPECT_NE(text.find("NAME 'replicated6'"), std::string::npos);
  // Each server's own settings stayed its own.
  for (TestServer* server : {first, second}) {
    std::string output;
    EXPECT_EQ(
        RunProgram({"/usr/bin/ldapsearch", "-Q", "-LLL", "-Y", "EXTERNAL", "-H", server->LdapiUrl(),
                    "-b", "cn=config", "-s", "base", "olcServerID", "olcPidFile"},
                   {}, &output),
        0);
    const std::string id = server == first ? "1" : "2";
    EXPECT_NE(output.find("olcServerID: " + id + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("olcPidFile: " + server->dir() + "/slapd.pid\n"), std::string::npos)
        << output;
  }
}

// A server that is no provider yet becomes one when its first replica is
// made, while it runs; once it has restarted (loading syncprov at start, so
// that its built-in definitions come in the consumer's order) the two serve
// the same cn=schema,cn=config.
TEST_F(LdapReplicasE2eTest, TheFirstReplicaMakesARunningServerAProvider) {
  std::string error;
  std::unique_ptr<TestServer> plain = TestServer::Start({}, &error);
  ASSERT_NE(plain, nullptr) << error;
  TestServer* provider = Keep(std::move(plain));
  ASSERT_FALSE(fs::exists(provider->dir() + "/replicator.pw"));
  std::unique_ptr<TestServer> replica = TestServer::StartReplica(*provider, true, &error);
  ASSERT_NE(replica, nullptr) << error;
  TestServer* consumer = Keep(std::move(replica));
  EXPECT_TRUE(fs::exists(provider->dir() + "/replicator.pw"));
  Change(*provider, SchemaEntryLdif(7));
  ASSERT_TRUE(provider->Stop(&error)) << error;
  ASSERT_TRUE(provider->StartAgain(&error)) << error;
  EXPECT_TRUE(TestServer::WaitInStep(*provider, *consumer, &error)) << error;
  std::string text;
  ASSERT_TRUE(consumer->ConfigSchemaText(&text, &error)) << error;
  EXPECT_NE(text.find("NAME 'replicated7'"), std::string::npos);
}

}  // namespace
}  // namespace e2e
