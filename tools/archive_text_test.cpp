/*
 * Tests the conversion between archive text and definitions both ways, and checks that its parser
 * takes the same texts as a bare ArchiveReader. The round-trip tests parse a text, look at the
 * definitions and format them again; the table tests run many small texts or schemas and compare
 * results or whole error messages. Failure cases also check that the caller's output is left as it
 * was. RestoreReaderTakes drives the reader without the parser, which gives the acceptance table a
 * second, independent result to hold against ParseArchive.
 */
#include "tools/archive_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/archive_reader.h"
#include "common/archive_records.h"
#include "tests/worked_example.h"

namespace nds::treetext {
namespace {

using testing_support::kWorkedExampleAttrLine;
using testing_support::kWorkedExampleClassBlock;

// Binary mode keeps the line ends as they are on disk. A file that cannot be opened gives an empty
// string, so the caller must test for that.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts a CR before each LF, so that a test can write its text with plain LF and still compare it
// with kArchiveLineEnd output. The input must not hold CR LF already, or the CR would be doubled.
std::string Crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// GoogleTest makes a new fixture object for each test, so the code pages are loaded afresh and no
// state passes between tests.
class ArchiveTextTest : public ::testing::Test {
 protected:
  std::unique_ptr<CodePage> cp437_ = CodePage::Load(437);
  std::unique_ptr<CodePage> cp850_ = CodePage::Load(850);
};

TEST_F(ArchiveTextTest, SampleFilesRoundTripByteForByte) {
  for (const char* name : {"base.sch", "sample-extensions.sch", "office-extensions.sch"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(KESTROVA_SOURCE_DIR) + "/trees/" + name;
    const std::string bytes = ReadFile(path);
    // Without this stop, a missing sample would show up only as a less clear failure further down.
    ASSERT_FALSE(bytes.empty());
    Definitions schema;
    std::string error;
    ASSERT_TRUE(ReadArchiveFile(path, *cp437_, &schema, &error)) << error;
    // The samples must yield definitions in both sections; otherwise the byte comparison would say
    // little about attribute or class lines.
    EXPECT_FALSE(schema.attrs.empty());
    EXPECT_FALSE(schema.classes.empty());
    std::string text;
    ASSERT_TRUE(FormatArchive(schema, *cp437_, kArchiveLineEnd, &text, &error)) << error;
    // Equal bytes need more than equal definitions: the sample must already be in the form that
    // Writer gives, with CR LF, signed numbers and the comma after a zero identifier length.
    EXPECT_EQ(text, bytes);
  }
}

TEST_F(ArchiveTextTest, ReadsEveryFieldFormAndLineEnd) {
  // LF line ends, lower-case markers, upper-case hex, -1 bounds, blanks that
  // belong to names, empty pieces dropped, and lines after the end marker.
  const std::string text =
      "[attributes]\n"
      "Locker Code,35,3,1,32,3,2A0304\r\n"
      " Wide ,-1,27,-2147483648,4294967295,0,\n"
      "Bare,4,0,0,0,0\n"
      "[classes],ignored\n"
      "Equipment Locker,2,0,\n"
      "Asset\n"
      "Site,,Building,\n"
      "Locker Code\n"
      "Locker Code\n"
      "\n"
      "Empty,4,1,ff\n"
      "\n\n\n\n\n"
      "[eof]\n"
      "not read, at all\n";
  Definitions schema;
  std::string error;
  ASSERT_TRUE(ParseArchive(text, "t.sch", *cp437_, &schema, &error)) << error;
  // The fields are name, flags, syntax, lower bound, upper bound and identifier. Both -1 and
  // 4294967295 become 0xFFFFFFFF, and -2147483648 becomes 0x80000000, as the store keeps the 32
  // bits unsigned. The blanks around Wide are part of its name.
  const std::vector<AttrDef> attrs = {
      {"Locker Code", 35, 3, 1, 32, {0x2a, 0x03, 0x04}},
      {" Wide ", 0xFFFFFFFFu, 27, 0x80000000u, 0xFFFFFFFFu, {}},
      {"Bare", 4, 0, 0, 0, {}},
  };
  // "Site,,Building," gives two items, as its empty pieces are dropped. The five blank lines after
  // Empty are its five lists, each present but without items.
  const std::vector<ClassDef> classes = {
      {"Equipment Locker",
       2,
       {},
       {{{"Asset"}, {"Site", "Building"}, {"Locker Code"}, {"Locker Code"}, {}}}},
      {"Empty", 4, {0xff}, {}},
  };
  EXPECT_EQ(schema.attrs, attrs);
  EXPECT_EQ(schema.classes, classes);

  // Writing brings the loose spellings into one form: 4294967295 turns into -1, 2A0304 into lower
  // case, Bare gains the comma after its zero length, the markers get their capitals, and what
  // followed the end marker is gone.
  std::string written;
  ASSERT_TRUE(FormatArchive(schema, *cp437_, "\n", &written, &error)) << error;
  // Locker Code and Equipment Locker come out as the worked example holds them.
  EXPECT_EQ(written, "[Attributes]\n" + std::string(kWorkedExampleAttrLine) +
                         "\n"
                         " Wide ,-1,27,-2147483648,-1,0,\n"
                         "Bare,4,0,0,0,0,\n"
                         "[Classes]\n" +
                         std::string(kWorkedExampleClassBlock) +
                         "Empty,4,1,ff\n"
                         "\n\n\n\n\n"
                         "[EOF]\n");
}

// The string literals are split after the byte escapes because a hex escape takes in every hex
// digit that follows, and the "c" of "cherei" is one.
TEST_F(ArchiveTextTest, NamesGoThroughTheTreesCodePage) {
  // 0x81 is u-umlaut in code page 850; the store holds UTF-8.
  const std::string text = Crlf(
      "[Attributes]\nB\x81"
      "cherei,2,3,1,8,0,\n[Classes]\n[EOF]\n");
  Definitions schema;
  std::string error;
  ASSERT_TRUE(ParseArchive(text, "t.sch", *cp850_, &schema, &error)) << error;
  ASSERT_EQ(schema.attrs.size(), 1u);
  EXPECT_EQ(schema.attrs[0].name,
            "B\xC3\xBC"
            "cherei");
  std::string written;
  ASSERT_TRUE(FormatArchive(schema, *cp850_, kArchiveLineEnd, &written, &error)) << error;
  // The name must return to the single byte 0x81, so the text is the same again although the store
  // held two bytes for that character.
  EXPECT_EQ(written, text);
}

TEST_F(ArchiveTextTest, ParseErrorsNameTheFileAndLine) {
  // The shared tail of the number messages; each case puts the name of the bad field in front of
  // it.
  const std::string kNotANumber = " is not a number from -2147483648 to 4294967295";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "t.sch:1: the file is empty; it must start with \"[Attributes]\""},
      {"[Classes]\n[EOF]\n", "t.sch:1: first line is not the [Attributes] marker"},
      {"[Attributes]\nA,4,3,1,8,0,\n", "t.sch:3: the file ends before its \"[Classes]\" line"},
      {"[Attributes]\n\n[Classes]\n[EOF]\n", "t.sch:2: empty line where a definition was expected"},
      {"[Attributes]\nA,4,3,1,0,\n[Classes]\n[EOF]\n",
       "t.sch:2: attribute line has too few fields"},
      {"[Attributes]\nA,4,x3,1,8,0,\n", "t.sch:2: syntax" + kNotANumber},
      {"[Attributes]\nA,4,3,1,4294967296,0,\n", "t.sch:2: upper bound" + kNotANumber},
      {"[Attributes]\nA,+-4,3,1,8,0,\n", "t.sch:2: flags" + kNotANumber},
      {"[Attributes]\nA,4,3,1,8,33,aa\n", "t.sch:2: schema identifier length outside 0 to 32"},
      {"[Attributes]\nA,4,3,1,8,2,aab\n", "t.sch:2: schema identifier needs 4 hex digits"},
      {"[Attributes]\nA,4,3,1,8,1,zz\n", "t.sch:2: schema identifier needs 2 hex digits"},
      {"[Attributes]\nA,4,3,1,8,0,", "t.sch:2: line cut short: no line end"},
      {"[Attributes]\n" + std::string(33, 'N') + ",4,3,1,8,0,\n",
       "t.sch:2: name longer than 32 characters"},
      {"[Attributes]\nA\tB,4,3,1,8,0,\n", "t.sch:2: control character in name"},
      {"[Attributes]\n[Classes]\n", "t.sch:3: the file ends before its \"[EOF]\" line"},
      {"[Attributes]\n[Classes]\n\n[EOF]\n", "t.sch:3: empty line where a definition was expected"},
      {"[Attributes]\n[Classes]\nC,4\n", "t.sch:3: class line has too few fields"},
      {"[Attributes]\n[Classes]\nC,4,0,\nTop\n\n",
       "t.sch:6: the file ends before the naming attributes line of class <C>"},
      {"[Attributes]\r\n[Classes]\r\nC,4,1,\r\n", "t.sch:3: schema identifier needs 2 hex digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Definitions schema;
    // A definition the caller already had: ParseArchive must not clear or replace it when it
    // fails, so the size is still 1 afterwards.
    schema.attrs.push_back({"kept", 0, 0, 0, 0, {}});
    std::string error;
    EXPECT_FALSE(ParseArchive(c.text, "t.sch", *cp437_, &schema, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(schema.attrs.size(), 1u);
  }
}

TEST_F(ArchiveTextTest, NameOutsideTheCodePageNamesItsLine) {
  // 0x81 is no character of code page 1252; the store can only hold UTF-8.
  std::unique_ptr<CodePage> cp1252 = CodePage::Load(1252);
  // Stops the test here if the host does not know the page, since the loop below dereferences the
  // pointer.
  ASSERT_NE(cp1252, nullptr);
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[Attributes]\nA,4,3,1,8,0,\nB\x81,4,3,1,8,0,\n[Classes]\n[EOF]\n",
       "t.sch:3: name \"B\x81\" is not text of code page 1252"},
      {"[Attributes]\n[Classes]\nC,4,0,\n\n\nN\x81\n\n\n[EOF]\n",
       "t.sch:6: name \"N\x81\" is not text of code page 1252"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Definitions schema;
    std::string error;
    EXPECT_FALSE(ParseArchive(c.text, "t.sch", *cp1252, &schema, &error));
    EXPECT_EQ(error, c.error);
  }
}

// Whether schrest's reader takes the whole text, read as the restore reads
// it: the header, attribute records to [Classes], class records to [EOF].
bool RestoreReaderTakes(const std::string& text) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(
      fmemopen(const_cast<char*>(text.data()), text.size(), "r"), &std::fclose);
  // An empty text gives false either way, whether fmemopen refuses a size of zero or the header
  // read finds no line.
  if (file == nullptr) return false;
  ArchiveReader reader(file.get(), 437);
  if (reader.ReadHeaderLine() != ReadResult::kRead) return false;
  // Starts from kRead so that the first pass runs. Only the marker ends the loop; a result that is
  // neither record nor marker returns at once, so a failed read cannot repeat for ever.
  for (ReadResult read = ReadResult::kRead; read != ReadResult::kMarker;) {
    AttrRecord record{};
    read = ReadAttrRecord(reader, &record);
    if (read != ReadResult::kRead && read != ReadResult::kMarker) return false;
  }
  for (ReadResult read = ReadResult::kRead; read != ReadResult::kMarker;) {
    ClassRecord record{};
    read = ReadClassRecord(reader, &record);
    if (read != ReadResult::kRead && read != ReadResult::kMarker) return false;
  }
  return true;
}

TEST_F(ArchiveTextTest, TakesTheLinesTheRestoreReaderTakesAndNoOthers) {
  // Frames that leave only the lines under test in each case: attrs opens the attribute section
  // and noClasses completes the text after it, while classes opens the class section, whose cases
  // bring their own [EOF].
  const std::string attrs = "[Attributes]\n";
  const std::string noClasses = "[Classes]\n[EOF]\n";
  const std::string classes = "[Attributes]\n[Classes]\n";
  const struct {
    std::string text;
    bool taken;
  } cases[] = {
      // Attribute lines: fields past the identifier, and identifier digits
      // past its length, are not read.
      {attrs + "Locker Code,2,3,1,32,1,ab,extra\n" + noClasses, true},
      {attrs + "Locker Code,2,3,1,32,1,abcd\n" + noClasses, true},
      {attrs + "Locker Code,2,3,1,32,0\n" + noClasses, true},
      {attrs + ",Locker Code,,2,3,1,32,0,,\n" + noClasses, true},
      {attrs + "A,-2147483648,3,-1,4294967295,2,ABcd\n" + noClasses, true},
      {attrs + "A, 4 ,\t3,1,8,0\n" + noClasses, true},
      {attrs + "A,4,3,1,0,\n" + noClasses, false},
      {attrs + "A,4,x3,1,8,0,\n" + noClasses, false},
      {attrs + "A,4,3,1,4294967296,0,\n" + noClasses, false},
      {attrs + "A,4,3,1,8,33,aa\n" + noClasses, false},
      {attrs + "A,4,3,1,8,2,aab\n" + noClasses, false},
      {attrs + "A,4,3,1,8,1,zz\n" + noClasses, false},
      {attrs + "\n" + noClasses, false},
      {attrs + std::string(32, 'N') + ",4,3,1,8,0\n" + noClasses, true},
      {attrs + std::string(33, 'N') + ",4,3,1,8,0\n" + noClasses, false},
      {attrs +
           "A\x01"
           "B,4,3,1,8,0\n" +
           noClasses,
       false},
      {attrs + "A,4\r,3,1,8,0\n" + noClasses, false},
      {attrs + "A,4,3,1,8,0,", false},
      // Class blocks.
      {classes + "C,4,0\nTop\n\n\n\n\n[EOF]\n", true},
      {classes + "C,4,1,ff,more\n,,\n\nN,M\n\n\n[EOF]\n", true},
      {classes + "C,4\n\n\n\n\n\n[EOF]\n", false},
      {classes + "C,4,0\nTop\n\n[EOF]\n", false},
      {classes + "C,4,0\n\n\n" + std::string(33, 'N') + "\n\n\n[EOF]\n", false},
      {classes + "C,4,0\n\n\n\n\n\n", false},
      // Headers and markers.
      {"[attributes],x\n[classes],y\n[eof]", true},
      {"[Attributes]\r\n[Classes]\r\n[EOF]\r\n", true},
      {",[Attributes]\n" + noClasses, false},
      {"\n[Attributes]\n" + noClasses, false},
      {"", false},
  };
  for (const auto& c : cases) {
    // PrintToString escapes control characters, so a CR, a tab or the byte 0x01 in a failing case
    // can be seen in the trace.
    SCOPED_TRACE(testing::PrintToString(c.text));
    // First holds the table against the reader itself and stops if they differ; a mismatch in the
    // next check is then ParseArchive's own.
    ASSERT_EQ(RestoreReaderTakes(c.text), c.taken);
    Definitions schema;
    std::string error;
    EXPECT_EQ(ParseArchive(c.text, "t.sch", *cp437_, &schema, &error), c.taken) << error;
  }
}

// The two paths fail at different steps of OpenRegularFile: the first in open(), which supplies
// the system's text, while "/" can be opened for reading and is refused by the file type test that
// follows.
TEST_F(ArchiveTextTest, UnreadableFileIsAnError) {
  Definitions schema;
  std::string error;
  EXPECT_FALSE(ReadArchiveFile("/nonexistent/x.sch", *cp437_, &schema, &error));
  EXPECT_EQ(error, "/nonexistent/x.sch: cannot open the file (No such file or directory)");
  EXPECT_FALSE(ReadArchiveFile("/", *cp437_, &schema, &error));
  EXPECT_EQ(error, "/: not a regular file (a folder)");
}

// Covers a comma in an attribute name, a line end in a class's item list, and the euro sign, which
// code page 437 does not have. The first two are refused before any conversion is tried.
TEST_F(ArchiveTextTest, FormatRefusesNamesTheTextCannotHold) {
  const struct {
    Definitions schema;
    const char* error;
  } cases[] = {
      {{{{"A,B", 0, 0, 0, 0, {}}}, {}},
       "name <A,B> holds a comma or a line end, which archive text cannot hold"},
      {{{}, {{"C", 0, {}, {{{"Top\nX"}, {}, {}, {}, {}}}}}},
       "name <Top\nX> holds a comma or a line end, which archive text cannot hold"},
      {{{{"Kasse \xE2\x82\xAC", 0, 0, 0, 0, {}}}, {}},
       "name <Kasse \xE2\x82\xAC> cannot be written in code page 437"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // FormatArchive assigns *text as its last step, so a refusal must leave this value in place,
    // even though the Writer had already gathered some lines.
    std::string text = "untouched";
    std::string error;
    EXPECT_FALSE(FormatArchive(c.schema, *cp437_, kArchiveLineEnd, &text, &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(text, "untouched");
  }
}

}  // namespace
}  // namespace nds::treetext
