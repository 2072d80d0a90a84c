// Runs of the built ndstree: what each command leaves in the store, as
// `show` prints it, and the one-line reasons of refusals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/control.h"
#include "client/store.h"
#include "common/nwclient.h"
#include "tests/scratch_folder.h"

// POSIX leaves this declaration to the program. The tool is started with the test's own
// environment through it.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The result of one run. exitStatus stays -1 when the program could not be started or did not exit
// normally, for example when a signal ended it, so a crash cannot pass for one of the statuses 0,
// 1 or 2.
struct ToolRun {
  int exitStatus = -1;
  std::string out;
  std::string err;
};

// Reads bytes unchanged. A file that cannot be opened gives an empty string and no error, so a
// test that builds its expectation from a file should make sure the text is not empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The schema files may end lines in CR LF, while show prints LF. Dropping each CR makes the two
// comparable.
std::string Lf(const std::string& crlf) {
  std::string out;
  for (char c : crlf) {
    if (c != '\r') out += c;
  }
  return out;
}

// The schema part of `show`, from its "[Attributes]" line on.
std::string ShownSchema(const std::string& show) {
  const std::size_t at = show.find("[Attributes]\n");
  // When there is no schema the whole output is returned inside a marker, so the failed comparison
  // shows what the tool printed instead of an exception from substr.
  return at == std::string::npos ? "<no schema in: " + show + ">" : show.substr(at);
}

// What show prints for a store just made, before any set or grant. The number 4294967295 is 2^32 -
// 1, the full 32-bit mask of rights.
constexpr char kDefaultSettings[] =
    "server: KESTROVA-FS1\n"
    "tree: KESTROVA_TREE\n"
    "directory-server: yes\n"
    "country: 1\n"
    "codepage: 437\n"
    "login: CN=Admin.O=Kestrova\n"
    "rights: 4294967295 CN=Admin.O=Kestrova\n";

// Written exactly as show --archive prints it, so it serves both as input and as expected output.
// In "Locker Code,35,3,1,32,3,2a0304" the fields are flags 35, syntax 3, bounds 1 to 32, an
// identifier of 3 bytes and its hex. A class line is followed by five lists: super classes,
// containment, naming, mandatory and optional attributes. Top has five empty ones, Locker has one
// name in each.
constexpr char kSmallSchema[] =
    "[Attributes]\n"
    "CN,4,3,1,64,0,\n"
    "Locker Code,35,3,1,32,3,2a0304\n"
    "[Classes]\n"
    "Top,4,0,\n"
    "\n\n\n\n\n"
    "Locker,2,1,0a\n"
    "Top\n"
    "Top\n"
    "CN\n"
    "CN\n"
    "Locker Code\n"
    "[EOF]\n";

class NdstreeTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test writes to paths built
  // from an empty folder name.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(Path(name), std::ios::binary) << text;
  }

  // Starts the built program and waits for it. Output goes to files and not to pipes, so a long
  // listing cannot block the child while the test sits in waitpid. The files are truncated at each
  // run, and their text is copied into the result before the next run can replace it.
  ToolRun Ndstree(const std::vector<std::string>& args) const {
    const std::string program = std::string(KESTROVA_BIN_DIR) + "/ndstree";
    // posix_spawn wants an array of char* closed by a null pointer. The array only borrows the
    // strings: program and args both live until the call is over, and the casts merely satisfy the
    // signature.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const std::string out = Path(".out");
    const std::string err = Path(".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ToolRun run;
    // posix_spawn returns 0 on success and an error number otherwise, not -1 with errno. On
    // failure there is no child to wait for, and run keeps its -1.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
  }

  // Runs a command that must succeed without output.
  void Quietly(const std::vector<std::string>& args) const {
    // Both streams must be empty, so a command that succeeds but prints a stray warning fails
    // here. The expectations are not fatal: the test goes on, and later comparisons show what came
    // of it.
    const ToolRun run = Ndstree(args);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }

  // Uses the archive form because it holds settings, rights, faults and schema in one text, which
  // makes it a snapshot for comparing a store before and after a command.
  std::string Show(const std::string& store) const {
    const ToolRun run = Ndstree({"show", store, "--archive"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out;
  }

  // A store loaded from kSmallSchema.
  std::string MakeSmallStore() {
    Write("small.sch", kSmallSchema);
    Quietly({"create", Path("t.db"), "--from", Path("small.sch")});
    return Path("t.db");
  }

  // scratch_ has to be declared before dir_. Members are initialised in order of declaration, and
  // dir_ is bound from scratch_.
  testing_support::ScratchFolder scratch_{"ndstree-test"};
  const std::string& dir_ = scratch_.dir();
};

TEST_F(NdstreeTest, CreateLoadsFilesInOrderAndShowPrintsEverything) {
  const std::string store = MakeSmallStore();
  // A full round trip: the archive text goes through the parser, the store and the formatter, and
  // has to come back byte for byte behind the default settings.
  EXPECT_EQ(Show(store), std::string(kDefaultSettings) + kSmallSchema);
}

TEST_F(NdstreeTest, CreateWithoutFilesLoadsTheBaseSchema) {
  Quietly({"create", Path("t.db")});
  const std::string base = Lf(ReadFile(std::string(KESTROVA_SOURCE_DIR) + "/trees/base.sch"));
  // ReadFile gives an empty string for a missing file, so this stops the test with a clear reason
  // before the comparison.
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(ShownSchema(Show(Path("t.db"))), base);
}

TEST_F(NdstreeTest, CreateFromTwoFilesHoldsTheirDefinitionsConcatenated) {
  const std::string trees = std::string(KESTROVA_SOURCE_DIR) + "/trees/";
  Quietly({"create", Path("t.db"), "--from", trees + "base.sch", "--from",
           trees + "sample-extensions.sch"});
  const std::string base = Lf(ReadFile(trees + "base.sch"));
  const std::string extensions = Lf(ReadFile(trees + "sample-extensions.sch"));
  // Cuts out the text between two headings, without the headings themselves. From base.sch,
  // "[Attributes]\n" to "[Classes]\n" gives just the attribute lines. Both headings must be
  // present, as a failed find is not looked at.
  const auto section = [](const std::string& text, const char* from, const char* to) {
    const std::size_t start = text.find(from) + std::string(from).size();
    return text.substr(start, text.find(to) - start);
  };
  // All attributes come before all classes, and within each part the files keep their order on the
  // command line. The text therefore is not simply one file after the other: the headings and
  // "[EOF]" appear once.
  const std::string expected = "[Attributes]\n" + section(base, "[Attributes]\n", "[Classes]\n") +
                               section(extensions, "[Attributes]\n", "[Classes]\n") +
                               "[Classes]\n" + section(base, "[Classes]\n", "[EOF]\n") +
                               section(extensions, "[Classes]\n", "[EOF]\n") + "[EOF]\n";
  EXPECT_EQ(ShownSchema(Show(Path("t.db"))), expected);
}

// Every call the client can fail is plannable through ndstree, spelt as the
// client spells it; calls that return nothing, and other spellings, are not.
TEST_F(NdstreeTest, FaultTakesExactlyTheCallsTheClientCanFail) {
  const std::string store = MakeSmallStore();
  std::string planned;
  // The loop takes the client's own list, so a call added there is covered without a change here.
  // The expected lines grow in the same order, which also checks that show lists faults in the
  // order they were planned.
  for (std::string_view call : nds::control::kFaultableCalls) {
    Quietly({"fault", store, std::string(call), "1", "-601"});
    planned += "fault: " + std::string(call) + " 1 -601 (fired 0)\n";
  }
  EXPECT_EQ(Show(store), std::string(kDefaultSettings) + planned + kSmallSchema);

  // Near misses as well as wrong calls: lower case, a trailing blank, a bare prefix and an empty
  // name. Each must be refused as wrong usage, with the name quoted as it was given.
  for (const char* call :
       {"NWQueryLocale", "NWFreeUnicodeTables", "nwdsdefineattr", "NWDSDefineAttr ", "NWDS", ""}) {
    SCOPED_TRACE(call);
    const ToolRun run = Ndstree({"fault", store, call, "1", "-601"});
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.err, "ndstree fault: \"" + std::string(call) +
                           "\" is not a client call that returns a value (see 'ndstree fault "
                           "--help')\n");
  }
}

TEST_F(NdstreeTest, SettingsRightsAndFaultsShowAsSet) {
  const std::string store = MakeSmallStore();
  Quietly({"set", store, "server", "FS-NORTH-01"});
  // Exactly the longest tree name allowed; RefusalsSayWhyAndChangeNothing tries 33 characters.
  Quietly({"set", store, "tree", std::string(32, 'T')});
  Quietly({"set", store, "directory-server", "no"});
  Quietly({"set", store, "country", "49"});
  Quietly({"set", store, "codepage", "850"});
  Quietly({"set", store, "login", "public"});
  Quietly({"grant", store, "[Public]", "4"});
  // A second grant to the same identity replaces its rights, so one line with 0 is expected and
  // the line with 4294967295 is gone. The administrator's line is expected first, though [Public]
  // was granted before this.
  Quietly({"grant", store, "CN=Admin.O=Kestrova", "0"});
  Quietly({"fault", store, "NWDSDefineClass", "2", "-601"});
  Quietly({"fault", store, "NWIsDSServer", "1+", "0"});
  EXPECT_EQ(Show(store),
            "server: FS-NORTH-01\n"
            "tree: " +
                std::string(32, 'T') +
                "\n"
                "directory-server: no\n"
                "country: 49\n"
                "codepage: 850\n"
                "login: public\n"
                "rights: 0 CN=Admin.O=Kestrova\n"
                "rights: 4 [Public]\n"
                "fault: NWDSDefineClass 2 -601 (fired 0)\n"
                "fault: NWIsDSServer 1+ 0 (fired 0)\n" +
                std::string(kSmallSchema));

  // Clearing takes away both rules at once. The new login also shows that "public" was not final:
  // a later set puts an identity back.
  Quietly({"fault", store, "--clear"});
  Quietly({"set", store, "login", "CN=Clerk.O=Kestrova"});
  const std::string show = Show(store);
  EXPECT_EQ(show.find("fault:"), std::string::npos) << show;
  EXPECT_NE(show.find("\nlogin: CN=Clerk.O=Kestrova\n"), std::string::npos) << show;
}

TEST_F(NdstreeTest, AddOptionalAppendsToTheClass) {
  const std::string store = MakeSmallStore();
  // Names are given in lower case on purpose. The listing must show "Locker Code", the schema's
  // spelling, and with CN added next the list reads "Locker Code,CN": appended in order of the
  // calls, not sorted.
  Quietly({"add-optional", store, "top", "locker code"});
  Quietly({"add-optional", store, "Top", "CN"});
  const std::string expected =
      "[Attributes]\n"
      "CN,4,3,1,64,0,\n"
      "Locker Code,35,3,1,32,3,2a0304\n"
      "[Classes]\n"
      "Top,4,0,\n"
      "\n\n\n\n"
      "Locker Code,CN\n"
      "Locker,2,1,0a\n"
      "Top\n"
      "Top\n"
      "CN\n"
      "CN\n"
      "Locker Code\n"
      "[EOF]\n";
  EXPECT_EQ(ShownSchema(Show(store)), expected);
}

// add-optional makes the client's checks: the first class that matches in
// any letter case, an attribute of the naming or mandatory lists allowed, and
// no class grown past what an archive line holds: 1,048,576 characters, the
// names with a comma between two. Shelf's optional list starts with 31,773
// names of 32 characters, one name repeated (1,048,508 characters), so that
// CN and one more name still fit (1,048,544) and a second does not.
TEST_F(NdstreeTest, AddOptionalChecksAsTheClient) {
  constexpr std::size_t kFits = 31'773;
  // Each filler takes 33 characters with its comma, less one as the last has none: 31,773 * 33 - 1
  // = 1,048,508. ",CN" adds 3 and a long name with its comma 33, giving 1,048,544.
  static_assert(kFits * 33 - 1 + 3 + 33 <= archive_format::kMaxLineLength);
  // One more long name would make 1,048,577, a single character over the limit of 1,048,576.
  // Should the limit change, these assertions stop the build before the test loses its point.
  static_assert(kFits * 33 - 1 + 3 + 33 + 33 > archive_format::kMaxLineLength);
  // Makes names of exactly 32 characters. The phrase has 27, the number adds 3 because counting
  // starts at 100, and two x fill the rest: 0 gives "Long Attribute Name Number 100xx".
  const auto longName = [](int i) {
    std::string name = "Long Attribute Name Number " + std::to_string(100 + i);
    name.resize(32, 'x');
    return name;
  };
  std::string fillers = longName(0);
  // Starts at 1 because the first name is already there, which leaves one comma fewer than names.
  for (std::size_t i = 1; i < kFits; ++i) fillers += "," + longName(0);
  // One name many times over is no archive text, so the store is made
  // through the store's own interface.
  std::vector<nds::AttrDef> attrs = {{"CN", 4, 3, 1, 64, {}}};
  // Three attributes are needed: number 0 fills the list, number 1 is the last that fits, and
  // number 2 is the one refused.
  for (int i = 0; i < 3; ++i) attrs.push_back({longName(i), 0, 3, 1, 32, {}});
  const std::vector<nds::ClassDef> classes = {
      {"Shelf", 0, {}, {{{}, {}, {"CN"}, {"CN"}, std::vector<std::string>(kFits, longName(0))}}},
      {"SHELF", 0, {}, {}}};
  {
    // The inner block ends the life of this store object before the tool opens the same file in
    // its own process.
    std::string error;
    const std::unique_ptr<nds::TreeStore> made = nds::TreeStore::Create(Path("two.db"), &error);
    ASSERT_NE(made, nullptr) << error;
    ASSERT_TRUE(made->AddDefinitions(attrs, classes)) << made->error();
  }
  const std::string t = Path("two.db");

  Quietly({"add-optional", t, "shelf", "cn"});  // in the naming and mandatory lists
  // "SHELF" names the first class, Shelf, as in the client.
  Quietly({"add-optional", t, "SHELF", longName(1)});
  const std::string before = Show(t);
  // Shelf must have gained both names in the order they were added. SHELF follows with its lists
  // still empty, which shows that the second command, though spelt like it, changed the first
  // class.
  const std::string shelf = "\nShelf,0,0,\n\n\nCN\nCN\n" + fillers + ",CN," + longName(1) +
                            "\nSHELF,0,0,\n\n\n\n\n\n[EOF]\n";
  EXPECT_TRUE(ShownSchema(before).ends_with(shelf));

  const ToolRun run = Ndstree({"add-optional", t, "Shelf", longName(2)});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "ndstree: " + t + ": class <Shelf> with attribute <" + longName(2) +
                         "> would be too large to be read back, so the tree could not be "
                         "archived\n");
  // The refused name must have left no trace in the store.
  EXPECT_EQ(Show(t), before);
}

TEST_F(NdstreeTest, RefusalsSayWhyAndChangeNothing) {
  const std::string store = MakeSmallStore();
  // Gives Top an optional attribute, so that the case "top", "cn" below meets one that is already
  // there. The refusal must then quote both names in the schema's spelling.
  Quietly({"add-optional", store, "Top", "CN"});
  // The line "B,4" is the third of the file and lacks fields, which is where the ":3:" in the
  // expected message comes from. The line before it is complete, so the parser has to get past a
  // good line first.
  Write("bad.sch", "[Attributes]\nA,4,3,1,8,0,\nB,4\n[Classes]\n[EOF]\n");
  Write("notes.txt", "not a store\n");
  const std::string t = store;
  // Each case gives the arguments, the status and the complete standard error text. Status 2
  // stands for arguments refused by their form, status 1 for well-formed requests that the file,
  // the store or the host does not allow.
  const struct {
    std::vector<std::string> args;
    int exitStatus;
    std::string err;
  } cases[] = {
      {{}, 2, "ndstree: needs a command (see 'ndstree --help')\n"},
      {{"frobnicate"}, 2, "ndstree: unknown command \"frobnicate\" (see 'ndstree --help')\n"},
      {{"create", t}, 1, "ndstree: " + t + ": already exists; a tree store is never overwritten\n"},
      {{"create", Path("n.db"), "--from", Path("bad.sch")},
       1,
       "ndstree: " + Path("bad.sch") + ":3: attribute line has too few fields\n"},
      {{"create", Path("n.db"), "--from"},
       2,
       "ndstree create: --from needs a file (see 'ndstree create --help')\n"},
      {{"show", Path("notes.txt")},
       1,
       "ndstree: " + Path("notes.txt") + ": not a tree store (not an SQLite database)\n"},
      {{"show", Path("none.db")}, 1, "ndstree: " + Path("none.db") + ": no such tree store\n"},
      {{"set", t, "tree", std::string(33, 'T')},
       2,
       "ndstree set: a tree name has at most 32 characters; \"" + std::string(33, 'T') +
           "\" has 33 (see 'ndstree set --help')\n"},
      {{"set", t, "server", std::string(48, 'S')},
       2,
       "ndstree set: a server name has at most 47 characters; \"" + std::string(48, 'S') +
           "\" has 48 (see 'ndstree set --help')\n"},
      {{"set", t, "codepage", "9"}, 1, "ndstree: code page 9 is not known on this host\n"},
      {{"set", t, "codepage", "cp850"},
       2,
       "ndstree set: codepage is a number from 0 to 65535, not \"cp850\" (see 'ndstree set "
       "--help')\n"},
      {{"set", t, "directory-server", "maybe"},
       2,
       "ndstree set: directory-server is yes or no (see 'ndstree set --help')\n"},
      {{"set", t, "colour", "blue"},
       2,
       "ndstree set: unknown key \"colour\" (keys: server, tree, directory-server, country, "
       "codepage, login) (see 'ndstree set --help')\n"},
      {{"grant", t, "[Public]", "-4"},
       2,
       "ndstree grant: rights are a number from 0 to 4294967295, not \"-4\" (see 'ndstree grant "
       "--help')\n"},
      {{"fault", t, "NWDSDefinAttr", "1", "-601"},
       2,
       "ndstree fault: \"NWDSDefinAttr\" is not a client call that returns a value (see "
       "'ndstree fault --help')\n"},
      {{"fault", t, "NWDSDefineAttr", "0", "-601"},
       2,
       "ndstree fault: N is a call number from 1, not \"0\" (see 'ndstree fault --help')\n"},
      {{"fault", t, "NWDSDefineAttr", "1", "x"},
       2,
       "ndstree fault: STATUS is a signed 32-bit number, not \"x\" (see 'ndstree fault "
       "--help')\n"},
      {{"add-optional", t, "Shelf", "CN"}, 1, "ndstree: " + t + ": no class <Shelf>\n"},
      {{"add-optional", t, "Top", "Colour"}, 1, "ndstree: " + t + ": no attribute <Colour>\n"},
      {{"add-optional", t, "top", "cn"},
       1,
       "ndstree: " + t + ": class <Top> already has attribute <CN>\n"},
      {{"add-optional", t, "Locker", "Locker Code"},
       1,
       "ndstree: " + t + ": class <Locker> already has attribute <Locker Code>\n"},
  };
  // One snapshot before the whole series and one after it: a refusal that changed the store would
  // show at the end, though not which case did it. The trace in the loop names the command whose
  // message or status is wrong.
  const std::string before = Show(store);
  for (const auto& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE(command);
    const ToolRun run = Ndstree(c.args);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(Show(store), before);
  // Two cases try to create n.db, one from a bad file and one without a file name. Neither may
  // leave a store behind.
  EXPECT_FALSE(fs::exists(Path("n.db")));
}

TEST_F(NdstreeTest, ShowLabelsEveryFieldAndSelectsByName) {
  const std::string store = MakeSmallStore();
  // Covers the labelled form, where empty lists and empty identifiers are spelt "none" and the two
  // bounds share one line.
  EXPECT_EQ(Ndstree({"show", store}).out, std::string(kDefaultSettings) +
                                              "attribute: CN\n"
                                              "  flags: 4 (base)\n"
                                              "  syntax: 3\n"
                                              "  bounds: 1..64\n"
                                              "  identifier: none\n"
                                              "attribute: Locker Code\n"
                                              "  flags: 35 (extension)\n"
                                              "  syntax: 3\n"
                                              "  bounds: 1..32\n"
                                              "  identifier: 2a0304\n"
                                              "class: Top\n"
                                              "  flags: 4 (base)\n"
                                              "  identifier: none\n"
                                              "  super classes: none\n"
                                              "  containment classes: none\n"
                                              "  naming attributes: none\n"
                                              "  mandatory attributes: none\n"
                                              "  optional attributes: none\n"
                                              "class: Locker\n"
                                              "  flags: 2 (extension)\n"
                                              "  identifier: 0a\n"
                                              "  super classes: Top\n"
                                              "  containment classes: Top\n"
                                              "  naming attributes: CN\n"
                                              "  mandatory attributes: CN\n"
                                              "  optional attributes: Locker Code\n");
  // The option stands after the names, and the names are in another letter case and in the
  // opposite order. The output still has attributes before classes, in the schema's spelling, and
  // no settings lines.
  const ToolRun named = Ndstree({"show", store, "locker", "LOCKER CODE", "--archive"});
  EXPECT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_EQ(named.out,
            "[Attributes]\nLocker Code,35,3,1,32,3,2a0304\n[Classes]\n"
            "Locker,2,1,0a\nTop\nTop\nCN\nCN\nLocker Code\n[EOF]\n");
  // One name exists and one does not. The known one must not be printed either, as the command
  // refuses the request as a whole.
  const ToolRun unknown = Ndstree({"show", store, "Locker", "Shelf"});
  EXPECT_EQ(unknown.exitStatus, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "ndstree: " + store + ": no definition <Shelf>\n");
  const ToolRun both = Ndstree({"show", store, "--lines", "--archive"});
  EXPECT_EQ(both.exitStatus, 2);
  EXPECT_EQ(both.err,
            "ndstree show: --archive and --lines exclude each other (see 'ndstree show --help')\n");
}

// Two trees holding the same definitions in other orders, lists included,
// give the same lines; a field that differs gives one differing line.
TEST_F(NdstreeTest, ShowLinesIsTheSameForTheSameDefinitionsInAnyOrder) {
  // The two files differ in three ways: the order of the attributes, the order within Top's
  // optional list, and the upper bound of b, 8 here and 9 in the other. Only the last may show in
  // the output.
  Write("a.sch",
        "[Attributes]\nb,2,3,1,8,0,\nA,2,3,1,8,0,\n[Classes]\n"
        "Top,4,0,\n\n\n\n\nb,A\n[EOF]\n");
  Write("b.sch",
        "[Attributes]\nA,2,3,1,8,0,\nb,2,3,1,9,0,\n[Classes]\n"
        "Top,4,0,\n\n\n\n\nA,b\n[EOF]\n");
  Quietly({"create", Path("a.db"), "--from", Path("a.sch")});
  Quietly({"create", Path("b.db"), "--from", Path("b.sch")});
  EXPECT_EQ(Ndstree({"show", Path("a.db"), "--lines"}).out,
            "attribute A | flags 2 | syntax 3 | bounds 1..8 | identifier none\n"
            "attribute b | flags 2 | syntax 3 | bounds 1..8 | identifier none\n"
            "class Top | flags 4 | identifier none | super none | containment none | naming none "
            "| mandatory none | optional A,b\n");
  // Compared with the listing above, just the line of attribute b changes, from "1..8" to "1..9".
  // The list "b,A" of the first file and "A,b" of this one both come out as "A,b".
  EXPECT_EQ(Ndstree({"show", Path("b.db"), "--lines"}).out,
            "attribute A | flags 2 | syntax 3 | bounds 1..8 | identifier none\n"
            "attribute b | flags 2 | syntax 3 | bounds 1..9 | identifier none\n"
            "class Top | flags 4 | identifier none | super none | containment none | naming none "
            "| mandatory none | optional A,b\n");
}

TEST_F(NdstreeTest, FromRefusesWhatIsNotARegularFile) {
  // Nobody writes to this FIFO, so a tool that simply opened it for reading would block, and the
  // test with it. /dev/zero is the other trap, a source that never reaches its end. The kind of
  // file has to be found out before its content is read.
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  const struct {
    std::string from;
    std::string err;
  } cases[] = {
      {Path("pipe"), "ndstree: " + Path("pipe") + ": not a regular file (a FIFO)\n"},
      {Path("folder"), "ndstree: " + Path("folder") + ": not a regular file (a folder)\n"},
      {"/dev/zero", "ndstree: /dev/zero: not a regular file (a character device)\n"},
      {Path("none.sch"),
       "ndstree: " + Path("none.sch") + ": cannot open the file (No such file or directory)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    const ToolRun run = Ndstree({"create", Path("n.db"), "--from", c.from});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    // Checked for each source, as the cases share one store path and a store left by one would
    // make the next fail for another reason.
    EXPECT_FALSE(fs::exists(Path("n.db")));
  }
}

TEST_F(NdstreeTest, HelpCommandAndVersion) {
  const ToolRun usage = Ndstree({"--help"});
  const ToolRun help = Ndstree({"help"});
  EXPECT_EQ(help.exitStatus, 0);
  // The two spellings are compared with each other and not with a fixed text, so the wording of
  // the help can change without touching this test.
  EXPECT_EQ(help.out, usage.out);
  EXPECT_EQ(help.err, "");
  const ToolRun showHelp = Ndstree({"show", "--help"});
  const ToolRun helpShow = Ndstree({"help", "show"});
  EXPECT_EQ(helpShow.exitStatus, 0);
  EXPECT_EQ(helpShow.out, showHelp.out);
  const ToolRun unknown = Ndstree({"help", "frobnicate"});
  EXPECT_EQ(unknown.exitStatus, 2);
  EXPECT_EQ(unknown.err, "ndstree: help takes one command's name (see 'ndstree --help')\n");
  const ToolRun version = Ndstree({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  // The version is joined by literal concatenation, so KESTROVA_VERSION must be defined as a
  // string literal for this to compile.
  EXPECT_EQ(version.out, "ndstree " KESTROVA_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST_F(NdstreeTest, HelpListsEveryCommand) {
  const ToolRun help = Ndstree({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.err, "");
  // The names are written out here and not taken from the tool, so a command that drops out of its
  // table is noticed. A new command has to be added by hand.
  for (const char* command : {"create", "show", "set", "grant", "fault", "add-optional"}) {
    SCOPED_TRACE(command);
    // The line break and two blanks tie the match to the start of an entry, so a mention of the
    // command inside a sentence does not count.
    EXPECT_NE(help.out.find(std::string("\n  ") + command + " STORE"), std::string::npos)
        << help.out;
    const ToolRun one = Ndstree({command, "--help"});
    EXPECT_EQ(one.exitStatus, 0);
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(one.out.rfind(std::string("usage: ndstree ") + command + " STORE", 0), 0u) << one.out;
  }
}

}  // namespace
