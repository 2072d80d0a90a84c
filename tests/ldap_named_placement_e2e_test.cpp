// Placement by everything a value names: an attribute type goes only where
// the server loads it after its syntax and its super type, also among the
// prepared attribute entries, and prepare moves a syntax of ours with the
// types of ours that use it. Each restore is predicted by schdiff, and every
// server starts again at the end (slaptest, a restart, the same schema).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

constexpr char kSiteSyntax[] =
    "olcLdapSyntaxes: ( 1.3.6.1.4.1.99999.1.1 DESC 'site badge' "
    "X-SUBST '1.3.6.1.4.1.1466.115.121.1.15' )\n";
constexpr char kSuperX[] =
    "olcAttributeTypes: ( 1.3.6.1.4.1.99999.1.3 NAME 'superX' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n";

std::string SiteEntry(const std::string& values) {
  return "dn: cn=site,cn=schema,cn=config\nchangetype: add\nobjectClass: olcSchemaConfig\n"
         "cn: site\n" +
         values;
}

// A type of ours (our words) of the site's syntax.
std::string Badge(int number, const std::string& name) {
  return "olcAttributeTypes: ( 1.3.6.1.4.1.99999.1." + std::to_string(number) + " NAME '" + name +
         "' SYNTAX 1.3.6.1.4.1.99999.1.1 X-NDS-FLAGS '0' X-NDS-SYNTAX '3' X-NDS-BOUNDS '0 0' )\n";
}

// The archive's text without the lines of a definition: its line above
// "[EOF]" and its served line.
std::string Without(const std::string& archive, const std::string& name) {
  std::string out;
  for (const std::string& line : Lines(archive)) {
    if (line.rfind(name + ",", 0) == 0 || line.rfind("attributeTypes," + name + ",", 0) == 0) {
      continue;
    }
    out += line + "\r\n";
  }
  return out;
}

// The archive as an older version wrote it, without the lines of its schema
// entries: its definitions go where placement puts them, not into entries of
// the source's names.
std::string WithoutLayout(const std::string& archive) {
  std::string out;
  for (const std::string& line : Lines(archive)) {
    if (line.rfind("schemaEntry,", 0) != 0) out += line + "\r\n";
  }
  return out;
}

// The name of the entry of the server's cn=schema,cn=config that holds a
// value naming `name`, as "cn={n}entry"; empty when none does.
std::string EntryHolding(const TestServer& server, const std::string& name) {
  std::string text, error;
  EXPECT_TRUE(server.ConfigSchemaText(&text, &error)) << error;
  std::string entry;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("dn: ", 0) == 0) entry = line.substr(4, line.find(',') - 4);
    if (line.find(" NAME '" + name + "'") != std::string::npos) return entry;
  }
  return "";
}

class LdapNamedPlacementE2eTest : public LdapServersTest {
 protected:
  // schdiff's plan of the archive for server: its exit status, expected 1 (a
  // restore would make changes and succeed), and each name created.
  void ExpectPlannedToSucceed(const TestServer& server, const std::vector<std::string>& created) {
    const RunResult diff =
        ws_.RunWithArgs("schdiff", {"--changes", "SCHEMA.DAT"}, "", Env(server, Who::kWriter));
    EXPECT_EQ(diff.exitStatus, 1) << diff.console << diff.errors;
    for (const std::string& name : created) {
      EXPECT_NE(diff.console.find("<" + name + ">"), std::string::npos) << diff.console;
    }
    EXPECT_EQ(diff.console.find("fail"), std::string::npos) << diff.console;
  }

  Workspace ws_;
};

// A syntax that a site's schema entry defines after the attribute entries,
// and a super type in the second attribute entry, restored from an older
// archive (no schema entries named): each type goes after what it names, and
// the server starts.
TEST_F(LdapNamedPlacementE2eTest, ATypeGoesAfterItsSyntaxAndItsSuperType) {
  TestServer* source = Server({"core"});
  TestServer* target = Server({"core"}, 2);
  ASSERT_TRUE(source != nullptr && target != nullptr);
  ASSERT_EQ(ModifyAsRoot(*source,
                         SiteEntry(std::string(kSiteSyntax) + Badge(2, "siteBadge") + kSuperX +
                                   "olcAttributeTypes: ( 1.3.6.1.4.1.99999.1.4 NAME 'subOfX' "
                                   "SUP superX )\n"),
                         ws_.dir()),
            "");
  ASSERT_EQ(ModifyAsRoot(*target, SiteEntry(kSiteSyntax), ws_.dir()), "");
  ASSERT_EQ(ModifyAsRoot(*target,
                         "dn: cn={1}nds-attributes-2,cn=schema,cn=config\nchangetype: modify\n"
                         "add: olcAttributeTypes\n" +
                             std::string(kSuperX),
                         ws_.dir()),
            "");
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  ws_.Write("SCHEMA.DAT", WithoutLayout(ws_.Read("SCHEMA.DAT")));
  ExpectPlannedToSucceed(*target, {"siteBadge", "subOfX"});
  const RunResult restore = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectCleanExit(restore);
  EXPECT_NE(restore.console.find(" Restored Extended attribute: <siteBadge>\n"), std::string::npos)
      << restore.console;
  EXPECT_NE(restore.console.find(" Restored Extended attribute: <subOfX>\n"), std::string::npos);
  EXPECT_EQ(EntryHolding(*target, "subOfX"), "cn={1}nds-attributes-2");
  const std::string badge = EntryHolding(*target, "siteBadge");
  EXPECT_EQ(badge.rfind("cn={4}nds-schema-", 0), 0u) << badge;
  EXPECT_EQ(EntryHolding(*target, "superX"), "cn={1}nds-attributes-2");
  EXPECT_EQ(target->RestartCheck(), "");
  const RunResult diff =
      ws_.RunWithArgs("schdiff", {"--quiet", "SCHEMA.DAT"}, "", Env(*target, Who::kWriter));
  EXPECT_EQ(diff.exitStatus, 0) << diff.console << diff.errors;
}

// The documented path of a server that was not prepared, restored from an
// older archive: the archive's syntax lands with its type in an entry of ours; prepare moves both
// into cn={0}nds-attributes; a second archive with a type of that syntax goes there after it, and
// the server starts.
TEST_F(LdapNamedPlacementE2eTest, PrepareMovesOurSyntaxWithTheTypesThatUseIt) {
  TestServer* source = Server({"core"});
  ASSERT_NE(source, nullptr);
  std::string error;
  std::unique_ptr<TestServer> owned = TestServer::Start({{"core"}, false}, &error);
  ASSERT_NE(owned, nullptr) << error;
  TestServer* target = owned.get();
  servers_.push_back(std::move(owned));
  ASSERT_EQ(ModifyAsRoot(*source,
                         SiteEntry(std::string(kSiteSyntax) + Badge(2, "siteBadge") +
                                   Badge(5, "siteBadge2")),
                         ws_.dir()),
            "");
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  const std::string whole = WithoutLayout(ws_.Read("SCHEMA.DAT"));
  ws_.Write("SCHEMA.DAT", Without(whole, "siteBadge2"));
  ExpectPlannedToSucceed(*target, {"siteBadge"});
  ExpectCleanExit(ws_.Run("schrest", "", Env(*target, Who::kWriter)));
  const std::string ours = EntryHolding(*target, "siteBadge");
  EXPECT_EQ(ours.rfind("cn={1}nds-schema-", 0), 0u) << ours;

  ASSERT_TRUE(target->Stop(&error)) << error;
  ASSERT_TRUE(target->Script("prepare", {}, &error)) << error;
  ASSERT_TRUE(target->StartAgain(&error)) << error;
  EXPECT_EQ(EntryHolding(*target, "siteBadge"), "cn={0}nds-attributes");
  std::string config;
  ASSERT_TRUE(target->ConfigSchemaText(&config, &error)) << error;
  const std::size_t first = config.find("dn: cn={0}nds-attributes,");
  const std::size_t next = config.find("\ndn: ", first + 1);
  EXPECT_NE(config.substr(first, next - first)
                .find("olcLdapSyntaxes: {0}( 1.3.6.1.4.1.99999.1.1 DESC 'site badge'"),
            std::string::npos)
      << config;

  ws_.Write("SCHEMA.DAT", whole);
  ExpectPlannedToSucceed(*target, {"siteBadge2"});
  const RunResult second = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectCleanExit(second);
  EXPECT_NE(second.console.find(" Restored Extended attribute: <siteBadge2>\n"), std::string::npos)
      << second.console;
  EXPECT_EQ(EntryHolding(*target, "siteBadge2"), "cn={0}nds-attributes");
  EXPECT_EQ(target->RestartCheck(), "");
}

// A value placed by hand before what it names: slapd takes it at run time,
// but the configuration would not load again (slaptest says so too). The
// load check finds it: schdiff --exact prints it, and a restore that did
// all it set out to do says so in a failure line.
TEST_F(LdapNamedPlacementE2eTest, LoadCheckFindsAValuePlacedByHandBeforeWhatItNames) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(ModifyAsRoot(*server, SiteEntry(kSiteSyntax), ws_.dir()), "");
  const std::string handPlaced =
      "olcAttributeTypes: ( 1.3.6.1.4.1.99999.1.9 NAME 'handPlaced' "
      "SYNTAX 1.3.6.1.4.1.99999.1.1 )\n";
  const std::string entry = "dn: cn={0}nds-attributes,cn=schema,cn=config\nchangetype: modify\n";
  ASSERT_EQ(ModifyAsRoot(*server, entry + "add: olcAttributeTypes\n" + handPlaced, ws_.dir()), "");
  std::string output;
  EXPECT_NE(
      nds::ldap::RunProgram({"/usr/sbin/slaptest", "-u", "-F", server->ConfigDir()}, {}, &output),
      0)
      << output;
  const std::string fault = server->LdapUrl() +
                            ": cn={0}nds-attributes,cn=schema,cn=config: the attribute type "
                            "handPlaced names SYNTAX 1.3.6.1.4.1.99999.1.1, which does not load "
                            "before it; the server would not start again";

  ExpectCleanExit(ws_.Run("scharch", "", Env(*server, Who::kWriter)));
  const RunResult diff =
      ws_.RunWithArgs("schdiff", {"--exact", "SCHEMA.DAT"}, "", Env(*server, Who::kWriter));
  EXPECT_EQ(diff.exitStatus, 2) << diff.errors;
  const std::string tail = diff.console.substr(diff.console.find("The tree's server"));
  EXPECT_EQ(tail.substr(0, tail.find("Summary:")),
            "The tree's server would not start again:\nload     " + fault + "\n");

  ws_.CreateTreeFromText("store.tree",
                         "[Attributes]\nLocker,0,3,0,0,0,\n[Classes]\ntop,4,0,\n\n\n\n\n\n[EOF]\n");
  ExpectCleanExit(ws_.Run("scharch", "store.tree"));
  const RunResult restore = ws_.Run("schrest", "", Env(*server, Who::kWriter));
  ExpectExit(restore, kExitFailed);
  const std::string console = ws_.Normalize(restore.console);
  EXPECT_EQ(console.substr(console.find("Restoring NDS Schema attributes...")),
            "Restoring NDS Schema attributes...\n"
            " Restored Extended attribute: <Locker>\n"
            "Restoring NDS Schema classes (pass 1)...\n"
            " Skipped  Base     class: <top>\n"
            "Restoring non-base optional attributes to base NDS Schema classes...\n"
            "NdsCheckLoadOrder() = <-668>\n" +
                fault + "\n\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");

  // Taken out again, the server loads whole, and starts at the end.
  ASSERT_EQ(ModifyAsRoot(*server, entry + "delete: olcAttributeTypes\nolcAttributeTypes: {0}\n",
                         ws_.dir()),
            "");
  const RunResult after =
      ws_.RunWithArgs("schdiff", {"--exact", "SCHEMA.DAT"}, "", Env(*server, Who::kWriter));
  EXPECT_EQ(after.console.find("would not start"), std::string::npos) << after.console;
}

// A base class whose entry writes its OID with a macro gains an optional
// attribute: the entry's text is matched by the OID the macro resolves to,
// as the server resolves it, not taken for one changed by another program.
TEST_F(LdapNamedPlacementE2eTest, MacroBaseClassGainsAnOptionalAttribute) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(ModifyAsRoot(*server,
                         "dn: cn=macros,cn=schema,cn=config\nchangetype: add\n"
                         "objectClass: olcSchemaConfig\ncn: macros\n"
                         "olcObjectIdentifier: MyOID 1.3.6.1.4.1.99999.9\n"
                         "olcObjectClasses: ( MyOID:2 NAME 'macroClass' SUP top AUXILIARY )\n",
                         ws_.dir()),
            "");
  ws_.CreateTreeFromText("store.tree",
                         "[Attributes]\nLocker,0,3,0,0,0,\n[Classes]\ntop,4,0,\n\n\n\n\n\n"
                         "macroClass,12,0,\ntop\n\n\n\nLocker\n[EOF]\n");
  ExpectCleanExit(ws_.Run("scharch", "store.tree"));
  RunOptions options = Env(*server, Who::kWriter);
  options.env.push_back("NDS_LDAP_BASE_SCHEMA=core,macros");
  const RunResult restore = ws_.Run("schrest", "", options);
  ExpectCleanExit(restore);
  const std::string console = ws_.Normalize(restore.console);
  EXPECT_EQ(console.substr(console.find("Restoring non-base optional")),
            "Restoring non-base optional attributes to base NDS Schema classes...\n"
            " Restored optional attribute: <Locker> to Base class: <macroClass>\n"
            "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  std::string config, error;
  ASSERT_TRUE(server->ConfigSchemaText(&config, &error)) << error;
  EXPECT_NE(config.find("olcObjectClasses: {0}( MyOID:2 NAME 'macroClass' SUP top AUXILIARY MAY "
                        "Locker )"),
            std::string::npos)
      << config;
  EXPECT_EQ(server->RestartCheck(), "");
}

// A served type edited to name a super type that neither the archive nor the
// server defines: the load check refuses it before any change (the plan
// finds it), and schdiff predicts that step's failure with the same reason.
TEST_F(LdapNamedPlacementE2eTest, LoadCheckRefusesAChangeBeforeAnyChange) {
  TestServer* source = Server({"core"});
  TestServer* target = Server({"core"});
  ASSERT_TRUE(source != nullptr && target != nullptr);
  ASSERT_EQ(ModifyAsRoot(*source,
                         SiteEntry("olcAttributeTypes: ( 1.3.6.1.4.1.99999.1.20 NAME 'plainA' "
                                   "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
                                   "olcAttributeTypes: ( 1.3.6.1.4.1.99999.1.21 NAME 'plainB' "
                                   "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"),
                         ws_.dir()),
            "");
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  std::string archive = ws_.Read("SCHEMA.DAT");
  const std::string from = "NAME 'plainB' SYNTAX";
  ASSERT_NE(archive.find(from), std::string::npos);
  archive.replace(archive.find(from), from.size(), "NAME 'plainB' SUP nowhereType SYNTAX");
  ws_.Write("SCHEMA.DAT", archive);
  const std::string reason =
      "cannot define attribute <plainB>: it names SUP nowhereType, which would not load before it "
      "in cn={0}nds-attributes,cn=schema,cn=config; the server would not start again";

  const RunResult diff =
      ws_.RunWithArgs("schdiff", {"--changes", "SCHEMA.DAT"}, "", Env(*target, Who::kWriter));
  EXPECT_EQ(diff.exitStatus, 2) << diff.errors;
  EXPECT_NE(diff.console.find(reason), std::string::npos) << diff.console;
  const std::set<std::string> before = Served(*target);
  const RunResult restore = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectExit(restore, kExitFailed);
  EXPECT_NE(restore.console.find(" Error on Extended attribute: <plainB>\n"
                                 "NWDSDefineAttr() = <-668>\n" +
                                 reason + "\n"),
            std::string::npos)
      << restore.console;
  EXPECT_EQ(restore.console.find(" Restored"), std::string::npos) << restore.console;
  EXPECT_EQ(Served(*target), before);
}

}  // namespace
}  // namespace e2e
