// schprep prepare and prepare-all, run through scripts/ldap-server.sh, and
// the script's stop, on private slapd servers of the script: prepare refuses
// a configuration that a slapd serves (the script's own, one started by hand
// with -F, one whose olcPidFile names a live process) or that replicates
// cn=config, and then changes nothing; it gives a server the attribute entries
// cn={0}nds-attributes ... it lacks (8 by default, NDS_LDAP_ATTRIBUTE_ENTRIES),
// printing every schema entry it renumbers, and on a server restored into
// before it was prepared it moves the attribute types our programs wrote into
// them, 300 values at most each, after which the server starts and a base
// class may gain them; --dry-run says what it would do and changes no byte;
// prepare-all keeps every other setting of a provider and its consumer; stop
// without a server of the script says so. Every server is stopped, checked
// with slaptest, started again and stopped at the end of each test.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ldap/ldif.h"
#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"
#include "tests/scratch_folder.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using nds::ldap::RunProgram;
using nds::ldap::TestServer;

constexpr char kScript[] = KESTROVA_SOURCE_DIR "/scripts/ldap-server.sh";
// The prepare program of this build, which the script runs for prepare.
constexpr char kSchprep[] = "NDS_SCHPREP=" KESTROVA_BIN_DIR "/schprep";

struct ScriptResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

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

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// FNV-1a, 64 bits, in hex: enough to tell two contents apart.
std::string Checksum(const std::string& bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Every path under dir with its type, mode, and for a file its size and checksum.
std::string Listing(const std::string& dir) {
  std::vector<std::string> lines;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    const fs::file_status status = it->symlink_status();
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.permissions()) & 07777u);
    std::string line = it->path().string().substr(dir.size()) + " " + mode;
    switch (status.type()) {
      case fs::file_type::regular: {
        const std::string content = ReadFile(it->path().string());
        line += " file " + std::to_string(content.size()) + " " + Checksum(content);
        break;
      }
      case fs::file_type::directory:
        line += " folder";
        break;
      case fs::file_type::symlink:
        line += " link " + fs::read_symlink(it->path()).string();
        break;
      case fs::file_type::socket:
        line += " socket";
        break;
      default:
        line += " other";
        break;
    }
    lines.push_back(line);
  }
  EXPECT_FALSE(error) << dir << ": " << error.message();
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A schema entry of cn=config as the server holds it.
struct SchemaEntry {
  std::string dn;
  std::vector<std::string> types;    // olcAttributeTypes, in the server's order
  std::vector<std::string> classes;  // olcObjectClasses
};

// The DN of attribute entry i (from 0): cn={0}nds-attributes, cn={1}nds-attributes-2 ...
std::string AttributeEntryDn(int i) {
  return "cn={" + std::to_string(i) + "}nds-attributes" +
         (i == 0 ? "" : "-" + std::to_string(i + 1)) + ",cn=schema,cn=config";
}

// Whether value, an olcAttributeTypes value, is {index} and names name.
bool Is(const std::string& value, int index, const std::string& name) {
  return value.rfind("{" + std::to_string(index) + "}", 0) == 0 &&
         value.find(" NAME '" + name + "'") != std::string::npos;
}

class LdapPrepareE2eTest : public LdapServersTest {
 protected:
  void TearDown() override {
    // Every server ends stopped, checked, started again and stopped: the
    // base fixture does that to those running, so start the others first.
    for (const auto& server : servers_) {
      std::string error;
      if (!server->running()) {
        EXPECT_TRUE(server->StartAgain(&error)) << server->dir() << ": " << error;
      }
    }
    LdapServersTest::TearDown();
  }

  // A new server of the script, running, kept until the test ends.
  TestServer* NewServer(bool prepared) {
    std::string error;
    std::unique_ptr<TestServer> server = TestServer::Start({{"core"}, prepared}, &error);
    EXPECT_NE(server, nullptr) << error;
    if (server == nullptr) return nullptr;
    servers_.push_back(std::move(server));
    return servers_.back().get();
  }

  // scripts/ldap-server.sh COMMAND DIR, with its two outputs apart.
  ScriptResult Script(const std::string& command, const std::string& dir,
                      const std::vector<std::string>& environment = {}) {
    return Script(std::vector<std::string>{command, dir}, environment);
  }

  // scripts/ldap-server.sh with arguments, its two outputs apart.
  ScriptResult Script(const std::vector<std::string>& args,
                      const std::vector<std::string>& environment = {}) {
    const std::string errors = ws_.Path("script-errors.txt");
    std::string out;
    ScriptResult result;
    std::vector<std::string> env = environment;
    env.push_back(kSchprep);
    std::vector<std::string> argv = {
        "/bin/bash",   "-c",   "exec 2>\"$1\"; shift; exec /bin/bash \"$@\"",
        "ldap-server", errors, kScript};
    argv.insert(argv.end(), args.begin(), args.end());
    result.status = RunProgram(argv, env, &out);
    result.out = out;
    result.err = ReadFile(errors);
    return result;
  }

  // Runs a program that must succeed; returns its output.
  static std::string Must(const std::vector<std::string>& argv) {
    std::string output;
    const int status = RunProgram(argv, {}, &output);
    std::string command;
    for (const std::string& arg : argv) command += " " + arg;
    EXPECT_EQ(status, 0) << command << ":\n" << output;
    return output;
  }

  static std::string Pid(const TestServer& server) {
    return Trimmed(ReadFile(server.dir() + "/slapd.pid"));
  }

  // The schema entries of cn=config, read with ldapsearch as the peer root over ldapi.
  static std::vector<SchemaEntry> SchemaEntries(const TestServer& server) {
    const std::string ldif =
        Must({"/usr/bin/ldapsearch", "-Q", "-LLL", "-Y", "EXTERNAL", "-H", server.LdapiUrl(), "-o",
              "ldif_wrap=no", "-b", "cn=schema,cn=config", "-s", "one", "olcAttributeTypes",
              "olcObjectClasses"});
    std::vector<nds::ldap::LdifRecord> records;
    std::string error;
    EXPECT_TRUE(nds::ldap::ParseLdif(ldif, &records, &error)) << error;
    std::vector<SchemaEntry> entries;
    for (const nds::ldap::LdifRecord& record : records) {
      entries.push_back(
          {record.dn, record.Values("olcAttributeTypes"), record.Values("olcObjectClasses")});
    }
    return entries;
  }

  // Adds LDIF changes to cn=config as the peer root.
  void Change(const TestServer& server, const std::string& ldif) {
    const std::string file = ws_.Path("change.ldif");
    WriteFile(file, ldif);
    Must({"/usr/bin/ldapmodify", "-Q", "-Y", "EXTERNAL", "-H", server.LdapiUrl(), "-f", file});
  }

  // The configuration of a stopped server as slapcat -n0 writes it.
  std::string Dump(const TestServer& server) {
    const std::string file = ws_.Path("dump.ldif");
    Must({"/usr/sbin/slapcat", "-n0", "-F", server.ConfigDir(), "-o", "ldif_wrap=no", "-l", file});
    return ReadFile(file);
  }

  // A configuration folder of configs_ loaded from ldif with slapadd -n0.
  std::string ConfigFolder(const std::string& name, const std::string& ldif) {
    const std::string dir = configs_.Path(name);
    fs::create_directory(dir);
    const std::string file = ws_.Path(name + ".ldif");
    WriteFile(file, ldif);
    Must({"/usr/sbin/slapadd", "-n0", "-F", dir, "-l", file});
    return dir;
  }

  // Starts slapd by hand on server's configuration, with arguments config
  // naming it, listening on the ldapi socket alone, and removes the pid file
  // it writes, as if its configuration named none; returns its pid, or 0.
  static pid_t StartByHand(const TestServer& server, const std::vector<std::string>& config) {
    std::vector<std::string> argv = {"/usr/sbin/slapd"};
    argv.insert(argv.end(), config.begin(), config.end());
    argv.insert(argv.end(), {"-h", server.LdapiUrl()});
    Must(argv);
    const std::string pidFile = server.dir() + "/slapd.pid";
    for (int i = 0; i < 200 && !fs::exists(pidFile); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string pid = Trimmed(ReadFile(pidFile));
    EXPECT_NE(pid, "") << "slapd started by hand wrote no pid file";
    fs::remove(pidFile);
    return pid.empty() ? 0 : static_cast<pid_t>(std::stol(pid));
  }

  static void StopByHand(pid_t pid) {
    if (pid <= 0) return;
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    for (int i = 0; i < 600 && kill(pid, 0) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(kill(pid, 0), 0) << "slapd " << pid << " did not stop";
  }

  // The server's folder, its configuration folder and the line a refusal prints.
  static std::string Serving(const std::string& dir, const std::string& pid) {
    return "schprep: " + dir + ": a slapd (pid " + pid +
           ") serves this configuration; stop it first\n";
  }

  // The lines of a prepare (dry: of a dry run) that renumbered the schema
  // entries of DNs old (cn={n}name,cn=schema,cn=config) shift places on and
  // moved that many attribute types into entries into; the last line is
  // last, or the prepared line when last is empty.
  static std::string Prepared(const std::string& conf, const std::vector<std::string>& old,
                              int shift, int moved,
                              const std::string& into = "cn={0}nds-attributes", bool dry = false,
                              const std::string& last = "") {
    std::string text;
    for (const std::string& dn : old) {
      const std::size_t close = dn.find('}');
      const int index = std::stoi(dn.substr(4, close - 4));
      text += conf + (dry ? ": would renumber " : ": renumbered ") + dn + " to cn={" +
              std::to_string(index + shift) + dn.substr(close) + "\n";
    }
    if (moved > 0) {
      text += conf + (dry ? ": would move " : ": moved ") + std::to_string(moved) +
              " attribute types into " + into + "\n";
    }
    if (!last.empty()) return text + last;
    if (dry) return text + conf + ": would be prepared; --dry-run changed nothing\n";
    return text + conf + ": prepared (the old configuration is " + conf + ".before-nds)\n";
  }

  // The lines of a consumer of prepare-all seeded again from first.
  static std::string Seeded(const std::string& conf, const std::vector<std::string>& old, int shift,
                            const std::string& first, bool dry) {
    return Prepared(
        conf, old, shift, 0, "", dry,
        dry ? conf + ": would be prepared from " + first + "; --dry-run changed nothing\n"
            : conf + ": prepared from " + first + " (the old configuration is " + conf +
                  ".before-nds)\n");
  }

  // An archive of a tree store made from archive text, as SCHEMA.DAT of the workspace.
  void ArchiveOf(const std::string& text, const std::vector<std::string>& optional = {}) {
    ws_.Remove("store.tree");
    ws_.CreateTreeFromText("store.tree", text);
    for (std::size_t i = 0; i + 1 < optional.size(); i += 2) {
      ws_.Ndstree({"add-optional", "store.tree", optional[i], optional[i + 1]});
    }
    ExpectCleanExit(ws_.Run("scharch", "store.tree"));
  }

  RunResult Restore(const TestServer& server) {
    const RunResult run = ws_.Run("schrest", "", Env(server, Who::kWriter));
    ExpectCleanExit(run);
    return run;
  }

  Workspace ws_;  // the programs, archives, and what the script and the tools write
  testing_support::ScratchFolder configs_{"nds-prepare-configs"};  // configuration folders alone
};

// The extensions of the tree store: attribute types (one with an 8-bit name,
// which slapcat writes base64-encoded) and a class that names one of them.
constexpr char kExtensions[] =
    "[Attributes]\n"
    "cn,4,3,0,0,0,\n"
    "Locker Code,35,3,1,32,3,2a0304\n"
    "Badge,0,8,0,0,0,\n"
    "Caf\x82,0,3,0,0,0,\n"
    "[Classes]\n"
    "top,4,0,\n\n\n\n\n\n"
    "person,4,0,\n"
    "top\n\n\n"
    "cn\n"
    "\n"
    "Site,2,0,\n"
    "top\n\n"
    "cn\n"
    "cn\n"
    "Badge\n"
    "[EOF]\n";

TEST_F(LdapPrepareE2eTest, PrepareRefusesTheRunningServerOfTheScriptAndChangesNothing) {
  TestServer* server = NewServer(false);
  ASSERT_NE(server, nullptr);
  const std::string before = Listing(server->dir());
  const ScriptResult refused = Script("prepare", server->dir());
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, Serving(server->dir(), Pid(*server)));
  EXPECT_EQ(Listing(server->dir()), before);
}

// Without the script's pid file, the process's -F finds it: through a link
// to the folder (-F DIR) and by its real path in one argument (-FDIR).
TEST_F(LdapPrepareE2eTest, PrepareRefusesASlapdStartedByHandWithoutThePidFile) {
  TestServer* server = NewServer(false);
  ASSERT_NE(server, nullptr);
  std::string error;
  ASSERT_TRUE(server->Stop(&error)) << error;
  const std::string link = ws_.Path("link");
  fs::create_directory_symlink(server->dir(), link);
  for (const std::vector<std::string>& config :
       {std::vector<std::string>{"-F", link + "/slapd.d"},
        std::vector<std::string>{"-F" + server->ConfigDir()}}) {
    const pid_t pid = StartByHand(*server, config);
    ASSERT_GT(pid, 0);
    ASSERT_FALSE(fs::exists(server->dir() + "/slapd.pid"));
    const std::string before = Listing(server->dir());
    const ScriptResult refused = Script("prepare", server->dir());
    EXPECT_EQ(refused.status, 1) << config[0];
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, Serving(server->dir(), std::to_string(pid))) << config[0];
    EXPECT_EQ(Listing(server->dir()), before) << config[0];
    StopByHand(pid);
  }
}

// A configuration folder of its own (no server folder of the script around
// it, no process with -F on it) whose olcPidFile names a live process.
TEST_F(LdapPrepareE2eTest, PrepareRefusesWhileTheConfigurationsPidFileNamesALiveProcess) {
  TestServer* server = NewServer(false);
  ASSERT_NE(server, nullptr);
  std::string error;
  ASSERT_TRUE(server->Stop(&error)) << error;
  std::string dump = Dump(*server);
  const std::string pidFile = configs_.Path("other.pid");
  const std::string oldLine = "olcPidFile: " + server->dir() + "/slapd.pid\n";
  ASSERT_NE(dump.find(oldLine), std::string::npos) << dump;
  dump.replace(dump.find(oldLine), oldLine.size(), "olcPidFile: " + pidFile + "\n");
  const std::string conf = ConfigFolder("conf", dump);
  WriteFile(pidFile, std::to_string(getpid()) + "\n");
  const std::string before = Listing(configs_.dir());
  const ScriptResult refused = Script("prepare", conf);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, Serving(conf, std::to_string(getpid())));
  EXPECT_EQ(Listing(configs_.dir()), before);
  // With the process gone the same folder is prepared.
  fs::remove(pidFile);
  const ScriptResult prepared = Script("prepare", conf);
  EXPECT_EQ(prepared.status, 0) << prepared.err;
  EXPECT_EQ(prepared.out, Prepared(conf, {"cn={0}core,cn=schema,cn=config"}, 8, 0));
  EXPECT_EQ(prepared.err, "");
  Must({"/usr/sbin/slaptest", "-u", "-F", conf});
}

// olcSyncrepl on the cn=config database, or a syncprov overlay on it.
TEST_F(LdapPrepareE2eTest, PrepareRefusesAConfigurationThatReplicatesCnConfig) {
  TestServer* server = NewServer(false);
  ASSERT_NE(server, nullptr);
  std::string error;
  ASSERT_TRUE(server->Stop(&error)) << error;
  const std::string dump = Dump(*server);
  const std::string configDb = "olcDatabase: {0}config\n";
  ASSERT_NE(dump.find(configDb), std::string::npos);
  std::string consumer = dump;
  consumer.insert(consumer.find(configDb) + configDb.size(),
                  "olcSyncrepl: rid=001 provider=ldap://127.0.0.1:9 bindmethod=simple "
                  "binddn=\"cn=config\" credentials=secret searchbase=\"cn=config\" "
                  "type=refreshAndPersist retry=\"60 +\"\n");
  std::string provider = dump;
  const std::string modules = "olcModuleLoad: {0}back_mdb\n";
  const std::string mdb = "dn: olcDatabase={1}mdb,cn=config\n";
  ASSERT_NE(provider.find(modules), std::string::npos);
  provider.insert(provider.find(modules) + modules.size(), "olcModuleLoad: {1}syncprov\n");
  ASSERT_NE(provider.find(mdb), std::string::npos);
  provider.insert(provider.find(mdb),
                  "dn: olcOverlay={0}syncprov,olcDatabase={0}config,cn=config\n"
                  "objectClass: olcOverlayConfig\n"
                  "objectClass: olcSyncProvConfig\n"
                  "olcOverlay: {0}syncprov\n\n");
  for (const auto& [name, ldif] : {std::pair<std::string, std::string>{"consumer", consumer},
                                   std::pair<std::string, std::string>{"provider", provider}}) {
    const std::string conf = ConfigFolder(name, ldif);
    const std::string before = Listing(configs_.dir());
    const ScriptResult refused = Script("prepare", conf);
    EXPECT_EQ(refused.status, 1) << name;
    EXPECT_EQ(refused.out, "") << name;
    EXPECT_EQ(refused.err,
              "schprep: " + conf +
                  ": the configuration replicates cn=config; stop every server of the set and "
                  "prepare them together with prepare-all, the provider first\n")
        << name;
    EXPECT_EQ(Listing(configs_.dir()), before) << name;
  }
}

// schrest into a server that was not prepared puts the attribute types
// with the classes, in cn={1}nds-schema-1 after core; prepare moves them
// into cn={0}nds-attributes, the server starts, serves them from there, and
// a following restore gives core's person one of them as optional.
TEST_F(LdapPrepareE2eTest, AttributeTypesRestoredBeforePreparingMoveIntoTheFirstEntry) {
  TestServer* server = NewServer(false);
  ASSERT_NE(server, nullptr);
  ArchiveOf(kExtensions);
  const RunResult first = Restore(*server);
  EXPECT_NE(first.console.find(" Restored Extended attribute: <Badge>\n"), std::string::npos)
      << first.console;
  std::vector<SchemaEntry> entries = SchemaEntries(*server);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].dn, "cn={0}core,cn=schema,cn=config");
  // The restore's own entry, named so that no other run could give the name.
  const std::string own = entries[1].dn.substr(6, entries[1].dn.find(',') - 6);
  EXPECT_TRUE(std::regex_match(
      entries[1].dn, std::regex(R"(cn=\{1\}nds-schema-[0-9a-f]{16},cn=schema,cn=config)")))
      << entries[1].dn;
  ASSERT_EQ(entries[1].types.size(), 3u);
  std::set<std::string> served;
  std::string error;
  ASSERT_TRUE(server->ReadSchema(&served, &error)) << error;

  ASSERT_TRUE(server->Stop(&error)) << error;
  const ScriptResult prepared = Script("prepare", server->dir());
  EXPECT_EQ(prepared.status, 0) << prepared.err;
  EXPECT_EQ(prepared.out, Prepared(server->ConfigDir(), {entries[0].dn, entries[1].dn}, 8, 3));
  EXPECT_EQ(prepared.err, "");
  Must({"/usr/sbin/slaptest", "-u", "-F", server->ConfigDir()});
  const ScriptResult again = Script("prepare", server->dir());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, server->ConfigDir() + ": already prepared\n");
  ASSERT_TRUE(server->StartAgain(&error)) << error;

  // The same schema served, the types now first, in their order, renumbered.
  std::set<std::string> servedNow;
  ASSERT_TRUE(server->ReadSchema(&servedNow, &error)) << error;
  EXPECT_EQ(servedNow, served);
  // The 8 attribute entries of prepare's default first, the types in the first.
  entries = SchemaEntries(*server);
  ASSERT_EQ(entries.size(), 10u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(entries[static_cast<std::size_t>(i)].dn, AttributeEntryDn(i));
    if (i > 0) {
      EXPECT_EQ(entries[static_cast<std::size_t>(i)].types.size(), 0u) << i;
    }
  }
  EXPECT_EQ(entries[8].dn, "cn={8}core,cn=schema,cn=config");
  EXPECT_EQ(entries[9].dn, "cn={9}" + own + ",cn=schema,cn=config");
  ASSERT_EQ(entries[0].types.size(), 3u);
  EXPECT_TRUE(Is(entries[0].types[0], 0, "Locker-Code")) << entries[0].types[0];
  EXPECT_TRUE(Is(entries[0].types[1], 1, "Badge")) << entries[0].types[1];
  EXPECT_TRUE(Is(entries[0].types[2], 2, "Caf-")) << entries[0].types[2];
  EXPECT_NE(entries[0].types[2].find("X-NDS-NAME 'Caf\xc3\xa9'"), std::string::npos);
  EXPECT_EQ(entries[9].types, std::vector<std::string>{});
  ASSERT_EQ(entries[9].classes.size(), 1u);
  EXPECT_NE(entries[9].classes[0].find(" NAME 'Site' "), std::string::npos);

  ArchiveOf(kExtensions, {"person", "Badge"});
  const RunResult second = Restore(*server);
  EXPECT_NE(second.console.find(" Restored optional attribute: <Badge> to Base class: <person>\n"),
            std::string::npos)
      << second.console;
  EXPECT_EQ(second.console.find("Unable"), std::string::npos) << second.console;
  EXPECT_EQ(second.console.find("Error"), std::string::npos) << second.console;
}

// On a server that has cn={0}nds-attributes alone, prepare with
// NDS_LDAP_ATTRIBUTE_ENTRIES=3 adds cn={1}nds-attributes-2 and
// cn={2}nds-attributes-3 right after it, every later entry two places on; a
// type of ours in a later entry (written there by hand here, as an older
// program or a restore before the entry was added would) joins those of the
// first entry; a type of that entry that is not ours stays, both entries
// numbered from {0} again.
TEST_F(LdapPrepareE2eTest, PreparedServerGetsOurTypesOfALaterEntryMovedAfterItsOwn) {
  TestServer* server = NewServer(true);
  ASSERT_NE(server, nullptr);
  ArchiveOf(kExtensions);
  Restore(*server);
  Change(*server,
         "dn: cn=nds-schema-7,cn=schema,cn=config\n"
         "changetype: add\n"
         "objectClass: olcSchemaConfig\n"
         "cn: nds-schema-7\n"
         "olcAttributeTypes: ( 1.3.6.1.4.1.99999.1 NAME 'Plain' SYNTAX "
         "1.3.6.1.4.1.1466.115.121.1.15 )\n"
         "olcAttributeTypes: ( 1.3.6.1.4.1.99999.2 NAME 'Late' SUP Badge X-NDS-FLAGS '0' )\n"
         "olcObjectClasses: ( 1.3.6.1.4.1.99999.3 NAME 'Shelf' SUP top AUXILIARY MAY "
         "( Plain $ Late ) X-NDS-FLAGS '8' )\n");
  std::vector<SchemaEntry> entries = SchemaEntries(*server);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].dn, "cn={3}nds-schema-7,cn=schema,cn=config");
  std::string error;
  ASSERT_TRUE(server->Stop(&error)) << error;
  const ScriptResult prepared = Script("prepare", server->dir(), {"NDS_LDAP_ATTRIBUTE_ENTRIES=3"});
  EXPECT_EQ(prepared.status, 0) << prepared.err;
  EXPECT_EQ(prepared.out,
            Prepared(server->ConfigDir(), {entries[1].dn, entries[2].dn, entries[3].dn}, 2, 1));
  EXPECT_EQ(prepared.err, "");
  Must({"/usr/sbin/slaptest", "-u", "-F", server->ConfigDir()});
  ASSERT_TRUE(server->StartAgain(&error)) << error;
  entries = SchemaEntries(*server);
  ASSERT_EQ(entries.size(), 6u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(entries[static_cast<std::size_t>(i)].dn, AttributeEntryDn(i));
  EXPECT_EQ(entries[3].dn, "cn={3}core,cn=schema,cn=config");
  EXPECT_EQ(entries[5].dn, "cn={5}nds-schema-7,cn=schema,cn=config");
  ASSERT_EQ(entries[0].types.size(), 4u);
  EXPECT_TRUE(Is(entries[0].types[1], 1, "Badge")) << entries[0].types[1];
  EXPECT_TRUE(Is(entries[0].types[3], 3, "Late")) << entries[0].types[3];
  EXPECT_EQ(entries[1].types.size() + entries[2].types.size(), 0u);
  ASSERT_EQ(entries[5].types.size(), 1u);
  EXPECT_TRUE(Is(entries[5].types[0], 0, "Plain")) << entries[5].types[0];
  ASSERT_EQ(entries[5].classes.size(), 1u);
}

// A type of ours that prepare would move into cn={0}nds-attributes, ahead of
// what it names: its SUP or SYNTAX in a later entry (a syntax of an entry of
// ours moves with the type instead), or a macro of its own entry, which only
// prepare's load check finds in the result before slapadd and slaptest.
// Prepare refuses and changes nothing.
TEST_F(LdapPrepareE2eTest, PrepareRefusesToMoveATypeAheadOfWhatItNames) {
  const struct {
    const char* what;
    std::vector<std::string> changes;
    bool namesFolder;  // whether the refusal starts with the server's folder
    std::string refusal;
  } cases[] = {
      {"SUP in cn={0}core",
       {"dn: cn=nds-schema-1,cn=schema,cn=config\n"
        "changetype: add\n"
        "objectClass: olcSchemaConfig\n"
        "cn: nds-schema-1\n"
        "olcAttributeTypes: ( 1.3.6.1.4.1.99999.4 NAME ( 'Rank' 'Grade' ) DESC 'no SUP cn' "
        "SUP title X-NDS-FLAGS '0' )\n"},
       true,
       "the attribute type 'Rank' of cn={1}nds-schema-1 has SUP title, which cn={0}core "
       "defines, and cannot load before it in cn={0}nds-attributes; nothing changed\n"},
      {"SYNTAX of a site entry",
       {"dn: cn=site,cn=schema,cn=config\n"
        "changetype: add\n"
        "objectClass: olcSchemaConfig\n"
        "cn: site\n"
        "olcLdapSyntaxes: ( 1.3.6.1.4.1.99999.1.1 DESC 'site badge' "
        "X-SUBST '1.3.6.1.4.1.1466.115.121.1.15' )\n",
        "dn: cn=nds-schema-1,cn=schema,cn=config\n"
        "changetype: add\n"
        "objectClass: olcSchemaConfig\n"
        "cn: nds-schema-1\n"
        "olcAttributeTypes: ( 1.3.6.1.4.1.99999.5 NAME 'Badge' "
        "SYNTAX 1.3.6.1.4.1.99999.1.1 X-NDS-FLAGS '0' )\n"},
       true,
       "the attribute type 'Badge' of cn={2}nds-schema-1 has SYNTAX 1.3.6.1.4.1.99999.1.1, "
       "which cn={1}site defines, and cannot load before it in cn={0}nds-attributes; nothing "
       "changed\n"},
      {"a macro of its own entry",
       {"dn: cn=nds-schema-1,cn=schema,cn=config\n"
        "changetype: add\n"
        "objectClass: olcSchemaConfig\n"
        "cn: nds-schema-1\n"
        "olcObjectIdentifier: OurOID 1.3.6.1.4.1.99999.6\n"
        "olcAttributeTypes: ( OurOID:1 NAME 'Macro' "
        "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-NDS-FLAGS '0' )\n"},
       false,
       "the prepared configuration would not load: cn={0}nds-attributes,cn=schema,cn=config: "
       "the attribute type Macro names the macro OurOID, which does not load before it; the "
       "server would not start again; nothing changed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestServer* server = NewServer(false);
    ASSERT_NE(server, nullptr);
    for (const std::string& change : c.changes) Change(*server, change);
    std::string error;
    ASSERT_TRUE(server->Stop(&error)) << error;
    const std::string before = Listing(server->dir());
    const ScriptResult refused = Script("prepare", server->dir());
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "schprep: " + (c.namesFolder ? server->dir() + ": " : std::string()) + c.refusal);
    EXPECT_EQ(Listing(server->dir()), before);
  }
}

// More attribute types of ours than one entry may hold (300 values), restored
// into a server before it was prepared: with NDS_LDAP_ATTRIBUTE_ENTRIES=2 they
// do not fit and prepare changes nothing; with 3 it fills the entries in turn,
// 300, 300 and the rest, in load order, and the server serves the same schema.
TEST_F(LdapPrepareE2eTest, ManyAttributeTypesFillTheAttributeEntriesInTurn) {
  constexpr int kTypes = 650;
  TestServer* server = NewServer(false);
  ASSERT_NE(server, nullptr);
  std::string archive = "[Attributes]\ncn,4,3,0,0,0,\n";
  for (int i = 0; i < kTypes; ++i) archive += "Many " + std::to_string(1000 + i) + ",0,3,0,0,0,\n";
  archive += "[Classes]\ntop,4,0,\n\n\n\n\n\n[EOF]\n";
  ArchiveOf(archive);
  Restore(*server);
  std::set<std::string> served;
  std::string error;
  ASSERT_TRUE(server->ReadSchema(&served, &error)) << error;
  std::vector<SchemaEntry> entries = SchemaEntries(*server);
  std::size_t restored = 0;
  for (std::size_t i = 1; i < entries.size(); ++i) restored += entries[i].types.size();
  ASSERT_EQ(restored, static_cast<std::size_t>(kTypes));

  ASSERT_TRUE(server->Stop(&error)) << error;
  const std::string before = Listing(server->dir());
  const ScriptResult refused = Script("prepare", server->dir(), {"NDS_LDAP_ATTRIBUTE_ENTRIES=2"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "schprep: " + server->dir() +
                             ": 650 attribute types of ours do not fit in the 2 attribute entries "
                             "cn={0}nds-attributes ... of at most 300 values each; set "
                             "NDS_LDAP_ATTRIBUTE_ENTRIES higher than 2; nothing changed\n");
  EXPECT_EQ(Listing(server->dir()), before);

  const ScriptResult prepared = Script("prepare", server->dir(), {"NDS_LDAP_ATTRIBUTE_ENTRIES=3"});
  EXPECT_EQ(prepared.status, 0) << prepared.err;
  std::vector<std::string> old;
  for (const SchemaEntry& entry : entries) old.push_back(entry.dn);
  EXPECT_EQ(prepared.out, Prepared(server->ConfigDir(), old, 3, kTypes,
                                   "cn={0}nds-attributes to cn={2}nds-attributes-3"));
  EXPECT_EQ(prepared.err, "");
  Must({"/usr/sbin/slaptest", "-u", "-F", server->ConfigDir()});
  ASSERT_TRUE(server->StartAgain(&error)) << error;
  std::set<std::string> servedNow;
  ASSERT_TRUE(server->ReadSchema(&servedNow, &error)) << error;
  EXPECT_EQ(servedNow, served);
  entries = SchemaEntries(*server);
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[3].dn, "cn={3}core,cn=schema,cn=config");
  const std::size_t fill[] = {300, 300, kTypes - 600};
  int next = 1000;
  for (int i = 0; i < 3; ++i) {
    const SchemaEntry& entry = entries[static_cast<std::size_t>(i)];
    EXPECT_EQ(entry.dn, AttributeEntryDn(i));
    ASSERT_EQ(entry.types.size(), fill[i]) << entry.dn;
    for (std::size_t n = 0; n < entry.types.size(); ++n, ++next) {
      EXPECT_TRUE(Is(entry.types[n], static_cast<int>(n), "Many-" + std::to_string(next)))
          << entry.types[n];
    }
  }
  for (std::size_t i = 4; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].types, std::vector<std::string>{}) << entries[i].dn;
  }
}

// --dry-run prints what prepare would do, after the same checks, and changes
// nothing (the server's folder byte for byte); prepare then does just that.
TEST_F(LdapPrepareE2eTest, DryRunSaysWhatPrepareWouldDoAndChangesNothing) {
  TestServer* server = NewServer(false);
  ASSERT_NE(server, nullptr);
  ArchiveOf(kExtensions);
  Restore(*server);
  const std::vector<SchemaEntry> entries = SchemaEntries(*server);
  ASSERT_EQ(entries.size(), 2u);
  const std::vector<std::string> old = {entries[0].dn, entries[1].dn};
  const std::set<std::string> served = Served(*server);
  std::string error;
  ASSERT_TRUE(server->Stop(&error)) << error;
  const std::string before = Listing(server->dir());
  const std::string conf = server->ConfigDir();

  const ScriptResult dry = Script({"prepare", "--dry-run", server->dir()});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(dry.out, Prepared(conf, old, 8, 3, "cn={0}nds-attributes", true));
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(Listing(server->dir()), before);
  // A dry run refuses what prepare refuses, and says so alike.
  const ScriptResult unknown = Script({"prepare", "--dry-run", "--quick", server->dir()});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "schprep: prepare: unknown option --quick (see 'schprep --help')\n");

  const ScriptResult prepared = Script("prepare", server->dir());
  EXPECT_EQ(prepared.status, 0) << prepared.err;
  EXPECT_EQ(prepared.out, Prepared(conf, old, 8, 3));
  EXPECT_EQ(prepared.err, "");
  const std::string after = Listing(server->dir());
  const ScriptResult again = Script({"prepare", "--dry-run", server->dir()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, conf + ": already prepared\n");
  EXPECT_EQ(Listing(server->dir()), after);
  Must({"/usr/sbin/slaptest", "-u", "-F", conf});
  ASSERT_TRUE(server->StartAgain(&error)) << error;
  EXPECT_EQ(Served(*server), served);
}

// The records of a dump outside the schema entries, and the schema entries
// by name (without {n}) with their values but cn.
struct DumpParts {
  std::vector<nds::ldap::LdifRecord> others;
  std::map<std::string, std::vector<nds::ldap::LdifValue>> schema;
};

DumpParts PartsOf(const std::string& dump) {
  std::vector<nds::ldap::LdifRecord> records;
  std::string error;
  EXPECT_TRUE(nds::ldap::ParseLdif(dump, &records, &error)) << error;
  DumpParts parts;
  const std::regex child(R"(^cn=\{[0-9]+\}([^,]*),cn=schema,cn=config$)");
  for (nds::ldap::LdifRecord& record : records) {
    std::smatch match;
    if (!std::regex_match(record.dn, match, child)) {
      parts.others.push_back(std::move(record));
      continue;
    }
    std::vector<nds::ldap::LdifValue> values;
    for (nds::ldap::LdifValue& value : record.values) {
      if (value.name != "cn") values.push_back(std::move(value));
    }
    parts.schema[match[1].str()] = std::move(values);
  }
  return parts;
}

std::string TextOf(const std::vector<nds::ldap::LdifValue>& values) {
  std::string text;
  for (const nds::ldap::LdifValue& value : values) text += value.name + ": " + value.value + "\n";
  return text;
}

// Every entry of before outside the schema entries as it was, one by one;
// every schema entry of before but from (whose attribute types of ours
// moved out) with the same values under its name; the attribute entries new.
void ExpectKept(const std::string& server, const DumpParts& before, const DumpParts& after,
                const std::string& from) {
  ASSERT_EQ(after.others.size(), before.others.size()) << server;
  for (std::size_t i = 0; i < before.others.size(); ++i) {
    EXPECT_EQ(after.others[i].dn, before.others[i].dn) << server;
    EXPECT_EQ(TextOf(after.others[i].values), TextOf(before.others[i].values))
        << server << ": " << before.others[i].dn;
  }
  for (const auto& [name, values] : before.schema) {
    const auto now = after.schema.find(name);
    ASSERT_NE(now, after.schema.end()) << server << ": " << name;
    if (name == from) continue;
    EXPECT_EQ(TextOf(now->second), TextOf(values)) << server << ": " << name;
  }
  for (int i = 0; i < 8; ++i) {
    const std::string name = "nds-attributes" + (i == 0 ? "" : "-" + std::to_string(i + 1));
    EXPECT_EQ(before.schema.count(name), 0u) << server << ": " << name;
    EXPECT_EQ(after.schema.count(name), 1u) << server << ": " << name;
  }
}

// prepare-all of a provider and its consumer, each with settings of its own
// (the provider's syncprov overlay, which the consumer lacks; the consumer's
// olcSyncrepl, olcUpdateRef and a log level of its own): a dry run changes
// neither folder; then every entry outside the schema entries of each stays as
// it was, compared entry by entry, every schema entry keeps its values under
// its name, and both hold the same schema entries; they start and replicate.
TEST_F(LdapPrepareE2eTest, PrepareAllKeepsEverySettingOfTheProviderAndOfTheConsumer) {
  std::string error;
  TestServer::Options options;
  options.prepared = false;
  options.provider = true;
  std::unique_ptr<TestServer> made = TestServer::Start(options, &error);
  ASSERT_NE(made, nullptr) << error;
  servers_.push_back(std::move(made));
  TestServer* provider = servers_.back().get();
  made = TestServer::StartReplica(*provider, true, &error);
  ASSERT_NE(made, nullptr) << error;
  servers_.push_back(std::move(made));
  TestServer* consumer = servers_.back().get();
  Change(*provider,
         "dn: cn=nds-schema-1,cn=schema,cn=config\n"
         "changetype: add\n"
         "objectClass: olcSchemaConfig\n"
         "cn: nds-schema-1\n"
         "olcAttributeTypes: ( 1.3.6.1.4.1.99999.72.1 NAME 'Rung' SYNTAX "
         "1.3.6.1.4.1.1466.115.121.1.15 X-NDS-FLAGS '0' )\n"
         "olcAttributeTypes: ( 1.3.6.1.4.1.99999.72.2 NAME 'Ladder' SYNTAX "
         "1.3.6.1.4.1.1466.115.121.1.15 X-NDS-FLAGS '0' )\n"
         "olcObjectClasses: ( 1.3.6.1.4.1.99999.72.3 NAME 'Climb' SUP top AUXILIARY MAY "
         "( Rung $ Ladder ) X-NDS-FLAGS '8' )\n");
  ASSERT_TRUE(TestServer::WaitInStep(*provider, *consumer, &error)) << error;
  const std::set<std::string> served = Served(*provider);
  ASSERT_TRUE(provider->Stop(&error)) << error;
  ASSERT_TRUE(consumer->Stop(&error)) << error;

  // The consumer's configuration loaded again without the overlay it was
  // seeded with, and with a log level of its own.
  std::string dump = Dump(*consumer);
  const std::string overlay = "dn: olcOverlay={0}syncprov,olcDatabase={0}config,cn=config\n";
  const std::size_t at = dump.find(overlay);
  ASSERT_NE(at, std::string::npos) << dump;
  dump.erase(at, dump.find("\n\n", at) + 2 - at);
  const std::string global = "objectClass: olcGlobal\n";
  ASSERT_NE(dump.find(global), std::string::npos);
  dump.insert(dump.find(global) + global.size(), "olcLogLevel: stats\n");
  fs::remove_all(consumer->ConfigDir());
  fs::create_directory(consumer->ConfigDir());
  const std::string file = ws_.Path("consumer.ldif");
  WriteFile(file, dump);
  Must({"/usr/sbin/slapadd", "-n0", "-F", consumer->ConfigDir(), "-l", file});

  const DumpParts providerBefore = PartsOf(Dump(*provider));
  const DumpParts consumerBefore = PartsOf(Dump(*consumer));
  ASSERT_EQ(consumerBefore.schema.count("nds-schema-1"), 1u);
  const std::string listing = Listing(provider->dir()) + Listing(consumer->dir());
  const std::string first = provider->ConfigDir();
  const std::vector<std::string> old = {"cn={0}core,cn=schema,cn=config",
                                        "cn={1}nds-schema-1,cn=schema,cn=config"};
  for (bool dry : {true, false}) {
    std::vector<std::string> args = {"prepare-all"};
    if (dry) args.push_back("--dry-run");
    args.insert(args.end(), {provider->dir(), consumer->dir()});
    const ScriptResult prepared = Script(args);
    EXPECT_EQ(prepared.status, 0) << prepared.err;
    EXPECT_EQ(prepared.out, Prepared(first, old, 8, 2, "cn={0}nds-attributes", dry) +
                                Seeded(consumer->ConfigDir(), old, 8, first, dry))
        << dry;
    EXPECT_EQ(prepared.err, "");
    if (dry) {
      EXPECT_EQ(Listing(provider->dir()) + Listing(consumer->dir()), listing);
    }
  }

  const DumpParts providerAfter = PartsOf(Dump(*provider));
  const DumpParts consumerAfter = PartsOf(Dump(*consumer));
  ExpectKept("provider", providerBefore, providerAfter, "nds-schema-1");
  ExpectKept("consumer", consumerBefore, consumerAfter, "nds-schema-1");
  for (const auto& [name, values] : providerAfter.schema) {
    const auto there = consumerAfter.schema.find(name);
    ASSERT_NE(there, consumerAfter.schema.end()) << name;
    EXPECT_EQ(TextOf(there->second), TextOf(values)) << name;
  }
  EXPECT_EQ(consumerAfter.schema.size(), providerAfter.schema.size());
  const std::string& from = TextOf(providerAfter.schema.at("nds-schema-1"));
  EXPECT_EQ(from.find("olcAttributeTypes"), std::string::npos) << from;
  EXPECT_NE(from.find("NAME 'Climb'"), std::string::npos) << from;
  const std::string& into = TextOf(providerAfter.schema.at("nds-attributes"));
  EXPECT_NE(into.find("olcAttributeTypes: {1}( 1.3.6.1.4.1.99999.72.2 NAME 'Ladder'"),
            std::string::npos)
      << into;

  for (TestServer* server : {provider, consumer}) {
    Must({"/usr/sbin/slaptest", "-u", "-F", server->ConfigDir()});
    ASSERT_TRUE(server->StartAgain(&error)) << error;
  }
  EXPECT_EQ(Served(*provider), served);
  EXPECT_TRUE(TestServer::WaitInStep(*provider, *consumer, &error)) << error;
  Change(*provider,
         "dn: cn=site,cn=schema,cn=config\n"
         "changetype: add\n"
         "objectClass: olcSchemaConfig\n"
         "cn: site\n"
         "olcAttributeTypes: ( 1.3.6.1.4.1.99999.72.4 NAME 'afterwards' SYNTAX "
         "1.3.6.1.4.1.1466.115.121.1.15 )\n");
  EXPECT_TRUE(TestServer::WaitInStep(*provider, *consumer, &error)) << error;
}

// schprep answers --help and --version, and refuses bad arguments with
// status 2, doing nothing; the script hands its arguments on.
TEST_F(LdapPrepareE2eTest, SchprepAnswersHelpAndVersionAndRefusesBadArguments) {
  const std::string program = KESTROVA_BIN_DIR "/schprep";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string starts;  // what the output starts with
  };
  const std::string help = "(see 'schprep --help')\n";
  const Case cases[] = {
      {{"--version"}, 0, "schprep " KESTROVA_VERSION "\n"},
      {{"--help"}, 0, "usage: schprep prepare [--dry-run] FOLDER\n"},
      {{}, 2, "schprep: needs a command " + help},
      {{"tidy"}, 2, "schprep: unknown command \"tidy\" " + help},
      {{"prepare"}, 2, "schprep: prepare takes one folder " + help},
      {{"prepare", "a", "b"}, 2, "schprep: prepare takes one folder " + help},
      {{"prepare-all", "--dry-run"},
       2,
       "schprep: prepare-all takes the folders of a replicated set " + help},
      {{"prepare", ws_.Path("missing")},
       1,
       "schprep: " + ws_.Path("missing") + ": no such folder\n"},
      {{"prepare", ws_.Path("")},
       1,
       "schprep: " + ws_.Path("").substr(0, ws_.Path("").size() - 1) +
           ": no slapd configuration folder\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string output;
    EXPECT_EQ(RunProgram(argv, {}, &output), c.status) << argv.back();
    EXPECT_EQ(output.substr(0, c.starts.size()), c.starts) << argv.back();
    if (c.status != 0) {
      EXPECT_EQ(output, c.starts) << argv.back();
    }
  }
  const ScriptResult script = Script({"prepare", ws_.Path("missing")});
  EXPECT_EQ(script.status, 1);
  EXPECT_EQ(script.out, "");
  EXPECT_EQ(script.err, "schprep: " + ws_.Path("missing") + ": no such folder\n");
}

TEST_F(LdapPrepareE2eTest, StopWithoutAServerOfTheScriptSaysSo) {
  const std::string empty = configs_.Path("empty");
  fs::create_directory(empty);
  const std::string stale = configs_.Path("stale");
  fs::create_directory(stale);
  WriteFile(stale + "/slapd.pid", "999999999\n");  // above any pid_max
  for (const std::string& dir : {empty, stale}) {
    const ScriptResult stop = Script("stop", dir);
    EXPECT_EQ(stop.status, 1) << dir;
    EXPECT_EQ(stop.out, "") << dir;
    EXPECT_EQ(stop.err, "ldap-server.sh: " + dir + ": no server of this script is running there\n");
  }
  // And the folder of a server of the script once it has stopped.
  TestServer* server = NewServer(true);
  ASSERT_NE(server, nullptr);
  std::string error;
  ASSERT_TRUE(server->Stop(&error)) << error;
  const ScriptResult again = Script("stop", server->dir());
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err,
            "ldap-server.sh: " + server->dir() + ": no server of this script is running there\n");
}

}  // namespace
}  // namespace e2e
