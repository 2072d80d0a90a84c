// schrest over SCHEMA.DAT files it cannot take: every line the format does not
// allow, in each section; garbage, NUL bytes, other line ends, a directory, an
// empty file and files cut short. The restore's dry run before its first
// change meets the bad line or the failed read: each run names it, says that
// nothing was restored, exits 0, and leaves the tree as it was, however many
// good lines came before the bad one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e::restore {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kAttrHeading[] = "Restoring NDS Schema attributes...\n";
constexpr char kClassHeading[] = "Restoring NDS Schema classes (pass 1)...\n";
constexpr char kName33[] = "Abcdefghijklmnopqrstuvwxyz0123456";
constexpr char kNotTheHeader[] = "first line is not the [Attributes] marker";
constexpr char kNotANumber[] = " is not a number from -2147483648 to 4294967295";

// The stage lines of a failed read: the malformed line's number and fault.
std::string BadLine(int number, const std::string& fault) {
  return " Unable to read data file; line <" + std::to_string(number) + ">: " + fault + "\n";
}

// The lines of a run whose dry run stopped at failure: nothing was restored.
std::string Refused(const std::string& failure) { return failure + kNothingRestored; }

// The stage line of a read that met the end of the file or a read error.
std::string EndOfFile(int error) {
  return " Unable to read data file; errno = <" + std::to_string(error) + ">\n";
}

// Good lines before the bad one, which the restore would define, as archive
// text in `ndstree show` form.
constexpr char kGoodAttr[] = "Locker Size,2,8,0,-1,0,\n";
constexpr char kGoodClass[] = "Locker,2,0,\nTop\nOrganization\nCN\nCN\nLocker Size\n";

// An archive whose third line is `line`, between two good attribute lines.
std::string WithBadAttrLine(const std::string& line) {
  return std::string("[Attributes]\n") + kGoodAttr + line + "\nLocker Tag,2,3,1,8,0,\n" +
         "[Classes]\n[EOF]\n";
}
const std::string kRestoredAttrLines =
    std::string(kAttrHeading) + " Restored Extended attribute: <Locker Size>\n";

// An archive with one good attribute and one good class block (lines 1 to 9),
// then `block` from line 10, then another good class block.
std::string WithBadClassBlock(const std::string& block) {
  return std::string("[Attributes]\n") + kGoodAttr + "[Classes]\n" + kGoodClass + block +
         "Cabinet,2,0,\nTop\n\n\n\n\n[EOF]\n";
}

struct BadArchive {
  const char* name;
  std::string bytes;       // SCHEMA.DAT as it stands on disk
  std::string stageLines;  // everything between the frame's lines
  std::string attrsAdded;  // attribute lines the tree gains, in `ndstree show` form: none but
                           // where the file is good
  std::string classesAdded;
  int exitStatus = kExitFailed;  // the line stops the run
};

std::ostream& operator<<(std::ostream& out, const BadArchive& archive) {
  return out << archive.name;
}

// Archive text with every line end a CR LF, as scharch writes it.
BadArchive Dat(const char* name, const std::string& text, std::string stageLines,
               std::string attrsAdded = "", std::string classesAdded = "") {
  return {name, DatText(text), std::move(stageLines), std::move(attrsAdded),
          std::move(classesAdded)};
}

// A file that only looks odd: the reader takes it whole, and the run does all
// it set out to do.
BadArchive ReadWhole(BadArchive archive) {
  archive.exitStatus = 0;
  return archive;
}

std::vector<BadArchive> AttributeLineCases() {
  return {
      Dat("NameOver32", WithBadAttrLine(std::string(kName33) + ",2,3,1,8,0,"),
          Refused(BadLine(3, "name longer than 32 characters"))),
      Dat("IdentifierLength33", WithBadAttrLine("Locker Key,2,3,1,8,33," + std::string(66, 'a')),
          Refused(BadLine(3, "schema identifier length outside 0 to 32"))),
      Dat("IdentifierLengthNegative", WithBadAttrLine("Locker Key,2,3,1,8,-1,2a"),
          Refused(BadLine(3, "schema identifier length outside 0 to 32"))),
      Dat("IdentifierFieldShort", WithBadAttrLine("Locker Key,2,3,1,8,2,2a0"),
          Refused(BadLine(3, "schema identifier needs 4 hex digits"))),
      Dat("IdentifierFieldNotHex", WithBadAttrLine("Locker Key,2,3,1,8,2,2g03"),
          Refused(BadLine(3, "schema identifier needs 4 hex digits"))),
      Dat("IdentifierFieldMissing", WithBadAttrLine("Locker Key,2,3,1,8,1,"),
          Refused(BadLine(3, "schema identifier needs 2 hex digits"))),
      Dat("TooFewFields", WithBadAttrLine("Locker Key,2,3,1,8"),
          Refused(BadLine(3, "attribute line has too few fields"))),
      Dat("CommasOnly", WithBadAttrLine(",,,,,,"),
          Refused(BadLine(3, "attribute line has too few fields"))),
      Dat("EmptyLine", WithBadAttrLine(""),
          Refused(BadLine(3, "empty line where a definition was expected"))),
      Dat("NulByte", WithBadAttrLine(std::string("Locker\0Key,2,3,1,8,0,", 21)),
          Refused(BadLine(3, "NUL byte in line"))),
      Dat("CarriageReturnInside", WithBadAttrLine("Locker\rKey,2,3,1,8,0,"),
          Refused(BadLine(3, "carriage return inside a line"))),
      // Terminal controls in a name would reach the console and the run log raw.
      Dat("NameWithEscape", WithBadAttrLine("Locker\x1b[2J\x1b[HKey,2,3,1,8,0,"),
          Refused(BadLine(3, "control character in name"))),
      Dat("NameWithBell", WithBadAttrLine("Locker\aKey,2,3,1,8,0,"),
          Refused(BadLine(3, "control character in name"))),
      Dat("NameWithDelete", WithBadAttrLine("Locker\x7fKey,2,3,1,8,0,"),
          Refused(BadLine(3, "control character in name"))),
      Dat("FlagsNotANumber", WithBadAttrLine("Locker Key,abc,3,1,8,0,"),
          Refused(BadLine(3, std::string("flags") + kNotANumber))),
      Dat("SyntaxWithTrailingLetters", WithBadAttrLine("Locker Key,2,12ab,1,8,0,"),
          Refused(BadLine(3, std::string("syntax") + kNotANumber))),
      Dat("UpperBoundOutOfRange", WithBadAttrLine("Locker Key,2,3,1,4294967305,0,"),
          Refused(BadLine(3, std::string("upper bound") + kNotANumber))),
      Dat("LowerBoundBelowRange", WithBadAttrLine("Locker Key,2,3,-2147483649,8,0,"),
          Refused(BadLine(3, std::string("lower bound") + kNotANumber))),
      Dat("LineLongerThan1MiB",
          WithBadAttrLine("Locker Key,2,3,1,8,0," + std::string(1024 * 1024, ',')),
          Refused(BadLine(3, "line longer than 1048576 characters"))),
  };
}

std::vector<BadArchive> ClassBlockCases() {
  const std::string items = "Top\n\n\n\n\n";
  return {
      Dat("ClassNameOver32", WithBadClassBlock(std::string(kName33) + ",2,0,\n" + items),
          Refused(BadLine(10, "name longer than 32 characters"))),
      Dat("ClassTooFewFields", WithBadClassBlock("Gadget,2\n" + items),
          Refused(BadLine(10, "class line has too few fields"))),
      Dat("ClassIdentifierLength40", WithBadClassBlock("Gadget,2,40,2a\n" + items),
          Refused(BadLine(10, "schema identifier length outside 0 to 32"))),
      Dat("ClassIdentifierFieldShort", WithBadClassBlock("Gadget,2,3,2a03\n" + items),
          Refused(BadLine(10, "schema identifier needs 6 hex digits"))),
      Dat("ClassEmptyLine", WithBadClassBlock("\n" + items),
          Refused(BadLine(10, "empty line where a definition was expected"))),
      Dat("ClassNulByte", WithBadClassBlock(std::string("Gad\0get,2,0,\n", 13) + items),
          Refused(BadLine(10, "NUL byte in line"))),
      Dat("ClassCarriageReturnInside", WithBadClassBlock("Gad\rget,2,0,\n" + items),
          Refused(BadLine(10, "carriage return inside a line"))),
      Dat("ItemNameOver32",
          WithBadClassBlock("Gadget,2,0,\nTop\nOrganization\n" + std::string(kName33) + "\n\n\n"),
          Refused(BadLine(13, "name longer than 32 characters"))),
      Dat("ItemNulByte",
          WithBadClassBlock(std::string("Gadget,2,0,\nTop\nOrgan\0ization\n\n\n\n", 33)),
          Refused(BadLine(12, "NUL byte in line"))),
      Dat("ItemCarriageReturnInside",
          WithBadClassBlock("Gadget,2,0,\nTop\nOrganization\nCN\nCN\nLocker\rSize\n"),
          Refused(BadLine(15, "carriage return inside a line"))),
      Dat("ClassNameWithEscape", WithBadClassBlock("Gad\x1b]0;owned\aget,2,0,\n" + items),
          Refused(BadLine(10, "control character in name"))),
      Dat("ItemNameWithTab", WithBadClassBlock("Gadget,2,0,\nTop\nOrgan\tization\n\n\n\n"),
          Refused(BadLine(12, "control character in name"))),
      Dat("ClassFlagsNotANumber", WithBadClassBlock("Gadget,2x,0,\n" + items),
          Refused(BadLine(10, std::string("flags") + kNotANumber))),
      Dat("ClassIdentifierLengthNotANumber", WithBadClassBlock("Gadget,2,one,\n" + items),
          Refused(BadLine(10, std::string("schema identifier length") + kNotANumber))),
      Dat("ItemLineLongerThan1MiB",
          WithBadClassBlock("Gadget,2,0,\nTop\n" + std::string(1024 * 1024 + 1, 'x') + "\n\n\n\n"),
          Refused(BadLine(12, "line longer than 1048576 characters"))),
  };
}

// A good archive, whole; the cut cases take its first bytes.
constexpr char kWholeArchive[] =
    "[Attributes]\n"
    "Locker Size,2,8,0,-1,3,2a0305\n"
    "Locker Tag,2,3,1,8,0,\n"
    "[Classes]\n"
    "Locker,2,0,\n"
    "Top\n"
    "Organization\n"
    "CN\n"
    "CN\n"
    "Locker Size,Description\n"
    "[EOF]\n";

// The whole archive's CR LF text up to (not including) the first occurrence of `at`.
std::string CutBefore(const std::string& at) {
  const std::string whole = DatText(kWholeArchive);
  return whole.substr(0, whole.find(DatText(at)));
}

BadArchive Cut(const char* name, const std::string& at, std::string stageLines,
               std::string attrsAdded = "", std::string classesAdded = "") {
  return {name, CutBefore(at), std::move(stageLines), std::move(attrsAdded),
          std::move(classesAdded)};
}

// The opening bytes of an image file.
constexpr char kImageStart[] = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0\0\0\x01\0\x08\x06";

std::vector<BadArchive> WholeFileCases() {
  return {
      {"Empty", "", Refused(EndOfFile(0)), "", ""},
      {"NulBytesOnly", std::string("\0\0\0\0\n\0\0\0\0\0\n", 11),
       Refused(BadLine(1, kNotTheHeader)), "", ""},
      {"BinaryGarbage", std::string(kImageStart, sizeof kImageStart - 1),
       Refused(BadLine(1, kNotTheHeader)), "", ""},
      // Without its header line a file would lose its first attribute.
      Dat("FirstLineAnAttribute",
          std::string(kGoodAttr) + "Locker Tag,2,3,1,8,0,\n[Classes]\n[EOF]\n",
          Refused(BadLine(1, kNotTheHeader))),
      ReadWhole(Dat("HeaderInAnyCaseWithFields",
                    "[ATTRIBUTES],x,,y\n" + std::string(kGoodAttr) + "[Classes]\n[EOF]\n",
                    kRestoredAttrLines + kClassHeading, kGoodAttr)),
      // Only the header ends at its carriage return; the rest of the file is one
      // line with carriage returns inside.
      {"CarriageReturnLineEnds", "[Attributes]\rLocker Size,2,8,0,-1,0,\r[Classes]\r[EOF]\r",
       Refused(BadLine(2, "carriage return inside a line")), "", ""},
      Cut("CutAfterHeader", "Locker Size,2", Refused(EndOfFile(0))),
      Cut("CutInsideIdentifier", "05\n", Refused(BadLine(2, "line cut short: no line end"))),
      Cut("CutAfterFirstAttribute", "Locker Tag", Refused(EndOfFile(0))),
      Cut("CutInsideSecondAttribute", ",8,0,\n[Classes]",
          Refused(BadLine(3, "line cut short: no line end"))),
      Cut("CutAfterClassesMarker", "Locker,2,0,", Refused(EndOfFile(0))),
      Cut("CutInsideClassBlock", "CN\nCN\n", Refused(EndOfFile(0))),
      Cut("CutBeforeEofMarker", "[EOF]", Refused(EndOfFile(0))),
      // The last line of the file, cut short: found before the first change.
      Cut("CutInsideEofMarker", "F]", Refused(BadLine(11, "line cut short: no line end"))),
  };
}

// The tree's `ndstree show` text with attribute lines added at the end of its
// attributes and class blocks at the end of its classes.
std::string TreeWith(std::string tree, const std::string& attrs, const std::string& classes) {
  tree.insert(tree.find("[Classes]\n"), attrs);
  tree.insert(tree.rfind("[EOF]\n"), classes);
  return tree;
}

class SchemaFileTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeTree(ws_, kBaseTreeText); }

  std::string Show() { return ws_.Ndstree({"show", kTree, "--archive"}); }

  // Runs schrest and checks the console and the run log in full, the clean
  // exit and the released client resources, and what the tree gained.
  void RestoreAndCheck(const std::string& stageLines, const std::string& attrsAdded,
                       const std::string& classesAdded, int exitStatus) {
    const std::string before = Show();
    std::string trace;
    const RunResult run = RunRestoreClean(ws_, &trace, exitStatus);
    EXPECT_EQ(ws_.Normalize(run.console), ExpectedConsole(stageLines));
    EXPECT_EQ(ws_.Normalize(ws_.Read("SCHREST.LOG")), ExpectedRunLog(stageLines));
    EXPECT_EQ(Show(), TreeWith(before, attrsAdded, classesAdded));
  }

  Workspace ws_;
};

class MalformedArchiveTest : public SchemaFileTest,
                             public ::testing::WithParamInterface<BadArchive> {};

TEST_P(MalformedArchiveTest, NamesTheFaultAndChangesNothing) {
  ws_.Write("SCHEMA.DAT", GetParam().bytes);
  RestoreAndCheck(GetParam().stageLines, GetParam().attrsAdded, GetParam().classesAdded,
                  GetParam().exitStatus);
}

std::string CaseName(const ::testing::TestParamInfo<BadArchive>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(AttributeLines, MalformedArchiveTest,
                         ::testing::ValuesIn(AttributeLineCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(ClassBlocks, MalformedArchiveTest, ::testing::ValuesIn(ClassBlockCases()),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(WholeFiles, MalformedArchiveTest, ::testing::ValuesIn(WholeFileCases()),
                         CaseName);

// A SCHEMA.DAT that is a directory is refused at its open with the system's
// error number: no directory step runs and the tree is left alone.
TEST_F(SchemaFileTest, DirectoryInPlaceOfTheFileGivesItsErrorNumber) {
  std::filesystem::create_directory(ws_.Path("SCHEMA.DAT"));
  const std::string before = Show();
  const RunResult run = ws_.Run("schrest", kTree);
  ExpectExit(run, kExitFailed);
  const std::string refused =
      "Unable to open <$DIR/SCHEMA.DAT>; errno = <" + std::to_string(EISDIR) + ">\n";
  EXPECT_EQ(ws_.Normalize(run.console),
            "Kestrova NDS Schema Restore\n"
            "Copyright (c) 2026 Kestrova. All rights reserved.\n\n"
            "Logging output to <$DIR/SCHREST.LOG>\n\n"
            "- Run at TIME ------------------------------------------\n" +
                refused + "\n<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(ws_.Normalize(ws_.Read("SCHREST.LOG")),
            "- Run at TIME ------------------------------------------\n" + refused);
  EXPECT_EQ(ws_.TakeTrace(),
            "NWFreeUnicodeTables -> 0\nexit buffers=0 iterations=0 contexts=0 tables=0\n");
  EXPECT_EQ(Show(), before);
}

// A file cut inside its last item line, as an archive run killed while writing
// leaves it: the cut line lacks its line end, so the class it ends must not
// reach the tree with a list cut short, nor anything before it.
TEST_F(SchemaFileTest, LastItemLineCutShortChangesNothing) {
  ws_.Write("SCHEMA.DAT", CutBefore(",Description\n[EOF]"));
  const std::string before = Show();
  std::string trace;
  const RunResult run = RunRestoreClean(ws_, &trace, kExitFailed);
  EXPECT_THAT(run.console, HasSubstr("\n Unable to read data file; "));
  EXPECT_THAT(run.console, Not(HasSubstr("Restored Extended class: <Locker>")));
  EXPECT_THAT(run.console, HasSubstr(std::string("\n") + kNothingRestored));
  EXPECT_EQ(Show(), before);
}

}  // namespace
}  // namespace e2e::restore
