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

// Passes follow the file's order. In pass 1 neither <Equipment Locker> nor <Building> finds its
// prerequisites, while <Site> and <Asset> are made. In pass 2 <Equipment Locker> is tried before
// <Building> and so still waits, which pushes it to pass 3. The 6 to create are 2 attributes and 4
// classes; the addition to <Person> is counted apart, and <Person> itself is one of the 2 skipped.
// The text must end in a newline straight after "0 differ", because a test below replaces that
// last character.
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

// The same archive against the tree it has already been restored to. All 3 attributes and 5
// classes are skipped, which makes the 8. Base definitions keep the reason "(base)", extended ones
// now say "already in the tree", and the add line is gone because <Person> lists <Locker Code> by
// then.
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

// What schrest prints restoring kExtensions into the base tree.
constexpr char kRestoredExtensions[] =
    "Kestrova NDS Schema Restore\n"
    "Copyright (c) 2026 Kestrova. All rights reserved.\n\n"
    "Logging output to <$DIR/SCHREST.LOG>\n\n"
    "- Run at TIME ------------------------------------------\n"
    "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n"
    "NDS server is <KESTROVA-FS1>\n"
    "Tree is <KESTROVA_TREE>\n"
    "Restoring NDS Schema attributes...\n"
    " Skipped  Base     attribute: <CN>\n"
    " Restored Extended attribute: <Locker Code>\n"
    " Restored Extended attribute: <Asset Tag>\n"
    "Restoring NDS Schema classes (pass 1)...\n"
    " Deferred Extended class: <Equipment Locker> (prerequisite class(es) missing)\n"
    " Deferred Extended class: <Building> (prerequisite class(es) missing)\n"
    " Restored Extended class: <Site>\n"
    " Restored Extended class: <Asset>\n"
    " Skipped  Base     class: <Person>\n"
    "Restoring NDS Schema classes (pass 2)...\n"
    " Deferred Extended class: <Equipment Locker> (prerequisite class(es) missing)\n"
    " Restored Extended class: <Building>\n"
    "Restoring NDS Schema classes (pass 3)...\n"
    " Restored Extended class: <Equipment Locker>\n"
    "Restoring non-base optional attributes to base NDS Schema classes...\n"
    " Restored optional attribute: <Locker Code> to Base class: <Person>\n"
    "\n"
    "<$DIR/SCHEMA.DAT> closed\n"
    "<$DIR/SCHREST.LOG> closed\n";

// googletest builds a new fixture object for each test, so each one starts with its own workspace
// and base tree, and a right taken away or an attribute added in one test cannot reach another.
class SchdiffE2e : public ::testing::Test {
 protected:
  // The archive is stored as ext.dat rather than SCHEMA.DAT, the name that schdiff falls back to
  // without a file argument and that the scharch and schrest runs below work with. Tests that need
  // SCHEMA.DAT write it themselves or let scharch make it.
  void SetUp() override {
    ws_.CreateTreeFromText(kTree, kBaseTreeText);
    ws_.Write("ext.dat", DatText(kExtensions));
  }

  // Runs schdiff and checks nothing, for tests that look at parts of the output or compare two
  // runs. An empty tree name stands for NDS_TREE not being set, as the error cases further down
  // show.
  RunResult Schdiff(const std::vector<std::string>& args, const std::string& tree = kTree,
                    const RunOptions& options = {}) {
    // The options are passed on for the one test that feeds an archive through standard input.
    return ws_.RunWithArgs("schdiff", args, tree, options);
  }

  // Expects a clean run with exactly this output and status; checks that
  // the tree is as it was (the restore's changes stayed in memory) and that
  // the run released everything.
  void ExpectRun(const std::vector<std::string>& args, const std::string& out, int status) {
    // The snapshot is taken of kTree whatever the test is about, so this helper suits runs against
    // that tree alone. Tests that use other.db call RunWithArgs directly, since a change to that
    // store would go unnoticed here.
    const std::string before = ws_.Ndstree({"show", kTree, "--archive"});
    const RunResult run = Schdiff(args);
    EXPECT_EQ(run.console, out);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exitStatus, status);
    EXPECT_EQ(ws_.Ndstree({"show", kTree, "--archive"}), before);
    // Comparing with an empty list instead of testing for emptiness makes a failure print what was
    // left unreleased. Tests that ran scharch or schrest first take the trace before they come
    // here, so that this check is about schdiff.
    EXPECT_EQ(UnreleasedInTrace(ws_.TakeTrace()), std::vector<std::string>{});
  }

  // Held by value, so it lives exactly as long as the test's fixture object.
  Workspace ws_;
};

TEST_F(SchdiffE2e, PreviewsTheRestoreThenFindsNothingLeftAfterIt) {
  const std::string before = ws_.Ndstree({"show", kTree, "--archive"});
  // Status 1 means that there is work to do and nothing stands in its way: definitions to create
  // or add, no difference, nothing never created and no failure.
  ExpectRun({"ext.dat"}, kPreview, 1);
  EXPECT_EQ(ws_.Ndstree({"show", kTree, "--archive"}), before);

  // schrest is given no file argument, so the archive that was previewed as ext.dat has to be
  // present under the name SCHEMA.DAT for both programs to work on the same text.
  ws_.Write("SCHEMA.DAT", DatText(kExtensions));
  const RunResult restore = ws_.Run("schrest", kTree);
  ExpectCleanExit(restore);
  // The third entry is one block of several lines on purpose. It ties the order together:
  // <Equipment Locker> is deferred in pass 2 before <Building> is restored, and follows in pass 3.
  // Those are the pass numbers that kPreview gives, 2 and 3; separate searches would accept the
  // lines in another order.
  for (const char* line :
       {" Restored Extended class: <Site>\n", " Restored Extended class: <Asset>\n",
        "Restoring NDS Schema classes (pass 2)...\n Deferred Extended class: <Equipment Locker> "
        "(prerequisite class(es) missing)\n Restored Extended class: <Building>\n"
        "Restoring NDS Schema classes (pass 3)...\n Restored Extended class: <Equipment Locker>\n",
        " Restored optional attribute: <Locker Code> to Base class: <Person>\n"}) {
    EXPECT_NE(restore.console.find(line), std::string::npos) << line << restore.console;
  }
  // Takes the restore's trace away before the next ExpectRun looks for unreleased entries.
  ws_.TakeTrace();
  ExpectRun({}, kAfterRestore, 0);  // SCHEMA.DAT of the current folder
  // With --quiet the exit status is the whole answer, so it has to be the same 0 as in the full
  // run above.
  ExpectRun({"--quiet", "SCHEMA.DAT"}, "", 0);
}

// A tree store keeps no served texts: it takes any text a served line holds,
// so schdiff plans as schrest then restores, and only a line that names no
// definition above is refused, by both.
TEST_F(SchdiffE2e, ServedLinesAgainstATreeStoreAreTakenAsSchrestTakesThem) {
  // The section follows the [EOF] line that ends kExtensions. Both texts are unusable as
  // definitions, one being plain words and the other an unclosed parenthesis, but the names before
  // them, <Asset Tag> and <Site>, are defined above, and that is what decides whether the line is
  // taken.
  const std::string served = std::string(kExtensions) +
                             "[Served definitions]\n"
                             "attributeTypes,Asset Tag,not a definition\n"
                             "objectClasses,Site,( 1.2.3 NAME\n";
  ws_.Write("served.dat", DatText(served));
  // Expecting the unchanged kPreview shows that served lines add no step, difference or problem to
  // the plan.
  ExpectRun({"served.dat"}, kPreview, 1);
  ws_.Write("SCHEMA.DAT", DatText(served));
  std::string trace;
  const RunResult restore = restore::RunRestoreClean(ws_, &trace);
  // The whole console is compared, so a served line that made schrest print anything extra, or
  // restore in other passes, would show up here.
  EXPECT_EQ(ws_.Normalize(restore.console), kRestoredExtensions);

  ws_.Write("nobody.dat", DatText(served + "objectClasses,Nobody,( 1.2.4 NAME 'Nobody' )\n"));
  const RunResult run = Schdiff({"nobody.dat"});
  // A refused file yields no partial plan: the console stays empty, the reason goes to the error
  // output and the status is 3, not 2.
  EXPECT_EQ(run.console, "");
  EXPECT_EQ(run.errors,
            "schdiff: nobody.dat: Unable to read data file; line <40>: a served class that no "
            "class line above defines\n");
  EXPECT_EQ(run.exitStatus, 3);
}

TEST_F(SchdiffE2e, NamesTheCulpritsBeforeAnyChange) {
  std::string otherTree(kBaseTreeText);
  // Inserting before "[Classes]" appends the line to the attribute section. The tree's <Locker
  // Code> then disagrees with the file's in three fields: flags 34 against 35, syntax 9 against 3,
  // and no identifier against 2a0304.
  otherTree.insert(otherTree.find("[Classes]"), "Locker Code,34,9,1,32,0,\n");
  ws_.CreateTreeFromText("other.db", otherTree);
  // Shared by both archives below, so the attribute part of the two plans is the same and only the
  // classes tell them apart.
  const std::string attrs =
      "[Attributes]\n"
      "Locker Code,35,3,1,32,3,2a0304\n"
      "Shelf,2,3,1,8,0,\n"
      "[Classes]\n";
  // Three ways for a class never to be made: <Cabinet> names a super class that neither the file
  // nor the tree has, <Drawer> can be contained only in <Cabinet> and so falls with it, and <Hook>
  // and <Loop> are each other's super class. <Drawer> is reported as waiting, not as having a
  // missing class of its own.
  ws_.Write("never.dat", DatText(attrs + "Cabinet,2,0,\nFurniture\n\nCN\nCN\n\n"
                                         "Drawer,2,0,\nTop\nCabinet\nCN\nCN\n\n"
                                         "Hook,2,0,\nLoop\n\nCN\nCN\n\n"
                                         "Loop,2,0,\nHook\n\nCN\nCN\n\n"
                                         "[EOF]\n"));
  RunResult run = ws_.RunWithArgs("schdiff", {"never.dat"}, "other.db");
  EXPECT_EQ(run.console,
            "Attributes:\n"
            "skip     attribute <Locker Code> (already in the tree)\n"
            "         differs in flags: file 35, tree 34; only the file has single-valued\n"
            "         differs in syntax: file 3, tree 9\n"
            "         differs in identifier: file 2a0304, tree none\n"
            "create   attribute <Shelf>\n"
            "Classes:\n"
            "never    class <Cabinet>: super class <Furniture> is not in the tree\n"
            "never    class <Drawer>: it waits for <Cabinet>, never created\n"
            "never    class <Hook>: it waits in a cycle with <Loop>\n"
            "never    class <Loop>: it waits in a cycle with <Hook>\n"
            "Summary: 1 to create, 0 optional attributes to add, 1 skipped, 4 never created, 1 "
            "differ\n");
  EXPECT_EQ(run.errors, "");
  // Classes that are never created do not make the restore fail, so the summary lacks that ending.
  // The status is 2 all the same, because something differs and something stays uncreated.
  EXPECT_EQ(run.exitStatus, 2);

  // <Cabinet> still needs the missing <Furniture>, but here the plan says "later" instead of
  // "never": <Locker> fails in pass 1, and the restore stops before later passes could settle the
  // matter. <Rack> comes after the failure and is not reached, yet both of its unknown attributes
  // are listed, so one run shows every misspelling.
  ws_.Write("typo.dat", DatText(attrs + "Cabinet,2,0,\nFurniture\n\nCN\nCN\n\n"
                                        "Locker,2,0,\nTop\n\nShelf\nShelf\nLoker Code\n"
                                        "Rack,2,0,\nTop\n\nShelf\nShelf\nLoker Code,Sheff\n"
                                        "[EOF]\n"));
  run = ws_.RunWithArgs("schdiff", {"typo.dat"}, "other.db");
  // The count of 1 to create is <Shelf> alone. The failing class and the two marked "later" enter
  // none of the summary's counts, which is why it says 0 never created although <Cabinet> cannot
  // be made.
  EXPECT_EQ(run.console,
            "Attributes:\n"
            "skip     attribute <Locker Code> (already in the tree)\n"
            "         differs in flags: file 35, tree 34; only the file has single-valued\n"
            "         differs in syntax: file 3, tree 9\n"
            "         differs in identifier: file 2a0304, tree none\n"
            "create   attribute <Shelf>\n"
            "Classes:\n"
            "later    class <Cabinet> (deferred in pass 1, waits for <Furniture>; the restore "
            "stops before it is made)\n"
            "fail     class <Locker> (pass 1): attribute <Loker Code> is not in the tree "
            "(NWDSDefineClass() = <-613>)\n"
            "later    class <Rack> (not reached: the restore stops before it)\n"
            "         problem: attribute <Loker Code> is not in the tree\n"
            "         problem: attribute <Sheff> is not in the tree\n"
            "Summary: 1 to create, 0 optional attributes to add, 1 skipped, 0 never created, 1 "
            "differ; the restore would fail\n");
  EXPECT_EQ(run.errors, "");
  // The status is 2 again, as for never.dat: a plan that fails and a plan that leaves classes out
  // are told apart by the text, not by the exit status.
  EXPECT_EQ(run.exitStatus, 2);
}

TEST_F(SchdiffE2e, ExactAfterScharchFindsTheWholeSchema) {
  const RunResult archive = ws_.Run("scharch", kTree);
  ExpectCleanExit(archive);
  ws_.TakeTrace();
  const RunResult run = Schdiff({"--exact", "SCHEMA.DAT"});
  EXPECT_EQ(run.exitStatus, 0);
  // The 7 skipped are the whole base tree: 4 attributes and 3 classes. Nothing may differ, not
  // even under --exact, since the archive was taken from this very tree.
  EXPECT_TRUE(run.console.ends_with(
      "Summary: 0 to create, 0 optional attributes to add, 7 skipped, 0 never created, 0 "
      "differ\n"))
      << run.console;
  // The tree now grows after the archive was made. A restore only adds, so without --exact the
  // extra attribute on <Top> is no difference and the status below stays 0; with --exact the same
  // pair of file and tree ends with 2.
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
  // The class is still a skip, because a restore leaves it alone; the difference is a detail line
  // under it. "file none" is how an empty list is shown.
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
  // The argument "-" makes schdiff read the archive from standard input, and this option supplies
  // that input from a file in the workspace.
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
  // The summary repeats the exit status of the process, so the value 1 here and the check of
  // exitStatus below have to change together. Lists with nothing in them are written as empty
  // arrays, not left out.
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
      "treeLacks": false,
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
      "treeLacks": false,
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

// --changes leaves out the skips and the steps not reached that differ in
// nothing; a definition that differs or has a problem keeps its line and its
// detail lines. Flags that differ are named by which side has them.
TEST_F(SchdiffE2e, ChangesShowOnlyWhatARestoreDoesAndWhatDiffers) {
  // Compared with kPreview, the skip lines of <CN> and <Person> are gone, but the summary still
  // counts 2 skipped: the option selects lines and leaves the counts alone. The addition to
  // <Person> stays even though the line of its class does not.
  ExpectRun({"--changes", "ext.dat"},
            "Attributes:\n"
            "create   attribute <Locker Code>\n"
            "create   attribute <Asset Tag>\n"
            "Classes:\n"
            "create   class <Equipment Locker> (pass 3; waits for <Asset>, <Site>, <Building>)\n"
            "create   class <Building> (pass 2; waits for <Site>)\n"
            "create   class <Site> (pass 1)\n"
            "create   class <Asset> (pass 1)\n"
            "add      optional attribute <Locker Code> to base class <Person>\n"
            "Summary: 6 to create, 1 optional attributes to add, 2 skipped, 0 never created, 0 "
            "differ\n",
            1);

  // <Shelf Unit> has flags 2 in the tree and will have 8 in the file. The two values share no bit,
  // so the detail line has to name a flag on each side, auxiliary for the file and effective for
  // the tree.
  std::string otherTree = restore::BaseTreeWith("Shelf Unit,2,0,\nTop\n\nCN\nCN\n\n");
  otherTree.insert(otherTree.find("[Classes]"), "Locker Code,34,9,1,32,0,\n");
  ws_.CreateTreeFromText("other.db", otherTree);
  // Each entry stands for one case of the selection: <Locker Code> and <Shelf Unit> are skips that
  // differ, <CN> is a plain skip, <Shelf> is created, <Locker> fails, and of the two classes not
  // reached <Rack> has problems while <Bench> has none.
  ws_.Write("stop.dat", DatText("[Attributes]\n"
                                "Locker Code,35,3,1,32,3,2a0304\n"
                                "CN,4,3,1,64,0,\n"
                                "Shelf,2,3,1,8,0,\n"
                                "[Classes]\n"
                                "Shelf Unit,8,0,\nTop\n\nCN\nCN\n\n"
                                "Locker,2,0,\nTop\n\nShelf\nShelf\nLoker Code\n"
                                "Rack,2,0,\nTop\n\nShelf\nShelf\nLoker Code,Sheff\n"
                                "Bench,2,0,\nTop\n\nShelf\nShelf\n\n"
                                "[EOF]\n"));
  // One text serves both runs, since --changes must not alter the totals. The 3 skipped are
  // <Locker Code>, <CN> and <Shelf Unit>, and the 2 that differ are the first and last of these.
  const std::string summary =
      "Summary: 1 to create, 0 optional attributes to add, 3 skipped, 0 never created, 2 "
      "differ; the restore would fail\n";
  const RunResult all = ws_.RunWithArgs("schdiff", {"stop.dat"}, "other.db");
  // These are the two lines that --changes drops. Finding them in the full output first proves
  // that their absence from the next run comes from the option and not from the plan.
  for (const char* line : {"skip     attribute <CN> (base)\n",
                           "later    class <Bench> (not reached: the restore stops before it)\n"}) {
    EXPECT_NE(all.console.find(line), std::string::npos) << line << all.console;
  }
  EXPECT_TRUE(all.console.ends_with(summary)) << all.console;
  const RunResult changes = ws_.RunWithArgs("schdiff", {"--changes", "stop.dat"}, "other.db");
  EXPECT_EQ(changes.console,
            "Attributes:\n"
            "skip     attribute <Locker Code> (already in the tree)\n"
            "         differs in flags: file 35, tree 34; only the file has single-valued\n"
            "         differs in syntax: file 3, tree 9\n"
            "         differs in identifier: file 2a0304, tree none\n"
            "create   attribute <Shelf>\n"
            "Classes:\n"
            "skip     class <Shelf Unit> (already in the tree)\n"
            "         differs in flags: file 8, tree 2; only the file has auxiliary; only the "
            "tree has effective\n"
            "fail     class <Locker> (pass 1): attribute <Loker Code> is not in the tree "
            "(NWDSDefineClass() = <-613>)\n"
            "later    class <Rack> (not reached: the restore stops before it)\n"
            "         problem: attribute <Loker Code> is not in the tree\n"
            "         problem: attribute <Sheff> is not in the tree\n" +
                summary);
  EXPECT_EQ(changes.errors, "");
  // Compared with the full run as well as with 2, so the two statuses cannot drift apart.
  EXPECT_EQ(changes.exitStatus, all.exitStatus);
  EXPECT_EQ(changes.exitStatus, 2);
}

// The same selection in JSON, each flag word kept as its number and named;
// with --exact the tree's own definitions follow.
TEST_F(SchdiffE2e, ChangesInJsonAndWithExact) {
  // Two base definitions differ from the tree by one flag each: <Description> has 5 against 4,
  // where the extra 1 is single-valued, and <Top> has 12 against 4, where the extra 8 is
  // auxiliary. <CN> and <Organization> match and must vanish from the selection.
  ws_.Write("desk.dat", DatText("[Attributes]\n"
                                "CN,4,3,1,64,0,\n"
                                "Description,5,3,1,1024,0,\n"
                                "Room,2,3,1,8,0,\n"
                                "[Classes]\n"
                                "Top,12,0,\n\n\n\n\n\n"
                                "Organization,4,0,\nTop\nTop\nCN\nCN\nDescription\n"
                                "Desk,2,0,\nTop\n\nCN\nCN\nRoom\n"
                                "[EOF]\n"));
  // "skip" is 4 although two skipped entries are printed, as the counts cover the whole plan.
  // "onlyInTree" stays empty without --exact, even though the tree has definitions that the file
  // lacks. A "pass" is given for <Desk>, which is created, and is absent for the skipped <Top>.
  ExpectRun({"--changes", "--json", "desk.dat"},
            R"({
  "rights": {
    "identity": "CN=Admin.O=Kestrova",
    "mayWrite": true
  },
  "attributes": [
    {
      "name": "Description",
      "base": true,
      "action": "skip-base",
      "treeLacksBase": false,
      "treeLacks": false,
      "differences": [
        {
          "field": "flags",
          "file": "5",
          "tree": "4",
          "onlyInFile": [
            "single-valued"
          ],
          "onlyInTree": []
        }
      ],
      "problems": []
    },
    {
      "name": "Room",
      "base": false,
      "action": "create",
      "treeLacksBase": false,
      "treeLacks": false,
      "differences": [],
      "problems": []
    }
  ],
  "classes": [
    {
      "name": "Top",
      "base": true,
      "action": "skip-base",
      "waitsFor": [],
      "optionalAdditions": [],
      "treeLacksBase": false,
      "treeLacks": false,
      "differences": [
        {
          "field": "flags",
          "file": "12",
          "tree": "4",
          "onlyInFile": [
            "auxiliary"
          ],
          "onlyInTree": []
        }
      ],
      "problems": []
    },
    {
      "name": "Desk",
      "base": false,
      "action": "create",
      "pass": 1,
      "waitsFor": [],
      "optionalAdditions": [],
      "treeLacksBase": false,
      "treeLacks": false,
      "differences": [],
      "problems": []
    }
  ],
  "onlyInTree": [],
  "summary": {
    "create": 2,
    "add": 0,
    "skip": 4,
    "never": 0,
    "differ": 2,
    "problems": 0,
    "restoreFails": false,
    "exitStatus": 2
  }
}
)",
            2);
  // With --exact each definition found only in the tree counts as a difference, so the 2 of the
  // JSON run become 5 with <Surname>, <Telephone> and <Person>. They are listed despite --changes.
  ExpectRun({"--changes", "--exact", "desk.dat"},
            "Attributes:\n"
            "skip     attribute <Description> (base)\n"
            "         differs in flags: file 5, tree 4; only the file has single-valued\n"
            "create   attribute <Room>\n"
            "Classes:\n"
            "skip     class <Top> (base)\n"
            "         differs in flags: file 12, tree 4; only the file has auxiliary\n"
            "create   class <Desk> (pass 1)\n"
            "Only in the tree:\n"
            "extra    attribute <Surname>\n"
            "extra    attribute <Telephone>\n"
            "extra    class <Person>\n"
            "Summary: 2 to create, 0 optional attributes to add, 4 skipped, 0 never created, 5 "
            "differ\n",
            2);
}

// Without the Write right a restore stops before its first change: the
// rights line comes first, and below it the plan is the writer's, line for
// line, with a restore that would fail.
TEST_F(SchdiffE2e, AReaderPreviewsTheWritersPlan) {
  // Sets the rights of the identity that the tests run as to 0, which takes the Write right from
  // it for the rest of this test.
  ws_.Ndstree({"grant", kTree, "CN=Admin.O=Kestrova", "0"});
  const std::string rights =
      "fail     <CN=Admin.O=Kestrova> lacks the Write right to [Root]: the restore stops before "
      "any change; planned below as if it held\n";
  // Builds the expected plan from kPreview by replacing its final newline with the failure ending.
  // Any other departure from the writer's plan would fail the comparison.
  std::string plan(kPreview);
  plan.replace(plan.size() - 1, 1, "; the restore would fail\n");
  // The same archive gives a writer status 1; the missing right turns it into 2, because the
  // restore would fail.
  ExpectRun({"ext.dat"}, rights + plan, 2);
  ExpectRun({"--changes", "ext.dat"},
            rights +
                "Attributes:\n"
                "create   attribute <Locker Code>\n"
                "create   attribute <Asset Tag>\n"
                "Classes:\n"
                "create   class <Equipment Locker> (pass 3; waits for <Asset>, <Site>, "
                "<Building>)\n"
                "create   class <Building> (pass 2; waits for <Site>)\n"
                "create   class <Site> (pass 1)\n"
                "create   class <Asset> (pass 1)\n"
                "add      optional attribute <Locker Code> to base class <Person>\n"
                "Summary: 6 to create, 1 optional attributes to add, 2 skipped, 0 never "
                "created, 0 differ; the restore would fail\n",
            2);
  // The restore itself still stops at its rights check, changing nothing.
  ws_.Write("SCHEMA.DAT", DatText(kExtensions));
  const std::string before = ws_.Ndstree({"show", kTree, "--archive"});
  const RunResult restore = ws_.Run("schrest", kTree);
  ExpectExit(restore, kExitFailed);
  EXPECT_NE(restore.console.find("<CN=Admin.O=Kestrova> does not have sufficient rights.\n"),
            std::string::npos)
      << restore.console;
  // The headings of the attribute and class steps all contain this text, so its absence shows that
  // schrest stopped before starting any of them.
  EXPECT_EQ(restore.console.find("Restoring NDS Schema"), std::string::npos) << restore.console;
  EXPECT_EQ(ws_.Ndstree({"show", kTree, "--archive"}), before);
}

// Right after scharch by an identity that may not change the schema, --exact
// answers whether the archive is whole: the rights line is a note, and the
// exit status says only whether both hold the same definitions.
TEST_F(SchdiffE2e, ExactByAReadOnlyIdentityAnswersOnlyWhetherTheArchiveIsWhole) {
  // The right is removed before scharch runs, so archive and comparison are both made by an
  // identity that can merely read.
  ws_.Ndstree({"grant", kTree, "CN=Admin.O=Kestrova", "0"});
  ExpectCleanExit(ws_.Run("scharch", kTree));
  ws_.TakeTrace();
  const RunResult whole = Schdiff({"--exact", "--changes", "SCHEMA.DAT"});
  const std::vector<std::string> lines = Lines(whole.console);
  ASSERT_EQ(lines.size(), 4u) << whole.console;
  EXPECT_EQ(lines[0],
            "note     <CN=Admin.O=Kestrova> may not change the schema; a restore would stop "
            "before its first change");
  EXPECT_EQ(lines[1], "Attributes:");
  EXPECT_EQ(lines[2], "Classes:");
  EXPECT_TRUE(lines[3].starts_with("Summary: 0 to create, 0 optional attributes to add, "))
      << lines[3];
  // The leading comma and blank matter: a search for "0 differ" alone would also be satisfied by
  // "10 differ".
  EXPECT_NE(lines[3].find(", 0 differ"), std::string::npos) << lines[3];
  EXPECT_EQ(whole.exitStatus, 0);
  EXPECT_EQ(Schdiff({"--exact", "--quiet", "SCHEMA.DAT"}).exitStatus, 0);

  // Now the archive really is out of date. The note stays first and word for word the same, while
  // the status goes to 2 because of the difference, not because of the missing right.
  ws_.Ndstree({"add-optional", kTree, "Top", "Telephone"});
  const RunResult grown = Schdiff({"--exact", "--changes", "SCHEMA.DAT"});
  EXPECT_TRUE(grown.console.starts_with(lines[0] + "\n")) << grown.console;
  EXPECT_NE(grown.console.find("         differs in optional attributes: file none, tree "
                               "Telephone\n"),
            std::string::npos)
      << grown.console;
  EXPECT_EQ(grown.exitStatus, 2);

  // An extension the tree lacks is planned as a writer's restore would make
  // it; a reader's restore of it would fail.
  ws_.Write("more.dat", DatText("[Attributes]\nRoom,2,3,1,8,0,\n[Classes]\n[EOF]\n"));
  // Here a restore would have something to do, so the missing right counts: the first line is
  // still the note, but the summary ends in a failing restore and the status is 2. Only the start
  // and the end are checked, since --exact also lists in between what the tree alone has.
  const RunResult lacking = Schdiff({"--exact", "--changes", "more.dat"});
  EXPECT_TRUE(lacking.console.starts_with(lines[0] + "\nAttributes:\ncreate   attribute <Room>\n"))
      << lacking.console;
  EXPECT_TRUE(lacking.console.ends_with("; the restore would fail\n")) << lacking.console;
  EXPECT_EQ(lacking.exitStatus, 2);
}

TEST_F(SchdiffE2e, WhatCannotBeReadEndsWithStatusThree) {
  // The attribute line stops after its third field, and it is the second line of the file, which
  // is the number that the message must give.
  ws_.Write("cut.dat", DatText("[Attributes]\nRoom,2,3\n[Classes]\n[EOF]\n"));
  ws_.Ndstree({"create", "folder.db"});  // a store, to be used as a folder below
  std::filesystem::create_directory(ws_.Path("folder"));
  // Each case pairs the arguments and a tree with the whole error text. Unreadable archives,
  // unreachable trees and wrong arguments share status 3, which keeps them apart from 2, the
  // answer for a comparison that was made and found something.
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
       "schdiff: cannot read the tree: NDS_TREE: not set; it names the tree: a tree store's path "
       "or an LDAP URL (ldap://, ldaps://, ldapi://)\n"},
      {{"ext.dat"},
       "none.tree",
       "schdiff: cannot read the tree: NDS_TREE: " + ws_.Path("none.tree") +
           ": no such tree store\n"},
      {{"--frobnicate"},
       kTree,
       "schdiff: unknown option \"--frobnicate\"\nusage: schdiff [--exact] [--changes] "
       "[--quiet | --json] [FILE]\n"},
      {{"a.dat", "b.dat"},
       kTree,
       "schdiff: one archive at a time; \"b.dat\" is a second\nusage: schdiff [--exact] "
       "[--changes] [--quiet | --json] [FILE]\n"},
      {{"--quiet", "--json"},
       kTree,
       "schdiff: --quiet and --json exclude each other\nusage: schdiff [--exact] "
       "[--changes] [--quiet | --json] [FILE]\n"},
  };
  for (const auto& c : cases) {
    // The expected message doubles as the label of the case, as the table has no separate name for
    // it.
    SCOPED_TRACE(c.errors);
    const RunResult run = ws_.RunWithArgs("schdiff", c.args, c.tree);
    EXPECT_EQ(run.console, "");
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.exitStatus, 3);
  }
}

TEST_F(SchdiffE2e, HelpAndVersion) {
  // No tree is given, which ends an ordinary run with status 3. Help and version must therefore
  // answer before any connection is tried.
  const RunResult help = Schdiff({"--help"}, "");
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_TRUE(
      help.console.starts_with("usage: schdiff [--exact] [--changes] [--quiet | --json] [FILE]\n"))
      << help.console;
  EXPECT_NE(
      help.console.find("  --changes  print only what a restore would create, add, fail on or "
                        "never\n"),
      std::string::npos)
      << help.console;
  EXPECT_NE(help.console.find("  2  something differs, or a restore would fail or leave classes "
                              "uncreated\n"),
            std::string::npos);
  // Matching the end of the text fixes the environment list whole and in order, with nothing after
  // it. A variable added to the help has to be added here too.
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
      "  NDS_LDAP_REPLICAS       LDAP: replicas' URLs, blank-separated; schrest waits\n"
      "                          until each holds what it changed\n"
      "  NDS_LDAP_REPLICA_BIND_DN\n"
      "                          LDAP: the DN schrest binds as on the replicas\n"
      "                          (unset: as it binds to NDS_TREE)\n"
      "  NDS_LDAP_REPLICA_PASSWORD_FILE\n"
      "                          LDAP: that DN's password file, as NDS_BIND_PASSWORD_FILE\n"
      "  NDS_CODEPAGE            LDAP: the workstation's code page (default 437)\n"
      "  NDS_COUNTRY             LDAP: the workstation's country (default 1)\n"))
      << help.console;
  const RunResult version = Schdiff({"--version"}, "");
  // The version macro is a string literal joined to its neighbours when the test is compiled, so
  // this expectation follows a version change without an edit.
  EXPECT_EQ(version.console, "schdiff " KESTROVA_VERSION "\n");
  EXPECT_EQ(version.exitStatus, 0);
}

// An archive whose only effect would be optional attributes for a base
// class is work to do: a script that trusts "0, nothing to do" would never
// restore it. After the restore nothing is left.
TEST_F(SchdiffE2e, OptionalAttributesAloneAreWorkToDo) {
  // <Person> already lists <Description> in the base tree, so <Telephone> is the one addition. The
  // file's attribute section can stay empty because the tree defines <Telephone> itself.
  ws_.Write("optional.dat", DatText("[Attributes]\n"
                                    "[Classes]\n"
                                    "Person,4,0,\nTop\nOrganization\nCN\nCN,Surname\n"
                                    "Description,Telephone\n"
                                    "[EOF]\n"));
  ExpectRun({"optional.dat"},
            "Attributes:\n"
            "Classes:\n"
            "skip     class <Person> (base)\n"
            "add      optional attribute <Telephone> to base class <Person>\n"
            "Summary: 0 to create, 1 optional attributes to add, 1 skipped, 0 never created, 0 "
            "differ\n",
            1);
  // A script sees nothing but the status here, so this 1 is what keeps it from passing over the
  // archive.
  ExpectRun({"--quiet", "optional.dat"}, "", 1);
  ExpectRun({"--changes", "optional.dat"},
            "Attributes:\n"
            "Classes:\n"
            "add      optional attribute <Telephone> to base class <Person>\n"
            "Summary: 0 to create, 1 optional attributes to add, 1 skipped, 0 never created, 0 "
            "differ\n",
            1);

  // The stored bytes are copied as they are; DatText was applied when optional.dat was written and
  // must not be applied a second time.
  ws_.Write("SCHEMA.DAT", ws_.Read("optional.dat"));
  const RunResult restore = ws_.Run("schrest", kTree);
  ExpectCleanExit(restore);
  EXPECT_NE(
      restore.console.find(" Restored optional attribute: <Telephone> to Base class: <Person>\n"),
      std::string::npos)
      << restore.console;
  ws_.TakeTrace();
  // The same command gave 1 before the restore, so the 0 shows that the addition was the only
  // thing left to do.
  ExpectRun({"--quiet", "optional.dat"}, "", 0);
}

}  // namespace
}  // namespace e2e
