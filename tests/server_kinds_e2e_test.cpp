// Restores between kinds of server. An archive of a 389 Directory Server
// instance restored into a private slapd: each of the site's definitions
// written as slapd takes it (a name for an OID given ours, the server's
// 'user defined' mark dropped, the rest as served), the servers' own base
// definitions left alone, archived back with the same lines, a class slapd
// would refuse stopping the restore before any change, and slapd's person
// given a site's attribute passing it back to 389. Debian's real schema files
// of slapd restored into 389 and every definition compared back.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/ldap/ds389_test_server.h"
#include "client/ldap/test_server.h"
#include "tests/ds389_servers.h"
#include "tests/harness.h"
#include "tests/site_lines.h"

namespace e2e {
namespace {

using nds::ldap::Ds389Server;
using nds::ldap::TestServer;

// A site's extensions on 389 as an administrator adds them: a bound the
// server drops, an alias and X-DEPRECATED, names used as OIDs, a class
// without a kind (made structural), an origin of the site's own.
constexpr char kSiteSchema[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: attributeTypes\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.1.1 NAME 'kestrovaBadge' DESC 'Badge number' "
    "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{16} SINGLE-VALUE "
    "X-ORIGIN 'Kestrova site' )\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.1.2 NAME ( 'kestrovaLocker' 'locker' ) "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 X-DEPRECATED 'locker' )\n"
    "attributeTypes: ( kestrovaSeal-oid NAME 'kestrovaSeal' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 )\n"
    "-\n"
    "add: objectClasses\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.2.1 NAME 'kestrovaStaff' SUP top AUXILIARY "
    "MAY ( kestrovaBadge $ locker ) )\n"
    "objectClasses: ( kestrovaGuard-oid NAME 'kestrovaGuard' SUP top MUST kestrovaSeal "
    "X-ORIGIN 'Kestrova site' )\n"
    "-\n";

// What slapd serves of them after the restore.
const std::set<std::string>& SiteAsSlapdServesIt() {
  static const std::set<std::string> kTexts = {
      "attributeTypes: ( 1.3.6.1.4.1.99999.1.1 NAME 'kestrovaBadge' DESC 'Badge number' "
      "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE "
      "X-ORIGIN 'Kestrova site' )",
      "attributeTypes: ( 1.3.6.1.4.1.99999.1.2 NAME ( 'kestrovaLocker' 'locker' ) "
      "SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 X-DEPRECATED 'locker' )",
      "attributeTypes: ( 2.25.66177387062203544675676981700875057876 NAME 'kestrovaSeal' "
      "SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 X-NDS-ID '' )",
      "objectClasses: ( 1.3.6.1.4.1.99999.2.1 NAME 'kestrovaStaff' SUP top AUXILIARY "
      "MAY ( kestrovaBadge $ kestrovaLocker ) )",
      "objectClasses: ( 2.25.25814518872883387357599518050085835940 NAME 'kestrovaGuard' "
      "SUP top STRUCTURAL MUST kestrovaSeal X-ORIGIN 'Kestrova site' X-NDS-ID '' )",
  };
  return kTexts;
}

// An auxiliary class under the structural person: 389 takes it, slapd does not.
constexpr char kAuxiliaryUnderPerson[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: objectClasses\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.2.3 NAME 'kestrovaVisitor' SUP person AUXILIARY "
    "MAY kestrovaLocker )\n"
    "-\n";

// slapd's person with the site's kestrovaBadge, as a modify of its entry makes it.
constexpr char kBadgeOnPerson[] =
    "dn: cn={1}core,cn=schema,cn=config\n"
    "changetype: modify\n"
    "delete: olcObjectClasses\n"
    "olcObjectClasses: ( 2.5.6.6 NAME 'person' DESC 'RFC2256: a person' SUP top STRUCTURAL "
    "MUST ( sn $ cn ) MAY ( userPassword $ telephoneNumber $ seeAlso $ description ) )\n"
    "-\n"
    "add: olcObjectClasses\n"
    "olcObjectClasses: {4}( 2.5.6.6 NAME 'person' DESC 'RFC2256: a person' SUP top STRUCTURAL "
    "MUST ( sn $ cn ) MAY ( userPassword $ telephoneNumber $ seeAlso $ description $ "
    "kestrovaBadge ) )\n"
    "-\n";

// Text without its " Skipped  Base     ..." lines, which it counts into *skipped.
std::string WithoutSkippedBase(const std::string& text, std::size_t* skipped) {
  return WithoutLinesStarting(text, " Skipped  Base     ", skipped);
}

std::set<std::string> SiteOf(const std::set<std::string>& served) {
  std::set<std::string> site;
  for (const std::string& value : served) {
    if (value.find("'kestrova") != std::string::npos) site.insert(value);
  }
  return site;
}

// Debian's real schema files of the OpenLDAP real-data test that a 389
// server takes whole beside its own. Left out: dyngroup and pmi (syntaxes
// 389 lacks), misc (its mailLocalAddress has the OID of 389's
// mailAlternateAddress), msuser (names 389 ships otherwise), openldap (its
// class's super class pilotPerson is not 389's), Glue-MDS (389 takes its
// time types with a substring rule for strings, and logs an error for each
// at every start). core, cosine,
// inetorgperson and nis count as base: 389 ships its own of them.
std::vector<std::string> RealSchemasFor389(const std::string& dir) {
  std::vector<std::string> schemas = {"core",        "cosine", "inetorgperson", "nis",
                                      "collective",  "corba",  "duaconf",       "java",
                                      "namedobject", "dsee"};
  for (const char* file : {"samba3", "gosystem", "gofon", "gofax", "goto", "goto-mime", "goserver",
                           "gosa-samba3", "trust", "Glue-CORE", "Glue-CE", "Glue-CESEBind",
                           "Glue-SE", "GLUE20", "kerberos", "sudo"}) {
    schemas.push_back(dir + "/" + file + ".ldif");
  }
  return schemas;
}

// How many lines of text start with start.
std::size_t CountStarting(const std::string& text, const std::string& start) {
  std::size_t count = 0;
  for (const std::string& line : Lines(text)) count += line.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

// The names of the extensions above [EOF]: "attribute NAME" and "class NAME".
std::set<std::string> ExtensionNames(const std::string& archive) {
  const std::vector<std::string> lines = Lines(archive);
  std::set<std::string> names;
  const auto extension = [](const std::string& line) {
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    const unsigned long flags = std::stoul(line.substr(comma + 1));
    return (flags & 4u) == 0;
  };
  std::size_t i = 1;
  for (; i < lines.size() && lines[i] != "[Classes]"; ++i) {
    if (extension(lines[i])) names.insert("attribute " + FirstField(lines[i]));
  }
  for (++i; i + 5 < lines.size() && lines[i] != "[EOF]"; i += 6) {
    if (extension(lines[i])) names.insert("class " + FirstField(lines[i]));
  }
  return names;
}

// A 389 instance and private slapd servers: each still running when the test
// ends is restarted and must serve what it served before.
class ServerKindsE2e : public Ds389ServersTest {
 protected:
  void TearDown() override {
    Ds389ServersTest::TearDown();
    for (const auto& server : slapds_) {
      if (server->running()) {
        EXPECT_EQ(server->RestartCheck(), "") << server->dir();
      }
    }
  }

  TestServer* Slapd(std::vector<std::string> schemas) {
    std::string error;
    TestServer::Options options;
    options.schemas = std::move(schemas);
    std::unique_ptr<TestServer> server = TestServer::Start(options, &error);
    EXPECT_NE(server, nullptr) << error;
    if (server == nullptr) return nullptr;
    slapds_.push_back(std::move(server));
    return slapds_.back().get();
  }

  static RunOptions WriterEnv(const TestServer& server) {
    RunOptions options;
    options.env = {"NDS_TREE=" + server.LdapUrl(), "NDS_CODEPAGE=437",
                   "NDS_BIND_DN=" + TestServer::WriterDn(),
                   "NDS_BIND_PASSWORD_FILE=" + server.WriterPasswordFile()};
    return options;
  }

  // ldapmodify of ldif on server as its peer root over ldapi; "" or what went wrong.
  static std::string SlapdModifyAsRoot(const TestServer& server, const std::string& ldif,
                                       const std::string& dir) {
    return nds::ldap::ModifyOverLdapi(server.LdapiUrl(), ldif, dir + "/slapd-change.ldif");
  }

  static std::set<std::string> SlapdServed(const TestServer& server) {
    std::set<std::string> values;
    std::string error;
    EXPECT_TRUE(server.ReadSchema(&values, &error)) << error;
    return values;
  }

  std::vector<std::unique_ptr<TestServer>> slapds_;
  Workspace ws_;
};

TEST_F(ServerKindsE2e, ArchiveOf389RestoresIntoSlapdAsItTakesItAndRefusesWhatItWouldNot) {
  Ds389Server* source = Server();
  TestServer* target = Slapd({"core"});
  ASSERT_TRUE(source != nullptr && target != nullptr);
  ASSERT_EQ(ModifyAsRoot(*source, kSiteSchema, ws_.dir()), "");
  ExpectCleanExit(ws_.Run("scharch", "", RootEnv(*source)));
  const std::string archive = ws_.Read("SCHEMA.DAT");
  const std::set<std::string> before = SlapdServed(*target);

  // The preview: the site's definitions to make; the base ones of either
  // kind compared by OID, so entrydn (another OID on slapd) differs in
  // nothing of the site's.
  const std::string entrydn =
      "skip     attribute <entrydn> (base)\n"
      "         served as the tree's kind takes it, in OID: file 2.16.840.1.113730.3.1.602, "
      "tree 1.3.6.1.1.20 (each kind of server ships its own base definitions: the tree serves "
      "none of this OID)\n";
  const RunResult preview =
      ws_.RunWithArgs("schdiff", {"--changes", "SCHEMA.DAT"}, "", WriterEnv(*target));
  EXPECT_EQ(preview.exitStatus, 1) << preview.errors;
  EXPECT_EQ(preview.console, "Attributes:\n" + entrydn +
                                 "create   attribute <kestrovaSeal>\n"
                                 "create   attribute <kestrovaBadge>\n"
                                 "create   attribute <kestrovaLocker>\n"
                                 "Classes:\n"
                                 "create   class <kestrovaStaff> (pass 1)\n"
                                 "create   class <kestrovaGuard> (pass 1)\n"
                                 "Summary: 5 to create, 0 optional attributes to add, 1215 "
                                 "skipped, 0 never created, 0 differ\n");

  // The site's definitions are made; the base ones of either server, and the
  // optional attributes of 389's base classes, are left alone.
  const RunResult restored = ws_.Run("schrest", "", WriterEnv(*target));
  ExpectCleanExit(restored);
  std::size_t skipped = 0;
  EXPECT_EQ(WithoutSkippedBase(ws_.Normalize(restored.console), &skipped),
            "Kestrova NDS Schema Restore\nCopyright (c) 2026 Kestrova. All rights reserved.\n\n"
            "Logging output to <$DIR/SCHREST.LOG>\n\n"
            "- Run at TIME ------------------------------------------\n"
            "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n"
            "NDS server is <127.0.0.1:" +
                std::to_string(target->port()) +
                ">\n"
                "Tree is <dc=kestrova,dc=test>\n"
                "Restoring NDS Schema attributes...\n"
                " Restored Extended attribute: <kestrovaSeal>\n"
                " Restored Extended attribute: <kestrovaBadge>\n"
                " Restored Extended attribute: <kestrovaLocker>\n"
                "Restoring NDS Schema classes (pass 1)...\n"
                " Restored Extended class: <kestrovaStaff>\n"
                " Restored Extended class: <kestrovaGuard>\n"
                "Restoring non-base optional attributes to base NDS Schema classes...\n"
                "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  const std::set<std::string> sourceServed = Served(*source);
  EXPECT_EQ(skipped, sourceServed.size() - SiteOf(sourceServed).size());
  const std::set<std::string> after = SlapdServed(*target);
  EXPECT_EQ(SiteOf(after), SiteAsSlapdServesIt());
  std::set<std::string> others = after;
  for (const std::string& site : SiteAsSlapdServesIt()) others.erase(site);
  EXPECT_EQ(others, before);

  // Then nothing differs; each field slapd serves otherwise is named, and
  // why (389's mark and our own words are no difference at all).
  const std::string ours =
      " (slapd takes no name for an OID: the OID of ours for the definition's name)\n";
  const std::string taken = "         served as the tree's kind takes it, in ";
  const RunResult compared =
      ws_.RunWithArgs("schdiff", {"--changes", "SCHEMA.DAT"}, "", WriterEnv(*target));
  EXPECT_EQ(compared.exitStatus, 0) << compared.errors;
  EXPECT_EQ(
      compared.console,
      "Attributes:\n" + entrydn + "skip     attribute <kestrovaSeal> (already in the tree)\n" +
          taken + "OID: file kestrovaSeal-oid, tree 2.25.66177387062203544675676981700875057876" +
          ours +
          "Classes:\n"
          "skip     class <kestrovaGuard> (already in the tree)\n" +
          taken + "OID: file kestrovaGuard-oid, tree 2.25.25814518872883387357599518050085835940" +
          ours +
          "Summary: 0 to create, 0 optional attributes to add, 1220 skipped, 0 never "
          "created, 0 differ\n");

  // A second restore only skips; the target's own archive has the lines of 389's.
  const RunResult again = ws_.Run("schrest", "", WriterEnv(*target));
  ExpectCleanExit(again);
  EXPECT_EQ(again.console.find(" Restored"), std::string::npos) << again.console;
  Workspace back;
  ExpectCleanExit(back.Run("scharch", "", WriterEnv(*target)));
  EXPECT_EQ(SiteLines(back.Read("SCHEMA.DAT"), "\n"), SiteLines(archive, "\n"));
  EXPECT_EQ(SiteLines(archive, "\n"),
            "kestrovaSeal,0,9,0,0,0,\n"
            "kestrovaBadge,1,3,0,0,10,2b06010401868d1f0101\n"
            "kestrovaLocker,0,8,0,0,10,2b06010401868d1f0102\n"
            "kestrovaStaff,8,10,2b06010401868d1f0201\n"
            "top\n\n\n\n"
            "kestrovaBadge,kestrovaLocker\n"
            "kestrovaGuard,2,0,\n"
            "top\n\n\n"
            "kestrovaSeal\n\n");

  // A class slapd would refuse: nothing is changed, and the line says why.
  ASSERT_EQ(ModifyAsRoot(*source, kAuxiliaryUnderPerson, ws_.dir()), "");
  ExpectCleanExit(ws_.Run("scharch", "", RootEnv(*source)));
  const RunResult refused = ws_.Run("schrest", "", WriterEnv(*target));
  ExpectExit(refused, kExitFailed);
  const std::string refusal =
      "cannot define class <kestrovaVisitor>: SUP person: the server's class is STRUCTURAL, "
      "which a class of kind AUXILIARY cannot have as its super class";
  EXPECT_EQ(WithoutSkippedBase(ws_.Normalize(refused.console), &skipped),
            "Kestrova NDS Schema Restore\nCopyright (c) 2026 Kestrova. All rights reserved.\n\n"
            "Logging output to <$DIR/SCHREST.LOG>\n\n"
            "- Run at TIME ------------------------------------------\n"
            "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n"
            "NDS server is <127.0.0.1:" +
                std::to_string(target->port()) +
                ">\n"
                "Tree is <dc=kestrova,dc=test>\n"
                " Error on Extended class: <kestrovaVisitor>\n"
                "NWDSDefineClass() = <-661>\n" +
                refusal +
                "\n"
                "Nothing was restored: the restore, tried first without changing the tree, "
                "stops there.\n"
                "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(SlapdServed(*target), after);
  const RunResult plan = ws_.RunWithArgs("schdiff", {"SCHEMA.DAT"}, "", WriterEnv(*target));
  EXPECT_EQ(plan.exitStatus, 2);
  EXPECT_NE(plan.console.find("fail     class <kestrovaVisitor> (pass 1): " + refusal +
                              " (NWDSDefineClass() = <-661>)\n"),
            std::string::npos)
      << plan.console;

  // Back into 389: slapd's person, given the site's kestrovaBadge, passes it
  // on; the other base classes of slapd's core keep 389's optional lists.
  ASSERT_EQ(SlapdModifyAsRoot(*target, kBadgeOnPerson, ws_.dir()), "");
  Workspace round;
  ExpectCleanExit(round.Run("scharch", "", WriterEnv(*target)));
  const RunResult carried = round.Run("schrest", "", RootEnv(*source));
  ExpectCleanExit(carried);
  EXPECT_EQ(CountStarting(carried.console, " Restored"), 1u) << carried.console;
  EXPECT_NE(carried.console.find("Restoring non-base optional attributes to base NDS Schema "
                                 "classes...\n Restored optional attribute: <kestrovaBadge> to "
                                 "Base class: <person>\n"),
            std::string::npos)
      << carried.console;
  std::string person;
  for (const std::string& value : Served(*source)) {
    if (value.find(" NAME 'person' ") != std::string::npos) person = value;
  }
  EXPECT_NE(person.find("MAY ( userPassword $ telephoneNumber $ seeAlso $ description $ "
                        "kestrovaBadge )"),
            std::string::npos)
      << person;
}

TEST_F(ServerKindsE2e, RealSchemasOfSlapdRestoreInto389AndEveryDefinitionIsComparedBack) {
  const std::string dir = std::string(KESTROVA_SOURCE_DIR) + "/.deps/schemas";
  ASSERT_TRUE(std::ifstream(dir + "/.complete").good())
      << dir << " is missing: run scripts/real-schemas.sh (scripts/deps.sh does)";
  TestServer* source = Slapd(RealSchemasFor389(dir));
  Ds389Server* target = Server();
  ASSERT_TRUE(source != nullptr && target != nullptr);
  RunOptions sourceEnv = WriterEnv(*source);
  sourceEnv.env.push_back("NDS_LDAP_BASE_SCHEMA=core,cosine,inetorgperson,nis");
  ExpectCleanExit(ws_.Run("scharch", "", sourceEnv));
  const std::string archive = ws_.Read("SCHEMA.DAT");

  const RunResult restored = ws_.Run("schrest", "", RootEnv(*target));
  ExpectCleanExit(restored);
  EXPECT_EQ(CountStarting(restored.console, " Restored Extended attribute: <"), 929u);
  EXPECT_EQ(CountStarting(restored.console, " Restored Extended class: <"), 170u);
  EXPECT_EQ(CountStarting(restored.console, " Error"), 0u) << restored.console;
  ASSERT_EQ(target->RestartCheck(), "");

  // Every definition compared field by field: what the server rewrites is
  // named as such; the one real difference is a class 389 ships under the
  // archive's name with another OID, which the restore therefore skipped.
  const RunResult compared =
      ws_.RunWithArgs("schdiff", {"--changes", "SCHEMA.DAT"}, "", RootEnv(*target));
  EXPECT_EQ(compared.exitStatus, 2) << compared.errors;
  const std::string taken = "         served as the tree's kind takes it, in ";
  EXPECT_EQ(CountStarting(compared.console, taken), 98u);
  for (const auto& [why, count] : std::vector<std::pair<std::string, std::size_t>>{
           {"389 Directory Server drops bounds)", 58},
           {"389 Directory Server writes the super type's into a type that has none of its own)",
            38},
           {"each kind of server ships its own base definitions: the tree serves none of this "
            "OID)",
            2}}) {
    std::size_t found = 0;
    for (const std::string& line : Lines(compared.console)) {
      found += line.rfind(taken, 0) == 0 && line.size() > why.size() &&
                       line.compare(line.size() - why.size(), why.size(), why) == 0
                   ? 1
                   : 0;
    }
    EXPECT_EQ(found, count) << why;
  }
  std::string real;
  for (const std::string& line : Lines(compared.console)) {
    if (line.rfind("         ", 0) == 0 && line.rfind(taken, 0) != 0) real += line + "\n";
  }
  EXPECT_EQ(real,
            "         differs in OID: file 1.3.6.1.4.1.5427.1.389.6.20, tree "
            "1.3.6.1.4.1.5322.13.1.1\n");
  EXPECT_EQ(Lines(compared.console).back(),
            "Summary: 0 to create, 0 optional attributes to add, 1558 skipped, 0 never created, "
            "1 differ");

  // A second restore only skips; the server's own archive holds every
  // extension restored, as its own.
  const RunResult again = ws_.Run("schrest", "", RootEnv(*target));
  ExpectCleanExit(again);
  EXPECT_EQ(CountStarting(again.console, " Restored"), 0u);
  Workspace back;
  ExpectCleanExit(back.Run("scharch", "", RootEnv(*target)));
  const std::set<std::string> served = ExtensionNames(back.Read("SCHEMA.DAT"));
  std::size_t missing = 0;
  for (const std::string& line : Lines(restored.console)) {
    for (const char* kind : {"attribute", "class"}) {
      const std::string start = std::string(" Restored Extended ") + kind + ": <";
      if (line.rfind(start, 0) != 0) continue;
      const std::string name = line.substr(start.size(), line.size() - start.size() - 1);
      if (!served.contains(std::string(kind) + " " + name)) {
        ++missing;
        ADD_FAILURE() << kind << " " << name << " is not in the server's own archive";
      }
    }
  }
  EXPECT_EQ(missing, 0u);
  // The archive's other extensions are the server's own under their names, skipped.
  EXPECT_EQ(ExtensionNames(archive).size(),
            CountStarting(restored.console, " Restored Extended ") +
                CountStarting(restored.console, " Skipped  Extended "));
}

}  // namespace
}  // namespace e2e
