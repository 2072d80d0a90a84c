// Where schrest puts what it restores on a real server, so that the server
// always starts again: runs side by side, entries added by hand meanwhile,
// definitions written with OID macros, an identity that cannot see all of
// cn=config, and a server that was not prepared. Every server is stopped,
// checked with slaptest and started again at the end of each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"
#include "tests/restore_run.h"

namespace e2e {
namespace {

using nds::ldap::RunProgram;
using nds::ldap::TestServer;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// An archive of attrs new attributes and, when withClasses, a chain of
// classes each of whose super class is the one before (the first's is
// person): the later ones need the earlier ones to load first.
std::string Extensions(const std::string& tag, int attrs, int classes) {
  std::string text = "[Attributes]\n";
  for (int i = 0; i < attrs; ++i) text += tag + " Attr " + std::to_string(i) + ",0,3,0,0,0,\n";
  text += "[Classes]\ntop,4,0,\n\n\n\n\n\n";
  for (int i = 0; i < classes; ++i) {
    const std::string super = i == 0 ? "person" : tag + " Class " + std::to_string(i - 1);
    text +=
        tag + " Class " + std::to_string(i) + ",2,0,\n" + super + "\n\n\n\n" + tag + " Attr 0\n";
  }
  text += "[EOF]\n";
  return text;
}

// The values of after that before lacks, in order.
std::vector<std::string> Added(const std::set<std::string>& before,
                               const std::set<std::string>& after) {
  std::vector<std::string> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  return added;
}

// Entries of the server's schema, by name, as the peer root lists them.
std::vector<std::string> SchemaEntries(const TestServer& server) {
  std::string output;
  RunProgram({"/usr/bin/ldapsearch", "-Q", "-LLL", "-Y", "EXTERNAL", "-H", server.LdapiUrl(), "-b",
              "cn=schema,cn=config", "-s", "one", "1.1"},
             {}, &output);
  std::vector<std::string> names;
  for (const std::string& line : Lines(output)) {
    if (line.rfind("dn: ", 0) == 0) names.push_back(line.substr(4));
  }
  return names;
}

class LdapPlacementE2eTest : public LdapServersTest {
 protected:
  // A workspace holding the archive of a tree store made from text.
  std::unique_ptr<Workspace> ArchiveOf(const std::string& text) {
    auto ws = std::make_unique<Workspace>();
    ws->CreateTreeFromText("store.tree", text);
    ExpectCleanExit(ws->Run("scharch", "store.tree"));
    return ws;
  }

  // Every class of text's archive is served by server, or named in a failure line of console.
  static void ExpectEachClassServedOrFailed(const TestServer& server, const std::string& text,
                                            const std::string& console) {
    std::set<std::string> values;
    std::string error;
    ASSERT_TRUE(server.ReadSchema(&values, &error)) << error;
    for (const std::string& line : Lines(text)) {
      if (line.find(" Class ") == std::string::npos || line.find(",2,0,") == std::string::npos) {
        continue;
      }
      const std::string name = line.substr(0, line.find(','));
      const bool served = std::any_of(values.begin(), values.end(), [&](const std::string& v) {
        return v.find("X-NDS-NAME '" + name + "'") != std::string::npos;
      });
      const bool failed =
          console.find(" Error on Extended class: <" + name + ">") != std::string::npos;
      EXPECT_TRUE(served || failed) << name << "\n" << console;
    }
  }
};

// Runs side by side each fill entries of their own, whose DN the server
// reports; the server starts after every round.
TEST_F(LdapPlacementE2eTest, RunsSideBySideLeaveAServerThatStarts) {
  TestServer* server = Server({"core"}, 9);
  ASSERT_NE(server, nullptr);
  const std::vector<std::string> texts = {Extensions("Big", 800, 320), Extensions("One", 0, 1),
                                          Extensions("Mid", 50, 40)};
  for (int round = 0; round < 3; ++round) {
    const std::size_t runs = round == 0 ? 2 : 3;
    std::vector<std::unique_ptr<Workspace>> spaces;
    std::vector<std::string> used;
    for (std::size_t i = 0; i < runs; ++i) {
      // Each round restores archives of other names, so every run has work.
      std::string text = texts[i];
      const std::string tag = i == 0 ? "Big" : i == 1 ? "One" : "Mid";
      const std::string roundTag = tag + std::to_string(round);
      for (std::size_t at = text.find(tag); at != std::string::npos;
           at = text.find(tag, at + roundTag.size())) {
        text.replace(at, tag.size(), roundTag);
      }
      used.push_back(text);
      spaces.push_back(ArchiveOf(text));
    }
    std::vector<RunResult> results(runs);
    {
      std::vector<std::jthread> threads;
      for (std::size_t i = 0; i < runs; ++i) {
        threads.emplace_back(
            [&, i] { results[i] = spaces[i]->Run("schrest", "", Env(*server, Who::kWriter)); });
      }
    }
    for (std::size_t i = 0; i < runs; ++i) {
      // Only the class of One is refused, by the dry run: it names an
      // attribute that its archive lacks. Entries of the other runs never
      // make a sound change fail.
      const bool refused = i == 1;
      ExpectExit(results[i], refused ? kExitFailed : 0);
      if (refused) {
        const std::string line = " Error on Extended class: <One" + std::to_string(round) +
                                 " Class 0>\nNWDSDefineClass() = <-613>\n" +
                                 restore::kNothingRestored;
        EXPECT_NE(results[i].console.find(line), std::string::npos) << results[i].console;
      }
      ExpectEachClassServedOrFailed(*server, used[i], results[i].console);
    }
    ASSERT_EQ(server->RestartCheck(), "") << "round " << round;
    for (std::size_t i = 0; i < runs; ++i) {
      ExpectEachClassServedOrFailed(*server, used[i], results[i].console);
    }
  }
  // No entry of ours holds more than its cap.
  std::set<std::string> values;
  std::string error;
  ASSERT_TRUE(server->ReadSchema(&values, &error)) << error;
  for (const std::string& dn : SchemaEntries(*server)) {
    std::string output;
    RunProgram({"/usr/bin/ldapsearch", "-Q", "-LLL", "-o", "ldif_wrap=no", "-Y", "EXTERNAL", "-H",
                server->LdapiUrl(), "-b", dn, "-s", "base", "olcObjectClasses"},
               {}, &output);
    if (dn.find("nds-schema-") != std::string::npos) {
      EXPECT_LE(Count(output, "olcObjectClasses:"), 300u) << dn;
    }
  }
}

// Schema entries added by hand while schrest runs: the restore goes on in
// entries of its own after them, and the server starts.
TEST_F(LdapPlacementE2eTest, EntriesAddedByHandMeanwhile) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  const std::string text = Extensions("Hand", 200, 400);
  std::unique_ptr<Workspace> ws = ArchiveOf(text);
  RunResult result;
  {
    std::jthread run([&] { result = ws->Run("schrest", "", Env(*server, Who::kWriter)); });
    for (int i = 0; i < 5; ++i) {
      const std::string name = "byhand" + std::to_string(i);
      EXPECT_EQ(ModifyAsRoot(*server,
                             "dn: cn=" + name +
                                 ",cn=schema,cn=config\nchangetype: add\nobjectClass: "
                                 "olcSchemaConfig\ncn: " +
                                 name + "\nolcAttributeTypes: ( 1.3.6.1.4.1.99999.7." +
                                 std::to_string(i) + " NAME '" + name +
                                 "' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n",
                             ws->dir()),
                "");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ExpectCleanExit(result);
  ExpectEachClassServedOrFailed(*server, text, result.console);
  ASSERT_EQ(server->RestartCheck(), "");
  ExpectEachClassServedOrFailed(*server, text, result.console);
}

// A schema entry written with OID macros is judged by the entry that holds
// it: its definitions are extensions, and one of its attributes is never
// added to a class of an entry that loads before it.
TEST_F(LdapPlacementE2eTest, DefinitionsWrittenWithOidMacrosAreJudgedByTheirEntry) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  std::unique_ptr<Workspace> ws = ArchiveOf(
      "[Attributes]\nmacroAttr,0,3,0,0,0,\n[Classes]\ntop,4,0,\n\n\n\n\n\n"
      "person,4,0,\ntop\n\n\n\nmacroAttr\n[EOF]\n");
  ASSERT_EQ(ModifyAsRoot(*server,
                         "dn: cn=macros,cn=schema,cn=config\nchangetype: add\n"
                         "objectClass: olcSchemaConfig\ncn: macros\n"
                         "olcObjectIdentifier: MyOID 1.3.6.1.4.1.99999.9\n"
                         "olcObjectIdentifier: MyAttrs MyOID:1\n"
                         "olcAttributeTypes: ( MyAttrs:1 NAME 'macroAttr' "
                         "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
                         "olcObjectClasses: ( MyOID:2 NAME 'macroClass' SUP top AUXILIARY "
                         "MAY macroAttr )\n",
                         ws->dir()),
            "");
  std::set<std::string> before;
  std::string error;
  ASSERT_TRUE(server->ReadSchema(&before, &error)) << error;
  const RunResult restore = ws->Run("schrest", "", Env(*server, Who::kWriter));
  ExpectExit(restore, kExitFailed);
  const std::string console = ws->Normalize(restore.console);
  EXPECT_EQ(console.substr(console.find("Tree is <")),
            "Tree is <dc=kestrova,dc=test>\n"
            " Unable to restore optional attribute: <macroAttr> to Base class: <person>; "
            "nothing was restored\n"
            "NdsCheckOptional() = <-663>\n"
            "cannot add <macroAttr> to class <person>: the attribute's schema entry "
            "cn={2}macros,cn=schema,cn=config loads after the class's, "
            "cn={1}core,cn=schema,cn=config, so the server could not start again\n"
            "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  std::set<std::string> after;
  ASSERT_TRUE(server->ReadSchema(&after, &error)) << error;
  EXPECT_EQ(after, before);
  const RunResult archive = ws->Run("scharch", "", Env(*server, Who::kWriter));
  ExpectCleanExit(archive);
  EXPECT_NE(archive.console.find(" Extended attribute: <macroAttr>"), std::string::npos)
      << archive.console;
  EXPECT_NE(archive.console.find(" Extended class: <macroClass>"), std::string::npos);
  EXPECT_EQ(archive.console.find("cannot be told"), std::string::npos) << archive.console;
}

// An identity that cannot see one schema entry changes nothing and says
// what access it lacks (scharch then archives nothing:
// ldap_partial_view_e2e_test.cpp).
TEST_F(LdapPlacementE2eTest, PartialViewChangesNothing) {
  TestServer* server = Server({"core", "cosine"});
  ASSERT_NE(server, nullptr);
  std::unique_ptr<Workspace> ws =
      ArchiveOf("[Attributes]\nLocker,0,3,0,0,0,\n[Classes]\ntop,4,0,\n\n\n\n\n\n[EOF]\n");
  ASSERT_EQ(
      ModifyAsRoot(*server,
                   "dn: olcDatabase={0}config,cn=config\nchangetype: modify\n"
                   "add: olcAccess\nolcAccess: {0}to dn.exact=\"cn={2}cosine,cn=schema,cn=config\""
                   " by dn.exact=\"" +
                       TestServer::WriterDn() + "\" none by * break\n",
                   ws->dir()),
      "");
  std::set<std::string> before;
  std::string error;
  ASSERT_TRUE(server->ReadSchema(&before, &error)) << error;
  const RunResult restore = ws->Run("schrest", "", Env(*server, Who::kWriter));
  ExpectExit(restore, kExitFailed);
  const std::string console = ws->Normalize(restore.console);
  const std::string unplaced =
      server->LdapUrl() +
      ": 54 definitions are in no schema entry this identity can read, so they cannot be told "
      "base or extension and count as base; it needs read access to cn=schema,cn=config and "
      "every entry under it\n";
  // Found by the restore's dry run, before its first change.
  EXPECT_EQ(console.substr(console.find("Tree is <")),
            "Tree is <dc=kestrova,dc=test>\n" + unplaced +
                " Error on Extended attribute: <Locker>\n"
                "NWDSDefineAttr() = <-672>\n"
                "cannot define attribute <Locker>: no change is made on a partial view of the "
                "schema: " +
                unplaced +
                "Nothing was restored: the restore, tried first without changing the tree, stops "
                "there.\n\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(Count(console, unplaced), 2u) << console;
  std::set<std::string> after;
  ASSERT_TRUE(server->ReadSchema(&after, &error)) << error;
  EXPECT_EQ(after, before);
}

// A restore that would add an optional attribute to a base class of a
// server that was not prepared changes nothing and says how to prepare;
// after prepare the same restore completes.
TEST_F(LdapPlacementE2eTest, UnpreparedServerIsRefusedBeforeTheFirstChange) {
  std::string error;
  std::unique_ptr<TestServer> owned = TestServer::Start({{"core"}, false}, &error);
  ASSERT_NE(owned, nullptr) << error;
  TestServer* server = owned.get();
  servers_.push_back(std::move(owned));
  std::unique_ptr<Workspace> ws = ArchiveOf(
      "[Attributes]\nLocker,0,3,0,0,0,\n[Classes]\ntop,4,0,\n\n\n\n\n\n"
      "person,4,0,\ntop\n\n\n\nLocker\n[EOF]\n");
  std::set<std::string> before;
  ASSERT_TRUE(server->ReadSchema(&before, &error)) << error;
  const RunResult refused = ws->Run("schrest", "", Env(*server, Who::kWriter));
  ExpectExit(refused, kExitFailed);
  const std::string console = ws->Normalize(refused.console);
  EXPECT_EQ(console.substr(console.find("Tree is <")),
            "Tree is <dc=kestrova,dc=test>\n"
            " Unable to restore optional attribute: <Locker> to Base class: <person>; nothing "
            "was restored\n"
            "NdsCheckOptional() = <-663>\n"
            "cannot add <Locker> to class <person>: the attribute's schema entry (a new one of "
            "ours) loads after the class's, cn={0}core,cn=schema,cn=config, so the server could "
            "not start again; stop the server, run "
            "scripts/ldap-server.sh prepare on its configuration folder (it adds "
            "cn={0}nds-attributes and moves the attribute types of ours there), start it and "
            "run again\n"
            "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  std::set<std::string> unchanged;
  ASSERT_TRUE(server->ReadSchema(&unchanged, &error)) << error;
  EXPECT_EQ(unchanged, before);
  ASSERT_TRUE(server->Stop(&error)) << error;
  ASSERT_TRUE(server->Script("prepare", {}, &error)) << error;
  ASSERT_TRUE(server->StartAgain(&error)) << error;
  const RunResult restored = ws->Run("schrest", "", Env(*server, Who::kWriter));
  ExpectCleanExit(restored);
  const std::string after = ws->Normalize(restored.console);
  EXPECT_EQ(after.substr(after.find("Restoring NDS Schema attributes...")),
            "Restoring NDS Schema attributes...\n"
            " Restored Extended attribute: <Locker>\n"
            "Restoring NDS Schema classes (pass 1)...\n"
            " Skipped  Base     class: <top>\n"
            " Skipped  Base     class: <person>\n"
            "Restoring non-base optional attributes to base NDS Schema classes...\n"
            " Restored optional attribute: <Locker> to Base class: <person>\n"
            "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
}

// A served attribute type whose SUP stands in a later schema entry than the
// first entry for attribute types (mail, of cosine) loads after its super
// type: restored, it is served as the archive's server served it and the
// server starts again; made optional for person (of core, which loads
// before it), it is refused before any change.
TEST_F(LdapPlacementE2eTest, ServedTypeWithASuperTypeOfALaterEntryLoadsAfterIt) {
  TestServer* server = Server({"core", "cosine"});
  ASSERT_NE(server, nullptr);
  const std::string type = "( 1.3.6.1.4.1.99999.5 NAME 'mailAlias' SUP mail )";
  const auto archive = [&type](const std::string& personOptional) {
    std::string text = "[Attributes]\r\nmailAlias,2,14,0,256,9,2b06010401868d1f05\r\n[Classes]\r\n";
    if (!personOptional.empty()) {
      text += "person,6,3,550606\r\ntop\r\n\r\n\r\nsn,cn\r\n" + personOptional + "\r\n";
    }
    return text + "[EOF]\r\n[Served definitions]\r\nattributeTypes,mailAlias," + type + "\r\n";
  };
  Workspace ws;
  const std::set<std::string> before = Served(*server);

  ws.Write("SCHEMA.DAT", archive("mailAlias"));
  const RunResult refused = ws.Run("schrest", "", Env(*server, Who::kWriter));
  ExpectExit(refused, kExitFailed);
  const std::string console = ws.Normalize(refused.console);
  EXPECT_EQ(console.substr(console.find("Tree is <")),
            "Tree is <dc=kestrova,dc=test>\n"
            " Unable to restore optional attribute: <mailAlias> to Base class: <person>; "
            "nothing was restored\n"
            "NdsCheckOptional() = <-663>\n"
            "cannot add <mailAlias> to class <person>: the attribute's schema entry (a new one "
            "of ours) loads after the class's, cn={1}core,cn=schema,cn=config, so the server "
            "could not start again\n"
            "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(Added(before, Served(*server)), std::vector<std::string>{});

  ws.Write("SCHEMA.DAT", archive(""));
  const RunResult restored = ws.Run("schrest", "", Env(*server, Who::kWriter));
  ExpectCleanExit(restored);
  const std::string after = ws.Normalize(restored.console);
  EXPECT_EQ(after.substr(after.find("Restoring NDS Schema attributes...")),
            "Restoring NDS Schema attributes...\n"
            " Restored Extended attribute: <mailAlias>\n"
            "Restoring NDS Schema classes (pass 1)...\n"
            "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  const std::vector<std::string> added = {"attributeTypes: " + type};
  EXPECT_EQ(Added(before, Served(*server)), added);
  ASSERT_EQ(server->RestartCheck(), "");
  EXPECT_EQ(Added(before, Served(*server)), added);
}

// A refused identity is told, in LDAP's terms, the access it needs.
TEST_F(LdapPlacementE2eTest, RightsRefusalNamesTheAccessNeeded) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  std::unique_ptr<Workspace> ws =
      ArchiveOf("[Attributes]\nLocker,0,3,0,0,0,\n[Classes]\ntop,4,0,\n\n\n\n\n\n[EOF]\n");
  const RunResult run = ws->Run("schrest", "", Env(*server, Who::kReader));
  ExpectExit(run, kExitFailed);
  const std::string console = ws->Normalize(run.console);
  EXPECT_NE(console.find("<" + TestServer::ReaderDn() +
                         "> does not have sufficient rights.\n"
                         "To add schema extensions, we must log into the NDS tree as a user with\n"
                         "at least 'Write' 'All Properties' rights to the [root] object.\n" +
                         server->LdapUrl() + ": the bind identity " + TestServer::ReaderDn() +
                         " needs write access to cn=schema,cn=config to change the schema\n"),
            std::string::npos)
      << console;
}

}  // namespace
}  // namespace e2e
