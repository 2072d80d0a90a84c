// Command lines with arguments, end to end: neither program touches a file or
// the tree; "--help" and "--version" alone are answered, anything else is
// refused with the usage text and exit status 2.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace e2e {
namespace {

// The run is given a tree that exists, so a program that ignored its arguments would have
// something to reach and change.
constexpr char kTree[] = "args.tree";
// Stands for the archive of an earlier run. The test compares it whole afterwards, so a rewritten,
// emptied or shortened file shows up at once.
constexpr char kEarlierArchive[] =
    "[Attributes]\r\nEarlier Code,2,3,1,32,0,\r\n[Classes]\r\n[EOF]\r\n";

// Shared by both usage texts, so a change in the wording is made once. It ends in a blank line,
// which sets the "--help" and "--version" lines apart. It must stay above the usage texts: strings
// at namespace scope are initialized in the order of their definitions, and the texts copy this
// one.
const std::string kEnvironment =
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
    "  NDS_COUNTRY             LDAP: the workstation's country (default 1)\n"
    "  NDS_ARCHIVE_DIR         a folder for SCHEMA.DAT and the run log; unset,\n"
    "                          they lie beside the program\n"
    "\n";

// Opens with a newline because it directly follows the "--version" line of a usage text; that
// newline makes the blank line between them.
const std::string kExitStatuses =
    "\n"
    "Exit status:\n"
    "  0    the run did all it set out to do\n"
    "  1    the run stopped at a failed step; its failure line, on the console and\n"
    "       in the run log, says why (no connection, a failed bind, no Write right,\n"
    "       a replica's refusal, a malformed archive, a refused change, a partial\n"
    "       view of the schema, a file or folder that cannot be written)\n"
    "  2    bad arguments: nothing was done\n"
    "  3    schrest only: every step succeeded, but classes were left uncreated\n"
    "       (their prerequisites never came)\n"
    "  255  the run log could not be written whole or closed (wins over the others)\n";

// The expected text holds $DIR where the program prints a real path, since each case runs in its
// own workspace; the test passes the output through Normalize before it compares.
const std::string kArchiveUsage =
    "Usage: scharch\n"
    "\n"
    "Writes every attribute and class definition of the schema of the tree that the\n"
    "workstation is attached to, base and extended alike, to SCHEMA.DAT. The file\n"
    "is replaced only by a run that ends without a failure.\n"
    "\n"
    "scharch takes no arguments and asks nothing. Its files lie beside the program:\n"
    "  $DIR/SCHEMA.DAT\n"
    "  $DIR/SCHARCH.LOG (the run log; every run appends its lines)\n"
    "\n" +
    kEnvironment +
    "  scharch --help     prints this text\n"
    "  scharch --version  prints the version\n" +
    kExitStatuses;

const std::string kRestoreUsage =
    "Usage: schrest\n"
    "\n"
    "Checks that the logged-in identity holds the Write right to all attributes of\n"
    "[Root], then defines in the tree every extended attribute and class of\n"
    "SCHEMA.DAT that the tree lacks, and adds to base classes the optional\n"
    "attributes that the file lists and the tree lacks. Nothing is redefined or\n"
    "removed.\n"
    "\n"
    "schrest takes no arguments and asks nothing. Its files lie beside the program:\n"
    "  $DIR/SCHEMA.DAT\n"
    "  $DIR/SCHREST.LOG (the run log; every run appends its lines)\n"
    "\n" +
    kEnvironment +
    "  schrest --help     prints this text\n"
    "  schrest --version  prints the version\n" +
    kExitStatuses;

// One command line and all that it must print. An answered one has its text in console and errors
// empty; a refused one has console empty and the refusal in errors, so a text on the wrong stream
// fails too.
struct ArgumentsCase {
  std::string label;
  std::string program;
  std::vector<std::string> args;
  int exitStatus;
  std::string console;
  std::string errors;
};

// GoogleTest finds this by the argument's namespace, so it must stay in the same one as the
// struct. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ArgumentsCase& c, std::ostream* os) { *os << c.label; }

class ArgumentsTest : public testing::TestWithParam<ArgumentsCase> {};

// Takes the tree's listing and plants an archive before the run, then checks after it that both
// are as they were and that no new file came up.
TEST_P(ArgumentsTest, AnswersAndTouchesNothing) {
  const ArgumentsCase& c = GetParam();
  Workspace ws;
  ws.CreateTree(kTree);
  const std::string show = ws.Ndstree({"show", kTree});
  ws.Write("SCHEMA.DAT", kEarlierArchive);
  const RunResult result = ws.RunWithArgs(c.program, c.args, kTree);

  EXPECT_EQ(result.exitStatus, c.exitStatus) << result.errors;
  EXPECT_EQ(ws.Normalize(result.console), c.console);
  EXPECT_EQ(ws.Normalize(result.errors), c.errors);
  EXPECT_FALSE(ws.Exists("SCHARCH.LOG"));
  EXPECT_FALSE(ws.Exists("SCHREST.LOG"));
  // Ndstree has already run on the tree by now, so this check also relies on that call leaving no
  // trace file of its own.
  EXPECT_FALSE(ws.Exists("trace.txt")) << "the client was called";
  EXPECT_EQ(ws.Read("SCHEMA.DAT"), kEarlierArchive);
  // The content check above would miss a second file, such as a partly written one named
  // SCHEMA.DAT plus a suffix; the list of names would then have more than one entry.
  EXPECT_EQ(ws.NamesStartingWith("SCHEMA.DAT"), std::vector<std::string>{"SCHEMA.DAT"});
  EXPECT_EQ(ws.Ndstree({"show", kTree}), show);
}

// A refusal is its own line, a blank line and then the same usage text that "--help" prints. It
// has to be defined after that text, which it copies.
const std::string kArchiveRefusal =
    "scharch takes no arguments; nothing was done.\n\n" + kArchiveUsage;
const std::string kRestoreRefusal =
    "schrest takes no arguments; nothing was done.\n\n" + kRestoreUsage;

// The last five cases mark the edges of what is answered: "--help" followed by a second argument
// is refused, capitals do not match, and an empty string still counts as an argument. The labels
// become the ends of the test names, so each must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ArgumentsTest,
    testing::Values(
        ArgumentsCase{"ArchiveHelp", "scharch", {"--help"}, 0, kArchiveUsage, ""},
        ArgumentsCase{"RestoreHelp", "schrest", {"--help"}, 0, kRestoreUsage, ""},
        ArgumentsCase{
            "ArchiveVersion", "scharch", {"--version"}, 0, "scharch " KESTROVA_VERSION "\n", ""},
        ArgumentsCase{
            "RestoreVersion", "schrest", {"--version"}, 0, "schrest " KESTROVA_VERSION "\n", ""},
        // Today's fault: "schrest --help" restored the file into the tree.
        ArgumentsCase{"RestoreWithAFileName", "schrest", {"SCHEMA.DAT"}, 2, "", kRestoreRefusal},
        ArgumentsCase{"ArchiveWithAnOption", "scharch", {"-h"}, 2, "", kArchiveRefusal},
        ArgumentsCase{"HelpWithMore", "schrest", {"--help", "--version"}, 2, "", kRestoreRefusal},
        ArgumentsCase{"HelpInCapitals", "scharch", {"--HELP"}, 2, "", kArchiveRefusal},
        ArgumentsCase{"EmptyArgument", "schrest", {""}, 2, "", kRestoreRefusal}),
    [](const testing::TestParamInfo<ArgumentsCase>& info) { return info.param.label; });

}  // namespace
}  // namespace e2e
