// The layout travels: a source's site schema entries (OID macros, a DIT
// content rule, a name longer than 32 characters, one entry using another's
// macros) come back in a core-only server under their names, in their order,
// with the same values and macros; further runs add nothing, a later archive
// adds to the entries made before, and an entry of the same name with other
// values is refused before any change. Every server starts again at the end
// (slaptest, a restart, the same schema).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/ldap/config_view.h"
#include "client/ldap/schema_text.h"
#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

constexpr char kAcme[] =
    "dn: cn=acme,cn=schema,cn=config\n"
    "objectClass: olcSchemaConfig\n"
    "cn: acme\n"
    "olcObjectIdentifier: AcmeRoot 1.3.6.1.4.1.99999\n"
    "olcObjectIdentifier: AcmeAT AcmeRoot:1\n"
    "olcObjectIdentifier: AcmeOC AcmeRoot:2\n"
    "olcAttributeTypes: ( AcmeAT:1 NAME 'acmeBadge' DESC 'a badge, \"quoted\" words' "
    "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )\n"
    "olcAttributeTypes: ( AcmeAT:2 NAME 'acmeCostCentreOfTheDepartmentLong' "
    "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "olcObjectClasses: ( AcmeOC:1 NAME 'acmePerson' SUP top AUXILIARY "
    "MAY ( acmeBadge $ acmeCostCentreOfTheDepartmentLong ) )\n"
    "olcObjectClasses: ( AcmeOC:2 NAME 'acmeDevice' SUP top STRUCTURAL MUST cn MAY acmeBadge )\n"
    "olcDitContentRules: ( AcmeOC:2 NAME 'acmeDeviceRule' AUX acmePerson MAY description )\n";

constexpr char kAcmeExtra[] =
    "dn: cn=acme-extra,cn=schema,cn=config\n"
    "objectClass: olcSchemaConfig\n"
    "cn: acme-extra\n"
    "olcAttributeTypes: ( AcmeAT:20 NAME 'acmeExtraCode' SUP acmeBadge )\n"
    "olcObjectClasses: ( AcmeOC:20 NAME 'acmeExtraThing' SUP acmeDevice STRUCTURAL "
    "MAY acmeExtraCode )\n";

// A new schema entry whose value uses acme's macros: it loads where acme's does.
std::string LaterEntry(const std::string& name, int number) {
  return "dn: cn=" + name +
         ",cn=schema,cn=config\nchangetype: add\nobjectClass: olcSchemaConfig\n" + "cn: " + name +
         "\nolcAttributeTypes: ( AcmeAT:" + std::to_string(number) + " NAME '" + name +
         "' SUP acmeBadge )\n";
}

// Each schema entry of the server's cn=schema,cn=config but the attribute
// entries, in load order: its name, then its values by resolved OID (macros
// by their text), so that a value written with a macro and one written with
// the OID compare alike.
std::string EntriesByOid(const TestServer& server) {
  std::string text, error;
  EXPECT_TRUE(server.ConfigSchemaText(&text, &error)) << error;
  std::unordered_map<std::string, std::string> macros;
  std::string out;
  std::vector<std::string> values;
  bool skip = true;
  const auto flush = [&] {
    std::sort(values.begin(), values.end());
    for (const std::string& v : values) out += "  " + v + "\n";
    values.clear();
  };
  for (const std::string& line : Lines(text)) {
    if (line.rfind("dn: cn={", 0) == 0) {
      flush();
      std::string name;
      unsigned index = 0;
      nds::ldap::EntryName(line.substr(4), &name, &index);
      skip = name.rfind("nds-attributes", 0) == 0;
      if (!skip) out += name + "\n";
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (skip || colon == std::string::npos) continue;
    const std::string attr = line.substr(0, colon);
    const std::string value(nds::ldap::WithoutOrderingPrefix(line.substr(colon + 2)));
    if (attr == "olcObjectIdentifier") {
      nds::ldap::AddMacro(value, &macros);
      values.push_back(attr + " " + value);
    } else if (attr.rfind("olc", 0) == 0) {
      const std::string oid =
          nds::ldap::ResolveOid(std::string(nds::ldap::DescriptionOid(value)), macros)
              .value_or("?");
      values.push_back(attr + " " + oid);
    }
  }
  flush();
  return out;
}

// The lines of the archive's served section that are not definitions.
std::string LayoutLines(const std::string& archive) {
  std::string out;
  bool served = false;
  for (const std::string& line : Lines(archive)) {
    served = served || line == "[Served definitions]";
    if (served && line.rfind("attributeTypes,", 0) != 0 && line.rfind("objectClasses,", 0) != 0 &&
        line != "[Served definitions]") {
      out += line + "\n";
    }
  }
  return out;
}

std::string ConfigText(const TestServer& server) {
  std::string text, error;
  EXPECT_TRUE(server.ConfigSchemaText(&text, &error)) << error;
  return text;
}

class LdapLayoutE2eTest : public LdapServersTest {
 protected:
  // A schema LDIF file in the workspace, for a server's NDS_LDAP_SCHEMAS.
  std::string SchemaFile(const std::string& name, const std::string& ldif) {
    ws_.Write(name, ldif);
    return ws_.Path(name);
  }

  Workspace ws_;
};

TEST_F(LdapLayoutE2eTest, TheRestoredServerLooksLikeTheSource) {
  TestServer* source = Server({"core", "cosine", SchemaFile("acme.ldif", kAcme),
                               SchemaFile("acme-extra.ldif", kAcmeExtra)});
  TestServer* target = Server({"core"});
  ASSERT_TRUE(source != nullptr && target != nullptr);
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  EXPECT_EQ(LayoutLines(ws_.Read("SCHEMA.DAT")),
            "schemaEntry,core,\n"
            "schemaEntry,cosine,\n"
            "schemaEntry,acme,\n"
            "olcObjectIdentifier,AcmeRoot,AcmeRoot 1.3.6.1.4.1.99999\n"
            "olcObjectIdentifier,AcmeAT,AcmeAT AcmeRoot:1\n"
            "olcObjectIdentifier,AcmeOC,AcmeOC AcmeRoot:2\n"
            "dITContentRules,1.3.6.1.4.1.99999.2.2,( 1.3.6.1.4.1.99999.2.2 NAME "
            "'acmeDeviceRule' AUX acmePerson MAY description )\n"
            "schemaEntry,acme-extra,\n");

  // Before the restore the target lacks the source's macros and its DIT content rule.
  const RunResult before = ws_.RunWithArgs("schdiff", {"--exact", "--changes", "SCHEMA.DAT"}, "",
                                           Env(*target, Who::kWriter));
  EXPECT_EQ(before.exitStatus, 2) << before.errors;
  EXPECT_NE(
      before.console.find(
          "OID macros and DIT content rules:\n"
          "differ   DIT content rule <acmeDeviceRule> 1.3.6.1.4.1.99999.2.2: only in the file\n"
          "differ   macro <AcmeAT>: file 1.3.6.1.4.1.99999.1, tree none\n"
          "differ   macro <AcmeOC>: file 1.3.6.1.4.1.99999.2, tree none\n"
          "differ   macro <AcmeRoot>: file 1.3.6.1.4.1.99999, tree none\n"
          "Summary: "),
      std::string::npos)
      << before.console;

  const RunResult first = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectCleanExit(first);
  EXPECT_NE(first.console.find(" Restored Extended attribute: <acmeCostCentreOfTheDepa-684bbe46>\n"
                               " Restored Extended attribute: <acmeExtraCode>\n"),
            std::string::npos)
      << first.console;
  EXPECT_EQ(EntriesByOid(*target), EntriesByOid(*source));
  EXPECT_EQ(Served(*target), Served(*source));
  const RunResult exact = ws_.RunWithArgs("schdiff", {"--exact", "--quiet", "SCHEMA.DAT"}, "",
                                          Env(*target, Who::kWriter));
  EXPECT_EQ(exact.exitStatus, 0) << exact.console << exact.errors;

  // A second and a third run add nothing.
  const std::string restored = ConfigText(*target);
  for (int run = 2; run <= 3; ++run) {
    const RunResult again = ws_.Run("schrest", "", Env(*target, Who::kWriter));
    ExpectCleanExit(again);
    EXPECT_EQ(again.console.find(" Restored "), std::string::npos) << run << again.console;
    EXPECT_EQ(ConfigText(*target), restored) << run;
  }

  // A later archive of the source adds to the entries made before.
  ASSERT_EQ(ModifyAsRoot(*source,
                         "dn: cn={3}acme,cn=schema,cn=config\nchangetype: modify\n"
                         "add: olcAttributeTypes\nolcAttributeTypes: ( AcmeAT:3 NAME 'acmeFloor' "
                         "SUP acmeBadge )\n",
                         ws_.dir()),
            "");
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  const RunResult later = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectCleanExit(later);
  EXPECT_NE(later.console.find(" Restored Extended attribute: <acmeFloor>\n"), std::string::npos)
      << later.console;
  EXPECT_EQ(EntriesByOid(*target), EntriesByOid(*source));

  // An LDIF that loads on the source loads on the target: the macros came too.
  ASSERT_EQ(ModifyAsRoot(*source, LaterEntry("acmeSite", 30), ws_.dir()), "");
  EXPECT_EQ(ModifyAsRoot(*target, LaterEntry("acmeSite", 30), ws_.dir()), "");
  EXPECT_EQ(EntriesByOid(*target), EntriesByOid(*source));
}

// The target holds an entry of the archive's entry's name with a value the
// archive's lacks, or with a value the archive holds otherwise: the restore
// refuses at its first change, before any, and schdiff says so beforehand.
TEST_F(LdapLayoutE2eTest, AnEntryOfTheSameNameWithOtherValuesIsRefusedBeforeAnyChange) {
  // Its macros and first type as the archive's, and a type of its own.
  const std::string acmeOnlyHere =
      "dn: cn=acme,cn=schema,cn=config\nobjectClass: olcSchemaConfig\ncn: acme\n" +
      std::string(kAcme).substr(std::string(kAcme).find("olcObjectIdentifier"),
                                std::string(kAcme).find("olcAttributeTypes: ( AcmeAT:2") -
                                    std::string(kAcme).find("olcObjectIdentifier")) +
      "olcAttributeTypes: ( AcmeAT:50 NAME 'acmeOnlyHere' SUP acmeBadge )\n";
  TestServer* source = Server({"core", SchemaFile("acme.ldif", kAcme)});
  TestServer* target = Server({"core", SchemaFile("acme-target.ldif", acmeOnlyHere)});
  ASSERT_TRUE(source != nullptr && target != nullptr);
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  const std::string archive = ws_.Read("SCHEMA.DAT");
  const std::string before = ConfigText(*target);

  const auto edited = [&archive](const std::string& from, const std::string& to) {
    std::string text = archive;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  const struct {
    const char* name;
    std::string archive;
    std::string reason;
  } cases[] = {
      {"a value only the target's entry holds", archive,
       "its attribute type 1.3.6.1.4.1.99999.1.50 is not the archive's"},
      {"a value the archive holds otherwise",
       edited("DESC 'a badge, \"quoted\" words'", "DESC 'another badge'"),
       "its attribute type 1.3.6.1.4.1.99999.1.1 differs from the archive's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ws_.Write("SCHEMA.DAT", c.archive);
    const RunResult plan =
        ws_.RunWithArgs("schdiff", {"--changes", "SCHEMA.DAT"}, "", Env(*target, Who::kWriter));
    EXPECT_EQ(plan.exitStatus, 2) << plan.console << plan.errors;
    EXPECT_NE(plan.console.find(c.reason), std::string::npos) << plan.console;
    const RunResult refused = ws_.Run("schrest", "", Env(*target, Who::kWriter));
    ExpectExit(refused, kExitFailed);
    const std::string console = ws_.Normalize(refused.console);
    EXPECT_EQ(console.substr(console.find("Tree is <")),
              "Tree is <dc=kestrova,dc=test>\n"
              " Error on Extended attribute: <acmeCostCentreOfTheDepa-684bbe46>\n"
              "NWDSDefineAttr() = <-645>\n"
              "cannot define attribute <acmeCostCentreOfTheDepa-684bbe46>: the server's schema "
              "entry cn={2}acme,cn=schema,cn=config holds other than the archive's schema entry "
              "acme: " +
                  c.reason +
                  "; nothing was changed\n"
                  "Nothing was restored: the restore, tried first without changing the tree, "
                  "stops there.\n"
                  "\n"
                  "<$DIR/SCHEMA.DAT> closed\n"
                  "<$DIR/SCHREST.LOG> closed\n");
    EXPECT_EQ(ConfigText(*target), before);
  }
}

}  // namespace
}  // namespace e2e
