// schdiff end to end: its whole output and exit status for the questions an
// administrator asks of an archive and a tree, and that it changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e {
namespace {

using restore::CallLines;
using restore::kBaseTreeText;
using restore::kTree;

// Extensions whose classes come before the classes they need.
constexpr char kExtensions[] =
    "[Attributes]\n"
    "CN,4,3,1,64,0,\n"
    "Locker Code,35,3,1,32,3,2a0304\n"
    "Asset Tag,33,4,1,24,0,\n"
    "[Classes]\n"
    "Equipment Locker,2,0,\nAsset\nSite,Building\nLocker Code\nLocker Code\n\n"
    "Building,3,0,\nTop\nSite,Organization\nCN\nCN\nDescription\n"
    "Site,3,0,\nTop\nOrganization\nCN\nCN\nDescription\n"
    "Asset,2,0,\nTop\nOrganization\nCN\nCN\nAsset Tag\n"
    "Person,4,0,\nTop\nOrganization\nCN\nCN,Surname\nDescription,Locker Code\n"
    "[EOF]\n";

constexpr char kPreview[] =
    "Attributes:\n"
    "skip     attribute <CN> (base)\n"
    "create   attribute <Locker Code>\n"
    "create   attribute <Asset Tag>\n"
    "Classes:\n"
    "create   class <Equipment Locker> (pass 3; waits for <Asset>, <Site>, <Building>)\n"
    "create   class <Building> (pass 2; waits for <Site>)\n"
    "create   class <Site> (pass 1)\n"
    "create   class <Asset> (pass 1)\n"
    "skip     class <Person> (base)\n"
    "add      optional attribute <Locker Code> to base class <Person>\n"
    "Summary: 6 to create, 1 optional attributes to add, 2 skipped, 0 never created, 0 differ\n";

constexpr char kAfterRestore[] =
    "Attributes:\n"
    "skip     attribute <CN> (base)\n"
    "skip     attribute <Locker Code> (already in the tree)\n"
    "skip     attribute <Asset Tag> (already in the tree)\n"
    "Classes:\n"
    "skip     class <Equipment Locker> (already in the tree)\n"
    "skip     class <Building> (already in the tree)\n"
    "skip     class <Site> (already in the tree)\n"
    "skip     class <Asset> (already in the tree)\n"
    "skip     class <Person> (base)\n"
    "Summary: 0 to create, 0 optional attributes to add, 8 skipped, 0 never created, 0 differ\n";

class SchdiffE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_.CreateTreeFromText(kTree, kBaseTreeText);
    ws_.Write("ext.dat", DatText(kExtensions));
  }

  RunResult Schdiff(const std::vector<std::string>& args, const std::string& tree = kTree,
                    const RunOptions& options = {}) {
    return ws_.RunWithArgs("schdiff", args, tree, options);
  }

  // Expects a clean run with exactly this output and status; checks that
  // the run made only read calls and released everything.
  void ExpectRun(const std::vector<std::string>& args, const std::string& out, int status) {
    const RunResult run = Schdiff(args);
    EXPECT_EQ(run.console, out);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitStatus, status);
    const std::string trace = ws_.TakeTrace();
    EXPECT_EQ(CallLines(trace, {"NWDSDefineAttr", "NWDSDefineClass", "NWDSModifyClassDef"}),
              std::vector<std::string>{});
    EXPECT_EQ(UnreleasedInTrace(trace), std::vector<std::string>{});
  }

  Workspace ws_;
};

TEST_F(SchdiffE2e, PreviewsTheRestoreThenFindsNothingLeftAfterIt) {
  const std::string before = ws_.Ndstree({"show", kTree, "--archive"});
  ExpectRun({"ext.dat"}, kPreview, 1);
  EXPECT_EQ(ws_.Ndstree({"show", kTree, "--archive"}), before);

  ws_.Write("SCHEMA.DAT", DatText(kExtensions));
  const RunResult restore = ws_.Run("schrest", kTree);
  ExpectCleanExit(restore);
  for (const char* line :
       {" Restored Extended class: <Site>\n", " Restored Extended class: <Asset>\n",
        "Restoring NDS Schema classes (pass 2)...\n Deferred Extended class: <Equipment Locker> "
        "(prerequisite class(es) missing)\n Restored Extended class: <Building>\n"
        "Restoring NDS Schema classes (pass 3)...\n Restored Extended class: <Equipment Locker>\n",
        " Restored optional attribute: <Locker Code> to Base class: <Person>\n"}) {
    EXPECT_NE(restore.console.find(line), std::string::npos) << line << restore.console;
  }
  ws_.TakeTrace();
  ExpectRun({}, kAfterRestore, 0);  // SCHEMA.DAT of the current folder
  ExpectRun({"--quiet", "SCHEMA.DAT"}, "", 0);
}

TEST_F(SchdiffE2e, NamesTheCulpritsBeforeAnyChange) {
  std::string otherTree(kBaseTreeText);
  otherTree.insert(otherTree.find("[Classes]"), "Locker Code,34,9,1,32,0,\n");
  ws_.CreateTreeFromText("other.db", otherTree);
  const std::string attrs =
      "[Attributes]\n"
      "Locker Code,35,3,1,32,3,2a0304\n"
      "Shelf,2,3,1,8,0,\n"
      "[Classes]\n";
  ws_.Write("never.dat", DatText(attrs + "Cabinet,2,0,\nFurniture\n\nCN\nCN\n\n"
                                         "Drawer,2,0,\nTop\nCabinet\nCN\nCN\n\n"
                                         "Hook,2,0,\nLoop\n\nCN\nCN\n\n"
                                         "Loop,2,0,\nHook\n\nCN\nCN\n\n"
                                         "[EOF]\n"));
  RunResult run = ws_.RunWithArgs("schdiff", {"never.dat"}, "other.db");
  EXPECT_EQ(run.console,
            "Attributes:\n"
            "skip     attribute <Locker Code> (already in the tree)\n"
            "         differs in flags: file 35, tree 34\n"
            "         differs in syntax: file 3, tree 9\n"
            "         differs in identifier: file 2a0304, tree none\n"
            "create   attribute <Shelf>\n"
            "Classes:\n"
            "never    class <Cabinet>: super class <Furniture> is in neither the file nor the "
            "tree\n"
            "never    class <Drawer>: it waits for <Cabinet>, never created\n"
            "never    class <Hook>: it waits in a cycle with <Loop>\n"
            "never    class <Loop>: it waits in a cycle with <Hook>\n"
            "Summary: 1 to create, 0 optional attributes to add, 1 skipped, 4 never created, 1 "
            "differ\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitStatus, 2);

  ws_.Write("typo.dat", DatText(attrs + "Cabinet,2,0,\nFurniture\n\nCN\nCN\n\n"
                                        "Locker,2,0,\nTop\n\nShelf\nShelf\nLoker Code\n"
                                        "Rack,2,0,\nTop\n\nShelf\nShelf\nLoker Code,Sheff\n"
                                        "[EOF]\n"));
  run = ws_.RunWithArgs("schdiff", {"typo.dat"}, "other.db");
  EXPECT_EQ(run.console,
            "Attributes:\n"
            "skip     attribute <Locker Code> (already in the tree)\n"
            "         differs in flags: file 35, tree 34\n"
            "         differs in syntax: file 3, tree 9\n"
            "         differs in identifier: file 2a0304, tree none\n"
            "create   attribute <Shelf>\n"
            "Classes:\n"
            "later    class <Cabinet> (deferred in pass 1, waits for <Furniture>; the restore "
            "stops before it is made)\n"
            "fail     class <Locker> (pass 1): attribute <Loker Code> is defined in neither the "
            "file nor the tree (NWDSDefineClass() = <-613>)\n"
            "later    class <Rack> (not reached: the restore stops before it)\n"
            "         problem: attribute <Loker Code> is defined in neither the file nor the tree\n"
            "         problem: attribute <Sheff> is defined in neither the file nor the tree\n"
            "Summary: 1 to create, 0 optional attributes to add, 1 skipped, 0 never created, 1 "
            "differ; the restore would fail\n");
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.exitStatus, 2);
}

TEST_F(SchdiffE2e, ExactAfterScharchFindsTheWholeSchema) {
  const RunResult archive = ws_.Run("scharch", kTree);
  ExpectCleanExit(archive);
  ws_.TakeTrace();
  const RunResult run = Schdiff({"--exact", "SCHEMA.DAT"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_TRUE(run.console.ends_with(
      "Summary: 0 to create, 0 optional attributes to add, 7 skipped, 0 never created, 0 "
      "differ\n"))
      << run.console;
  ws_.Ndstree({"add-optional", kTree, "Top", "Telephone"});
  ExpectRun({"SCHEMA.DAT"},
            "Attributes:\n"
            "skip     attribute <CN> (base)\n"
            "skip     attribute <Description> (base)\n"
            "skip     attribute <Surname> (base)\n"
            "skip     attribute <Telephone> (base)\n"
            "Classes:\n"
            "skip     class <Top> (base)\n"
            "skip     class <Organization> (base)\n"
            "skip     class <Person> (base)\n"
            "Summary: 0 to create, 0 optional attributes to add, 7 skipped, 0 never created, 0 "
            "differ\n",
            0);
  const RunResult exact = Schdiff({"--exact", "SCHEMA.DAT"});
  EXPECT_NE(
      exact.console.find("skip     class <Top> (base)\n"
                         "         differs in optional attributes: file none, tree Telephone\n"),
      std::string::npos)
      << exact.console;
  EXPECT_EQ(exact.exitStatus, 2);
}

TEST_F(SchdiffE2e, ReadsStandardInputAndWritesJson) {
  ws_.Write("small.dat", DatText("[Attributes]\nRoom,2,3,1,8,0,\n[Classes]\n"
                                 "Desk,2,0,\nTop\n\nCN\nCN\nRoom\n[EOF]\n"));
  RunOptions options;
  options.input = "small.dat";
  const RunResult text = Schdiff({"-"}, kTree, options);
  EXPECT_EQ(text.console,
            "Attributes:\n"
            "create   attribute <Room>\n"
            "Classes:\n"
            "create   class <Desk> (pass 1)\n"
            "Summary: 2 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 "
            "differ\n");
  EXPECT_EQ(text.exitStatus, 1);
  const RunResult json = Schdiff({"--json", "small.dat"});
  EXPECT_EQ(json.console,
            R"({
  "rights": {
    "identity": "CN=Admin.O=Kestrova",
    "mayWrite": true
  },
  "attributes": [
    {
      "name": "Room",
      "base": false,
      "action": "create",
      "treeLacksBase": false,
      "differences": [],
      "problems": []
    }
  ],
  "classes": [
    {
      "name": "Desk",
      "base": false,
      "action": "create",
      "pass": 1,
      "waitsFor": [],
      "optionalAdditions": [],
      "treeLacksBase": false,
      "differences": [],
      "problems": []
    }
  ],
  "onlyInTree": [],
  "summary": {
    "create": 2,
    "add": 0,
    "skip": 0,
    "never": 0,
    "differ": 0,
    "problems": 0,
    "restoreFails": false,
    "exitStatus": 1
  }
}
)");
  EXPECT_EQ(json.exitStatus, 1);
}

TEST_F(SchdiffE2e, WhatCannotBeReadEndsWithStatusThree) {
  ws_.Write("cut.dat", DatText("[Attributes]\nRoom,2,3\n[Classes]\n[EOF]\n"));
  ws_.Ndstree({"create", "folder.db"});  // a store, to be used as a folder below
  std::filesystem::create_directory(ws_.Path("folder"));
  const struct {
    std::vector<std::string> args;
    std::string tree;
    std::string errors;
  } cases[] = {
      {{"none.dat"}, kTree, "schdiff: none.dat: No such file or directory\n"},
      {{"folder"}, kTree, "schdiff: folder: a folder, not an archive\n"},
      {{"cut.dat"},
       kTree,
       "schdiff: cut.dat: Unable to read data file; line <2>: attribute line has too few fields\n"},
      {{"ext.dat"},
       "",
       "NDS_TREE: not set; it names the tree: a tree store's path or an LDAP URL (ldap://, "
       "ldaps://, ldapi://)\n"
       "schdiff: cannot read the tree: no directory connection (NDS_TREE is unset or names no "
       "usable tree)\n"},
      {{"--frobnicate"},
       kTree,
       "schdiff: unknown option \"--frobnicate\"\nusage: schdiff [--exact] [--quiet | --json] "
       "[FILE]\n"},
      {{"a.dat", "b.dat"},
       kTree,
       "schdiff: one archive at a time; \"b.dat\" is a second\nusage: schdiff [--exact] [--quiet | "
       "--json] [FILE]\n"},
      {{"--quiet", "--json"},
       kTree,
       "schdiff: --quiet and --json exclude each other\nusage: schdiff [--exact] [--quiet | "
       "--json] [FILE]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.errors);
    const RunResult run = ws_.RunWithArgs("schdiff", c.args, c.tree);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.exitStatus, 3);
  }
}

TEST_F(SchdiffE2e, HelpAndVersion) {
  const RunResult help = Schdiff({"--help"}, "");
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(help.console.starts_with("usage: schdiff [--exact] [--quiet | --json] [FILE]\n"))
      << help.console;
  EXPECT_NE(help.console.find("  2  something differs, or a restore would fail or leave classes "
                              "uncreated\n"),
            std::string::npos);
  EXPECT_TRUE(help.console.ends_with(
      "     or the arguments are wrong\n"
      "\n"
      "Environment:\n"
      "  NDS_TREE                the tree: a tree store's path or an LDAP URL\n"
      "                          (ldap://, ldaps://, ldapi://); unset, no connection\n"
      "  NDS_TRACE               a file to which the client appends one line per call\n"
      "  NDS_BIND_DN             LDAP: the DN to bind as\n"
      "  NDS_BIND_PASSWORD_FILE  LDAP: a file that holds only the bind password\n"
      "  NDS_LDAP_STARTTLS       LDAP: 1 for StartTLS on ldap://\n"
      "  NDS_LDAP_BASE_SCHEMA    LDAP: schema entries that count as base (default core)\n"
      "  NDS_CODEPAGE            LDAP: the workstation's code page (default 437)\n"
      "  NDS_COUNTRY             LDAP: the workstation's country (default 1)\n"))
      << help.console;
  const RunResult version = Schdiff({"--version"}, "");
  EXPECT_EQ(version.console, "schdiff " KESTROVA_VERSION "\n");
  EXPECT_EQ(version.exitStatus, 0);
}

}  // namespace
}  // namespace e2e
