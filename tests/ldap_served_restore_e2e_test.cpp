// A restore into an LDAP server from the archive of another: each extension
// is written as the archive's server served it, so the target serves every
// definition exactly as the source did; a served line edited by hand is a
// malformed line, found before any change.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

class LdapServedRestoreE2eTest : public LdapServersTest {
 protected:
  Workspace ws_;
};

TEST_F(LdapServedRestoreE2eTest, TargetServesEveryDefinitionAsTheSourceDid) {
  // Beside the usual schemas: LDAP syntaxes of their own (pmi), OID macros
  // (dyngroup, duaconf), classes of over a hundred optional attributes (msuser).
  TestServer* source =
      Server({"core", "cosine", "inetorgperson", "nis", "pmi", "dyngroup", "duaconf", "msuser"});
  TestServer* target = Server({"core"}, 4);
  ASSERT_TRUE(source != nullptr && target != nullptr);
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  const RunResult restore = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectCleanExit(restore);
  EXPECT_EQ(restore.console.find("Unable"), std::string::npos) << restore.console;
  EXPECT_EQ(restore.console.find("Error"), std::string::npos) << restore.console;
  // Matching rules, DESC, further names, super types: all as the source serves them.
  EXPECT_EQ(Served(*target), Served(*source));
  EXPECT_EQ(target->RestartCheck(), "");
  // A second restore finds everything there.
  const RunResult again = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectCleanExit(again);
  EXPECT_EQ(again.console.find(" Restored"), std::string::npos) << again.console;
  const RunResult diff = ws_.RunWithArgs("schdiff", {"--exact", "--quiet", "SCHEMA.DAT"}, "",
                                         Env(*target, Who::kWriter));
  EXPECT_EQ(diff.exitStatus, 0) << diff.console << diff.errors;
}

// A served line that says other than its line above stops the restore at
// its line number, before any change.
TEST_F(LdapServedRestoreE2eTest, EditedServedLineIsMalformedBeforeAnyChange) {
  TestServer* source = Server({"core", "cosine"});
  TestServer* target = Server({"core"});
  ASSERT_TRUE(source != nullptr && target != nullptr);
  ExpectCleanExit(ws_.Run("scharch", "", Env(*source, Who::kWriter)));
  std::string archive = ws_.Read("SCHEMA.DAT");
  // cosine's drink, served with another OID than its line's identifier.
  const std::string from = "attributeTypes,drink,( 0.9.2342.19200300.100.1.5 ";
  const std::size_t at = archive.find(from);
  ASSERT_NE(at, std::string::npos);
  archive.replace(at, from.size(), "attributeTypes,drink,( 0.9.2342.19200300.100.1.99 ");
  ws_.Write("SCHEMA.DAT", archive);
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i) line += archive[i] == '\n';
  const std::set<std::string> before = Served(*target);
  const RunResult restore = ws_.Run("schrest", "", Env(*target, Who::kWriter));
  ExpectExit(restore, kExitFailed);
  const std::string console = ws_.Normalize(restore.console);
  EXPECT_EQ(console.substr(console.find("Tree is <")),
            "Tree is <dc=kestrova,dc=test>\n"
            " Unable to read data file; line <" +
                std::to_string(line) +
                ">: the served attribute type <drink> says other than the line above it in its "
                "identifier\n"
                "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(Served(*target), before);
}

// Served lines edited by hand, each a malformed line with its number and its
// own reason, found before any change: a field both lines carry that the
// section check once passed over, a second line for one definition, and a
// raw carriage return or line feed inside a text.
TEST_F(LdapServedRestoreE2eTest, EditedAndDuplicatedServedLinesAreMalformed) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  ExpectCleanExit(ws_.Run("scharch", "", Env(*server, Who::kWriter)));
  const std::string archive = ws_.Read("SCHEMA.DAT");
  const std::string cn =
      "attributeTypes,cn,( 2.5.4.3 NAME ( 'cn' 'commonName' ) DESC 'RFC4519: common name(s) for "
      "which the entity is known by' SUP name )\r\n";
  const std::string person = "MUST ( sn $ cn ) MAY ( userPassword $ telephoneNumber";
  ASSERT_NE(archive.find(cn), std::string::npos);
  ASSERT_NE(archive.find(person), std::string::npos);
  const auto lineOf = [&](const std::string& text) {
    const std::size_t at = archive.find(text);
    long line = 1;
    for (std::size_t i = 0; i < at; ++i) line += archive[i] == '\n';
    return std::to_string(line);
  };
  const std::string cnLine = lineOf(cn);
  const struct {
    const char* what;
    std::string from, to;  // the archive's text, and what it is edited into
    std::string failure;   // the line that stops the restore
  } cases[] = {
      {"SINGLE-VALUE added to a type without SYNTAX", "by' SUP name )\r\n",
       "by' SUP name SINGLE-VALUE )\r\n",
       "line <" + cnLine +
           ">: the served attribute type <cn> says other than the line above it in its "
           "single-valued flag"},
      {"a MAY made a MUST", person, "MUST ( sn $ cn $ userPassword ) MAY ( telephoneNumber",
       "line <" + lineOf(person) +
           ">: the served class <person> says other than the line above it in its mandatory "
           "attributes"},
      {"two served lines for one definition", cn, cn + cn,
       "line <" + std::to_string(std::stol(cnLine) + 1) +
           ">: a second served line for the attribute <cn>; the first is line <" + cnLine + ">"},
      {"a raw carriage return in a text", "common name(s)", "common\rname(s)",
       "line <" + cnLine +
           ">: a raw carriage return inside its served text (an archive writes it \\0D)"},
      {"a raw line feed in a text", "common name(s)", "common\nname(s)",
       "line <" + cnLine + ">: a raw line feed inside its served text (an archive writes it \\0A)"},
  };
  const std::set<std::string> before = Served(*server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string edited = archive;
    edited.replace(edited.find(c.from), c.from.size(), c.to);
    ws_.Write("SCHEMA.DAT", edited);
    const RunResult restore = ws_.Run("schrest", "", Env(*server, Who::kWriter));
    ExpectExit(restore, kExitFailed);
    const std::string console = ws_.Normalize(restore.console);
    EXPECT_EQ(console.substr(console.find("Tree is <")),
              "Tree is <dc=kestrova,dc=test>\n Unable to read data file; " + c.failure +
                  "\n\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
    const RunResult diff =
        ws_.RunWithArgs("schdiff", {"--changes", "SCHEMA.DAT"}, "", Env(*server, Who::kWriter));
    // schdiff predicts it: the same line, as its fail row or as the file's read.
    EXPECT_NE((diff.console + diff.errors).find("Unable to read data file; " + c.failure),
              std::string::npos)
        << diff.console << diff.errors;
    EXPECT_GE(diff.exitStatus, 2);
  }
  EXPECT_EQ(Served(*server), before);
}

}  // namespace
}  // namespace e2e
