// schdiff between two private slapd servers that define the same names with
// other served fields: the archive of one keeps its served texts, and
// schdiff names each field in which the other server's text differs; the
// archive against its own server differs in nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

// One definition as the archived server and the other server hold it.
struct Change {
  bool isClass;
  const char* archived;
  const char* other;
};

// Each definition differs in one field (the class in MAY); all have OIDs of
// their own.
const Change kChanges[] = {
    {false,
     "( 1.3.6.1.4.1.99999.40.1 NAME 'drinkA' DESC 'a favourite drink' "
     "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
     "( 1.3.6.1.4.1.99999.40.1 NAME 'drinkA' DESC 'something to drink' "
     "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )"},
    {false,
     "( 1.3.6.1.4.1.99999.40.2 NAME 'drinkB' EQUALITY caseIgnoreMatch "
     "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
     "( 1.3.6.1.4.1.99999.40.2 NAME 'drinkB' EQUALITY caseExactMatch "
     "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )"},
    {false, "( 1.3.6.1.4.1.99999.40.3 NAME 'drinkC' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{64} )",
     "( 1.3.6.1.4.1.99999.40.3 NAME 'drinkC' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{128} )"},
    {false, "( 1.3.6.1.4.1.99999.40.4 NAME 'drinkD' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
     "( 1.3.6.1.4.1.99999.40.4 NAME ( 'drinkD' 'beverageD' ) "
     "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )"},
    {false, "( 1.3.6.1.4.1.99999.40.5 NAME 'drinkE' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
     "( 1.3.6.1.4.1.99999.40.5 NAME 'drinkE' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 "
     "COLLECTIVE )"},
    {true, "( 1.3.6.1.4.1.99999.41.1 NAME 'drinker' SUP top AUXILIARY MAY drinkA )",
     "( 1.3.6.1.4.1.99999.41.1 NAME 'drinker' SUP top AUXILIARY MAY ( drinkA $ drinkB ) )"},
};

std::string NameOf(const std::string& line) { return line.substr(0, line.find(',')); }

bool Kept(const std::string& name, const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The archive cut down to the definitions of these names: their lines above
// "[EOF]" and their served lines.
std::string Only(const std::string& archive, const std::vector<std::string>& names) {
  const std::vector<std::string> lines = Lines(archive);
  std::string out;
  std::size_t i = 0;
  for (; lines[i] != "[Classes]"; ++i) {
    if (i == 0 || Kept(NameOf(lines[i]), names)) out += lines[i] + "\r\n";
  }
  out += "[Classes]\r\n";
  for (++i; lines[i] != "[EOF]"; i += 6) {
    if (!Kept(NameOf(lines[i]), names)) continue;
    for (std::size_t k = 0; k < 6; ++k) out += lines[i + k] + "\r\n";
  }
  out += "[EOF]\r\n[Served definitions]\r\n";
  for (i += 2; i < lines.size(); ++i) {
    const std::string rest = lines[i].substr(lines[i].find(',') + 1);
    if (Kept(NameOf(rest), names)) out += lines[i] + "\r\n";
  }
  return out;
}

class SchdiffServedE2e : public LdapServersTest {
 protected:
  // Adds schema entry cn=drinks holding one side of every change.
  void Plant(const TestServer& server, bool archived) {
    std::string ldif =
        "dn: cn=drinks,cn=schema,cn=config\nchangetype: add\n"
        "objectClass: olcSchemaConfig\ncn: drinks\n";
    for (const bool classes : {false, true}) {
      for (const Change& change : kChanges) {
        if (change.isClass != classes) continue;
        ldif += std::string(classes ? "olcObjectClasses: " : "olcAttributeTypes: ") +
                (archived ? change.archived : change.other) + "\n";
      }
    }
    ASSERT_EQ(ModifyAsRoot(server, ldif, ws_.dir()), "");
  }

  // Two servers with core and cosine, each planted, and the archive of the
  // first in SCHEMA.DAT.
  void SetUp() override {
    archived_ = Server({"core", "cosine"});
    other_ = Server({"core", "cosine"});
    ASSERT_NE(archived_, nullptr);
    ASSERT_NE(other_, nullptr);
    Plant(*archived_, true);
    Plant(*other_, false);
    const RunResult run = Run("scharch", *archived_);
    ASSERT_EQ(run.exitStatus, 0) << run.console << run.errors;
    archive_ = ws_.Read("SCHEMA.DAT");
  }

  RunResult Run(const std::string& program, const TestServer& server,
                const std::vector<std::string>& args = {}) {
    RunResult run = ws_.RunWithArgs(program, args, "", Env(server, Who::kWriter));
    run.console = ws_.Normalize(run.console);
    run.errors = ws_.Normalize(run.errors);
    return run;
  }

  Workspace ws_;
  TestServer* archived_ = nullptr;
  TestServer* other_ = nullptr;
  std::string archive_;
};

// Every changed field is named under its definition, and each counts.
TEST_F(SchdiffServedE2e, EachChangedFieldIsNamed) {
  ws_.Write("DRINKS.DAT",
            Only(archive_, {"drinkA", "drinkB", "drinkC", "drinkD", "drinkE", "drinker"}));
  const RunResult run = Run("schdiff", *other_, {"DRINKS.DAT"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.console,
            "Attributes:\n"
            "skip     attribute <drinkA> (already in the tree)\n"
            "         differs in DESC: file 'a favourite drink', tree 'something to drink'\n"
            "skip     attribute <drinkB> (already in the tree)\n"
            "         differs in syntax: file 3, tree 2\n"
            "         differs in EQUALITY: file caseIgnoreMatch, tree caseExactMatch\n"
            "skip     attribute <drinkC> (already in the tree)\n"
            "         differs in bounds: file 0..64, tree 0..128\n"
            "         differs in SYNTAX: file 1.3.6.1.4.1.1466.115.121.1.15{64}, tree "
            "1.3.6.1.4.1.1466.115.121.1.15{128}\n"
            "skip     attribute <drinkD> (already in the tree)\n"
            "         differs in NAME: file 'drinkD', tree ( 'drinkD' 'beverageD' )\n"
            "skip     attribute <drinkE> (already in the tree)\n"
            "         differs in COLLECTIVE: file no, tree yes\n"
            "Classes:\n"
            "skip     class <drinker> (already in the tree)\n"
            "         differs in optional attributes: file drinkA, tree drinkA,drinkB\n"
            "         differs in MAY: file drinkA, tree ( drinkA $ drinkB )\n"
            "Summary: 0 to create, 0 optional attributes to add, 6 skipped, 0 never created, "
            "6 differ\n");
  EXPECT_EQ(run.exitStatus, 2);
}

// Only DESC differs: text and JSON name it.
TEST_F(SchdiffServedE2e, DescOnlyIsNamedInTextAndJson) {
  ws_.Write("DRINK.DAT", Only(archive_, {"drinkA"}));
  const RunResult text = Run("schdiff", *other_, {"DRINK.DAT"});
  EXPECT_EQ(text.errors, "");
  EXPECT_EQ(text.console,
            "Attributes:\n"
            "skip     attribute <drinkA> (already in the tree)\n"
            "         differs in DESC: file 'a favourite drink', tree 'something to drink'\n"
            "Classes:\n"
            "Summary: 0 to create, 0 optional attributes to add, 1 skipped, 0 never created, "
            "1 differ\n");
  EXPECT_EQ(text.exitStatus, 2);
  const RunResult json = Run("schdiff", *other_, {"--json", "DRINK.DAT"});
  EXPECT_EQ(json.errors, "");
  const std::string& document = json.console;
  EXPECT_NE(document.find("      \"differences\": [\n"
                          "        {\n"
                          "          \"field\": \"DESC\",\n"
                          "          \"file\": \"'a favourite drink'\",\n"
                          "          \"tree\": \"'something to drink'\"\n"
                          "        }\n"
                          "      ],\n"),
            std::string::npos)
      << document;
  EXPECT_NE(document.find("\"differ\": 1,"), std::string::npos) << document;
  EXPECT_EQ(json.exitStatus, 2);
}

// A served line that is no definition, or names none above, is a malformed
// line of the file.
TEST_F(SchdiffServedE2e, MalformedServedLinesFailTheRead) {
  const struct {
    const char* line;
    const char* error;
  } kCases[] = {
      {"attributeTypes,drinkA,( 1.3.6.1.4.1.99999.40.1 NAME",
       "the served attribute type <drinkA> is no definition: Expecting a name"},
      {"objectClasses,nobody,( 1.3.6.1.4.1.99999.41.9 NAME 'nobody' )",
       "a served class that no class line above defines"},
      {"attributeTypes,drinkA,( 1.3.6.1.4.1.99999.40.1 NAME 'drinkA' DESC '\\x' )",
       "a served definition's text holds a \\ not followed by two hex digits"},
  };
  for (const auto& c : kCases) {
    ws_.Write("BAD.DAT", Only(archive_, {"drinkA"}) + c.line + "\r\n");
    const RunResult run = Run("schdiff", *other_, {"BAD.DAT"});
    EXPECT_EQ(run.exitStatus, 3) << c.line;
    EXPECT_EQ(run.console, "") << c.line;
    EXPECT_EQ(run.errors, std::string("schdiff: BAD.DAT: Unable to read data file; line <7>: ") +
                              c.error + "\n")
        << c.line;
  }
}

// The whole archive against its own server: every served text the same.
TEST_F(SchdiffServedE2e, ArchiveAgainstItsOwnServerDiffersInNothing) {
  const RunResult run = Run("schdiff", *archived_, {"--exact", "SCHEMA.DAT"});
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitStatus, 0) << run.console;
}

}  // namespace
}  // namespace e2e
