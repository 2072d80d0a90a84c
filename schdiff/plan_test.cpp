// The plan against small trees, each case with the whole text schdiff prints.
// Archives and trees are written in the archive format, without served
// sections, and read through the restore program's reader in code page 437; each tree is a tree
// store, and the restore's stages run over it with every change kept in memory.
#include "schdiff/plan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "client/control.h"
#include "client/store.h"
#include "host/files.h"
#include "schdiff/archive_view.h"
#include "schdiff/report.h"
#include "tests/scratch_folder.h"

namespace schdiff {
namespace {

// Reads a definition text into a schema. The "[Attributes]" heading is put in front here, so a
// text starts with its attribute lines, or with "[Classes]" when it has none. A text the reader
// refuses marks the test as failed, but the function still returns its schema, since EXPECT does
// not leave the function.
Schema Parse(const std::string& text) {
  const std::string whole = "[Attributes]\n" + text;
  // Declared after whole, the stream is closed by fclose before the text it was opened on is
  // destroyed.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(host::OpenTextStream(whole), &std::fclose);
  Schema schema;
  std::string error;
  EXPECT_TRUE(ReadArchive(file.get(), /*context=*/0, 437, &schema, &error)) << error;
  return schema;
}

// What one plan comes to: the full text report and the exit status, the pair that a case compares.
struct Outcome {
  std::string text;
  int status;
};

// The schema of a tree text as the tree store holds it: names in UTF-8.
void AddToStore(const Schema& tree, const NameRules& rules, nds::TreeStore* store) {
  // value() throws on a name with a byte that the code page lacks, so a mistyped tree text ends
  // the test instead of storing an altered name.
  const auto utf8 = [&](std::string_view name) { return rules.ToUtf8(name).value(); };
  std::vector<nds::AttrDef> attrs;
  for (const AttrDef& def : tree.attrs) {
    attrs.push_back({utf8(def.name), def.flags, def.syntax, def.lower, def.upper,
                     std::vector<std::uint8_t>(def.id.begin(), def.id.end())});
  }
  std::vector<nds::ClassDef> classes;
  for (const ClassDef& def : tree.classes) {
    // The item lists start empty and are filled below by position: a list must have the same index
    // in the parsed schema and in the store, or, say, mandatory attributes would be stored as
    // optional ones.
    nds::ClassDef held{
        utf8(def.name), def.flags, std::vector<std::uint8_t>(def.id.begin(), def.id.end()), {}};
    for (std::size_t list = 0; list < kItemListCount; ++list) {
      for (const char* name : def.lists[list]) held.items[list].push_back(utf8(name));
    }
    classes.push_back(std::move(held));
  }
  // ASSERT_TRUE needs a function that returns void and leaves this one alone. PlanOf runs on after
  // a failure here, with the test already marked as failed.
  ASSERT_TRUE(store->AddDefinitions(attrs, classes)) << store->error();
}

// The plan of fileText against a tree store holding treeText, through the
// client and the restore's stages as schdiff runs them.
Outcome PlanOf(const std::string& fileText, const std::string& treeText, bool exact = false,
               bool mayWrite = true) {
  // The rules are for code page 437, the page that Parse reads with; with two different pages,
  // names outside ASCII would no longer match between the file and the tree.
  const std::unique_ptr<NameRules> rules = NameRules::ForCodePage(437);
  const Schema file = Parse(fileText);
  // The folder is declared before the store and the session that use the database in it, so it
  // outlives both.
  testing_support::ScratchFolder scratch("plan-test");
  const std::string path = scratch.dir() + "/tree.db";
  std::string error;
  {
    // The store lives in this block alone: it is destroyed, rights and definitions written, before
    // the client opens the same path below.
    const std::unique_ptr<nds::TreeStore> store = nds::TreeStore::Create(path, &error);
    EXPECT_NE(store, nullptr) << error;
    // EXPECT_NE does not stop the run, so a null store has to return here, before it is
    // dereferenced. The empty outcome has no text and status 0.
    if (store == nullptr) return {};
    AddToStore(Parse(treeText), *rules, store.get());
    // The login is the one that default settings name, and 0 leaves it no rights. This comes after
    // the definitions are in, so the reader's tree holds the same schema as the writer's.
    if (!mayWrite) {
      EXPECT_TRUE(store->WriteRights(nds::TreeSettings{}.login, 0));
    }
  }
  // session.Open takes no path, so the variable has to name this tree before the session opens.
  // The final 1 replaces a value that is already set.
  setenv("NDS_TREE", path.c_str(), 1);
  nds::control::Reset();
  // The plan is declared outside the block because the report is made from it after the session
  // has ended.
  Plan plan;
  {
    TreeSession session;
    TreeView tree;
    // Read is not tried when Open fails, so error holds the message of the call that failed. The
    // tree is read before the stages run and so shows it without their changes, which MakePlan
    // needs for its comparison.
    EXPECT_TRUE(session.Open(&error) && session.Read(&tree, &error)) << error;
    // The same text is used twice: file, parsed above, is what the plan and the report index into,
    // while the stages read the archive again from this stream. The heading must therefore be the
    // one that Parse adds, or the two would not describe the same definitions.
    const std::string archiveText = "[Attributes]\n" + fileText;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> archive(host::OpenTextStream(archiveText),
                                                            &std::fclose);
    // The stages come before MakePlan, which explains what they did by looking at the tree as they
    // left it. Both calls use the context of the one session, which has to stay open until the
    // plan is made.
    const StageRecord stages =
        RunStages(session.context(), session.codePage(), archive.get(), "SCHEMA.DAT", file);
    PlanOptions options;
    options.exact = exact;
    EXPECT_TRUE(MakePlan(file, tree, *rules, options, stages, session.context(), &plan, &error))
        << error;
  }
  // The session has ended by now. The variable is cleared so that it does not go on naming a
  // database in this call's scratch folder; a test that plans several times sets a new path each
  // time.
  nds::control::Reset();
  unsetenv("NDS_TREE");
  // The steps hold positions in file, not names, so the report must get the very schema that the
  // plan was made from.
  return {FormatText(plan, file), plan.ExitStatus()};
}

// A tree with a few base definitions.
constexpr char kTree[] =
    "CN,4,3,1,64,0,\n"
    "Surname,4,3,1,64,0,\n"
    "Locker Code,2,3,1,32,0,\n"
    "[Classes]\n"
    "Top,4,0,\n\n\n\n\n\n"
    "Person,4,0,\nTop\n\nCN\nCN\nSurname\n"
    "[EOF]\n";

// One archive and what it must lead to against kTree. A class in file is a header line and five
// list lines, blank where a list is empty: super classes come first, mandatory attributes fourth,
// optional ones fifth. Leaving out a blank line would shift the lists after it.
struct Case {
  const char* name;
  std::string file;
  std::string expected;
  int status;
};

class PlanTest : public ::testing::TestWithParam<Case> {};

// The whole text is compared, so a changed word, space or count in the report fails the case. The
// plans here are made without exact: what kTree has and the file lacks is not mentioned and does
// not affect the status.
TEST_P(PlanTest, PrintsWhatTheRestoreWouldDo) {
  const Case& c = GetParam();
  const Outcome outcome = PlanOf(c.file, kTree);
  EXPECT_EQ(outcome.text, c.expected);
  EXPECT_EQ(outcome.status, c.status);
}

// The pass numbers follow from file order. In ChainInReverseOrder, Z needs Y and Y needs X, so
// pass 1 makes X, pass 2 Y and pass 3 Z; with Room that is 4 to create. In
// ClassTwiceInTheFileIsMadeOnce, the first Twin waits for Later, the second is made in pass 1, and
// pass 2 finds the name taken. In OptionalAttributeTwiceFailsTheSecondAdd, the entry listed first
// fails because the other was added before it: lines stand in file order, not in the order of the
// adds. FieldsThatDiffer shows five differing fields but counts 3 definitions.
const Case kCases[] = {
    {"NothingToDo",
     "CN,4,3,1,64,0,\nlocker code,2,3,1,32,0,\n[Classes]\nTOP,4,0,\n\n\n\n\n\n[EOF]\n",
     "Attributes:\n"
     "skip     attribute <CN> (base)\n"
     "skip     attribute <locker code> (already in the tree)\n"
     "Classes:\n"
     "skip     class <TOP> (base)\n"
     "Summary: 0 to create, 0 optional attributes to add, 3 skipped, 0 never created, 0 differ\n",
     0},
    {"ChainInReverseOrder",
     "Room,2,3,1,8,0,\n[Classes]\n"
     "Z,2,0,\nY\n\n\nRoom\n\n"
     "Y,2,0,\nX\n\n\n\n\n"
     "X,2,0,\nTop\nTop\n\n\nRoom\n"
     "[EOF]\n",
     "Attributes:\n"
     "create   attribute <Room>\n"
     "Classes:\n"
     "create   class <Z> (pass 3; waits for <Y>)\n"
     "create   class <Y> (pass 2; waits for <X>)\n"
     "create   class <X> (pass 1)\n"
     "Summary: 4 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ\n",
     1},
    {"DiamondWaitsForBothSides",
     "[Classes]\n"
     "D,2,0,\nB,C\n\n\n\n\n"
     "B,2,0,\nA\n\n\n\n\n"
     "C,2,0,\nA\n\n\n\n\n"
     "A,2,0,\nTop\n\n\n\n\n"
     "[EOF]\n",
     "Attributes:\n"
     "Classes:\n"
     "create   class <D> (pass 3; waits for <B>, <C>)\n"
     "create   class <B> (pass 2; waits for <A>)\n"
     "create   class <C> (pass 2; waits for <A>)\n"
     "create   class <A> (pass 1)\n"
     "Summary: 4 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ\n",
     1},
    {"CycleAndMissingPrerequisite",
     "[Classes]\n"
     "P,2,0,\nQ\n\n\n\n\n"
     "Q,2,0,\nTop\nP\n\n\n\n"
     "R,2,0,\nNowhere\n\n\n\n\n"
     "S,2,0,\nR\n\n\n\n\n"
     "[EOF]\n",
     "Attributes:\n"
     "Classes:\n"
     "never    class <P>: it waits in a cycle with <Q>\n"
     "never    class <Q>: it waits in a cycle with <P>\n"
     "never    class <R>: super class <Nowhere> is not in the tree\n"
     "never    class <S>: it waits for <R>, never created\n"
     "Summary: 0 to create, 0 optional attributes to add, 0 skipped, 4 never created, 0 differ\n",
     2},
    {"FieldsThatDiffer",
     "CN,4,3,1,32,0,\nLocker Code,34,9,1,32,2,0a0b\n[Classes]\n"
     "person,4,0,\ntop\n\ncn\nCN,Surname\nSurname\n"
     "[EOF]\n",
     "Attributes:\n"
     "skip     attribute <CN> (base)\n"
     "         differs in bounds: file 1..32, tree 1..64\n"
     "skip     attribute <Locker Code> (already in the tree)\n"
     "         differs in flags: file 34, tree 2; only the file has 0x20\n"
     "         differs in syntax: file 9, tree 3\n"
     "         differs in identifier: file 0a0b, tree none\n"
     "Classes:\n"
     "skip     class <person> (base)\n"
     "         differs in mandatory attributes: file CN,Surname, tree CN\n"
     "Summary: 0 to create, 0 optional attributes to add, 3 skipped, 0 never created, 3 differ\n",
     2},
    {"TypoInAnAttributeListStopsTheRestore",
     "Shelf,2,3,1,8,0,\nOdd,2,99,0,0,0,\n[Classes]\n"
     "Locker,2,0,\nTop\n\nShelf\n\nLoker Code\n"
     "[EOF]\n",
     "Attributes:\n"
     "create   attribute <Shelf>\n"
     "fail     attribute <Odd>: syntax 99 is not one the tree knows (0 to 27) "
     "(NWDSDefineAttr() = <-610>)\n"
     "Classes:\n"
     "later    class <Locker> (not reached: the restore stops before it)\n"
     "         problem: attribute <Loker Code> is not in the tree\n"
     "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
     "the restore would fail\n",
     2},
    {"ProblemsOfBaseClassesNotReached",
     "Odd,2,99,0,0,0,\nRoom,2,3,1,8,0,\n[Classes]\n"
     "Person,4,0,\nTop\n\nCN\nCN\nsurname,Room,Typo\n"
     "Printer,4,0,\nTop\n\n\n\nCN\n"
     "[EOF]\n",
     "Attributes:\n"
     "fail     attribute <Odd>: syntax 99 is not one the tree knows (0 to 27) "
     "(NWDSDefineAttr() = <-610>)\n"
     "later    attribute <Room> (not reached: the restore stops before it)\n"
     "Classes:\n"
     "later    class <Person> (not reached: the restore stops before it)\n"
     "         problem: attribute <Typo> is not in the tree\n"
     "later    class <Printer> (not reached: the restore stops before it)\n"
     "         the tree lacks this base class\n"
     "         problem: the tree has no class <Printer>\n"
     "Summary: 0 to create, 0 optional attributes to add, 0 skipped, 0 never created, 1 differ; "
     "the restore would fail\n",
     2},
    {"OptionalAttributesOfBaseClasses",
     "Room,2,3,1,8,0,\nDesk,2,3,1,8,0,\n[Classes]\n"
     "Person,4,0,\nTop\n\nCN\nCN\nsurname,Room,Desk\n"
     "[EOF]\n",
     "Attributes:\n"
     "create   attribute <Room>\n"
     "create   attribute <Desk>\n"
     "Classes:\n"
     "skip     class <Person> (base)\n"
     "add      optional attribute <Room> to base class <Person>\n"
     "add      optional attribute <Desk> to base class <Person>\n"
     "Summary: 2 to create, 2 optional attributes to add, 1 skipped, 0 never created, 0 differ\n",
     1},
    {"ClassTwiceInTheFileIsMadeOnce",
     "[Classes]\n"
     "Twin,2,0,\nLater\n\n\n\n\n"
     "twin,2,0,\nTop\n\n\n\n\n"
     "Later,2,0,\nTop\n\n\n\n\n"
     "[EOF]\n",
     "Attributes:\n"
     "Classes:\n"
     "skip     class <Twin> (pass 2; another line of the file makes it)\n"
     "         differs in super classes: file Later, tree Top\n"
     "create   class <twin> (pass 1)\n"
     "create   class <Later> (pass 1)\n"
     "Summary: 2 to create, 0 optional attributes to add, 1 skipped, 0 never created, 1 differ\n",
     2},
    {"OptionalAttributeTwiceFailsTheSecondAdd",
     "Room,2,3,1,8,0,\n[Classes]\n"
     "Person,4,0,\nTop\n\nCN\nCN\nRoom,room\n"
     "[EOF]\n",
     "Attributes:\n"
     "create   attribute <Room>\n"
     "Classes:\n"
     "skip     class <Person> (base)\n"
     "fail     optional attribute <Room> to base class <Person>: the class lists it already as "
     "<Room> (NWDSModifyClassDef() = <-614>)\n"
     "add      optional attribute <room> to base class <Person>\n"
     "Summary: 1 to create, 1 optional attributes to add, 1 skipped, 0 never created, 0 differ; "
     "the restore would fail\n",
     2},
    {"BaseClassTheTreeLacks",
     "[Classes]\n"
     "Printer,4,0,\nTop\n\n\n\nCN\n"
     "[EOF]\n",
     "Attributes:\n"
     "Classes:\n"
     "skip     class <Printer> (base)\n"
     "fail     optional attributes of base class <Printer>: the tree has no class <Printer> "
     "(NWDSReadClassDef() = <-604>)\n"
     "         the tree lacks this base class\n"
     "Summary: 0 to create, 0 optional attributes to add, 1 skipped, 0 never created, 1 differ; "
     "the restore would fail\n",
     2},
};

// The case's name becomes the end of the test's name. GoogleTest accepts letters, digits and
// underscores there and refuses duplicates, so a new case needs a name of its own without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, PlanTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Optional attributes match the tree's names in any letter case, also outside
// A to Z (code page 437: 0x8E is Ä, 0x84 is ä); only Desk is missing.
TEST(PlanLetterCase, OptionalAttributesMatchInEveryLetterCase) {
  // The file spells two names as \x8Erger and ZONE where the tree's Person lists \x84rger and
  // Zone. Folding A to Z alone would match the second but not the first, which would then show up
  // as a further line.
  const Outcome outcome = PlanOf(
      "Desk,2,3,1,8,0,\n[Classes]\nPerson,4,0,\nTop\n\nCN\nCN\nSurname,\x8E"
      "rger,ZONE,Desk\n[EOF]\n",
      "CN,4,3,1,64,0,\nSurname,4,3,1,64,0,\n\x84rger,2,3,1,8,0,\nZone,2,3,1,8,0,\n[Classes]\n"
      "Top,4,0,\n\n\n\n\n\nPerson,4,0,\nTop\n\nCN\nCN\nSurname,\x84rger,Zone\n[EOF]\n");
  EXPECT_EQ(outcome.text,
            "Attributes:\n"
            "create   attribute <Desk>\n"
            "Classes:\n"
            "skip     class <Person> (base)\n"
            "add      optional attribute <Desk> to base class <Person>\n"
            "Summary: 1 to create, 1 optional attributes to add, 1 skipped, 0 never created, 0 "
            "differ\n");
  // Desk is missing from the tree's list, yet it counts as an addition and not as a difference.
  // That keeps the status at 1; a difference would make it 2.
  EXPECT_EQ(outcome.status, 1);
}

TEST(PlanExact, ListsWhatOnlyTheTreeHas) {
  // The file matches the tree in all it holds, and without exact that would give status 0. With
  // exact, the three definitions it lacks, two attributes and a class, are counted as differing,
  // which gives "3 differ" and status 2.
  const Outcome outcome =
      PlanOf("CN,4,3,1,64,0,\n[Classes]\nTop,4,0,\n\n\n\n\n\n[EOF]\n", kTree, /*exact=*/true);
  EXPECT_EQ(outcome.text,
            "Attributes:\n"
            "skip     attribute <CN> (base)\n"
            "Classes:\n"
            "skip     class <Top> (base)\n"
            "Only in the tree:\n"
            "extra    attribute <Surname>\n"
            "extra    attribute <Locker Code>\n"
            "extra    class <Person>\n"
            "Summary: 0 to create, 0 optional attributes to add, 2 skipped, 0 never created, 3 "
            "differ\n");
  EXPECT_EQ(outcome.status, 2);
}

// Without the Write right the restore stops before its first change; below
// the rights line the plan is the writer's, line for line, and its summary
// says that a restore would fail. With exact the rights line is a note, and
// fails only a restore that would change something.
TEST(PlanRights, AReaderGetsTheWritersPlanBelowTheRightsLine) {
  const std::string fail =
      "fail     <CN=Admin.O=Kestrova> lacks the Write right to [Root]: the restore stops before "
      "any change; planned below as if it held\n";
  const std::string note =
      "note     <CN=Admin.O=Kestrova> may not change the schema; a restore would stop before "
      "its first change\n";
  const std::string failed = "; the restore would fail\n";
  // status is for the reader; the writer's may be lower, as in the first case, where the writer
  // could create Room and gets 1. The two cases with nothing to do show the effect of exact:
  // without it the missing right alone gives 2, with it the status stays 0.
  const struct {
    const char* what;
    std::string file;
    bool exact;
    int status;  // the reader's
  } cases[] = {
      {"a create", "Room,2,3,1,8,0,\n[Classes]\n[EOF]\n", false, 2},
      {"nothing to do", "CN,4,3,1,64,0,\n[Classes]\nTop,4,0,\n\n\n\n\n\n[EOF]\n", false, 2},
      {"a refused step", "Room,2,3,1,8,0,\nShelf,2,99,1,8,0,\nDesk,2,3,1,8,0,\n[Classes]\n[EOF]\n",
       false, 2},
      {"a class never created and an addition",
       "Room,2,3,1,8,0,\n[Classes]\nShed,2,0,\nBarn\n\nCN\nCN\n\n"
       "Person,4,0,\nTop\n\nCN\nCN\nRoom\n[EOF]\n",
       false, 2},
      {"exact, nothing to do",
       "CN,4,3,1,64,0,\nSurname,4,3,1,64,0,\nLocker Code,2,3,1,32,0,\n"
       "[Classes]\nTop,4,0,\n\n\n\n\n\nPerson,4,0,\nTop\n\nCN\nCN\nSurname\n[EOF]\n",
       true, 0},
      {"exact, a create", "Room,2,3,1,8,0,\n[Classes]\n[EOF]\n", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both plans start from a store made anew from kTree, so the Write right is the one thing in
    // which they differ.
    const Outcome writer = PlanOf(c.file, kTree, c.exact);
    const Outcome reader = PlanOf(c.file, kTree, c.exact, /*mayWrite=*/false);
    // The expected text is built from the writer's actual report, so this loop checks how the two
    // relate; the wording of the writer's part is pinned by the other tests.
    std::string expected = (c.exact ? note : fail) + writer.text;
    // A report that already says the restore would fail, as with the refused step, must not get
    // the ending twice. With status 0 the summary has to stay exactly the writer's.
    if (c.status == 2 && !expected.ends_with(failed)) {
      // Replaces the final newline, since the ending brings its own: "0 differ\n" becomes "0
      // differ; the restore would fail\n".
      expected.replace(expected.size() - 1, 1, failed);
    }
    EXPECT_EQ(reader.text, expected);
    EXPECT_EQ(reader.status, c.status);
  }
  // The first case whole: what the reader reads.
  EXPECT_EQ(PlanOf(cases[0].file, kTree, false, false).text,
            fail +
                "Attributes:\n"
                "create   attribute <Room>\n"
                "Classes:\n"
                "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 0 never created, "
                "0 differ; the restore would fail\n");
}

}  // namespace
}  // namespace schdiff
