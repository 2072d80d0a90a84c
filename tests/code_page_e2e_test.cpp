// Names of a multi-byte code page: the 32-character limit counts characters,
// so names longer than 32 bytes but not than 32 characters are previewed by
// schdiff, restored into a tree and archived from it whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e {
namespace {

using restore::ExpectedConsole;
using restore::ExpectedRunLog;
using restore::kBaseTreeText;
using restore::kTree;
using restore::MakeTree;
using restore::RunRestoreClean;

// UTF-8 text in code page codePage.
std::string InCodePage(const std::string& utf8, int codePage) {
  // iconv_open takes the target encoding first and the source second; for 936 the target is
  // "CP936".
  iconv_t converter = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
  // An EXPECT, not an ASSERT, because ASSERT macros return without a value and so cannot stand in
  // a function that returns a string.
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  // Room to spare: 17 characters of three UTF-8 bytes are 51 bytes, which gives a buffer of 204.
  std::string out(4 * utf8.size(), '\0');
  // iconv wants a pointer to non-const input, though it only reads the text and moves the pointer
  // on.
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* at = out.data();
  std::size_t outLeft = out.size();
  EXPECT_NE(iconv(converter, &in, &inLeft, &at, &outLeft), static_cast<std::size_t>(-1));
  iconv_close(converter);
  // iconv lowers outLeft by what it wrote. With 204 bytes of room and 34 written, 170 are left,
  // and the string is cut to 34.
  out.resize(out.size() - outLeft);
  return out;
}

struct CodePageCase {
  int codePage;
  const char* attr17;   // UTF-8, 17 characters, 34 bytes in the code page
  const char* class20;  // UTF-8, 20 characters, 40 bytes in the code page
};

class CodePageE2e : public testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageE2e, NamesOfMoreBytesThanCharactersAreRestoredAndArchived) {
  const CodePageCase& c = GetParam();
  const std::string attr = InCodePage(c.attr17, c.codePage);
  const std::string cls = InCodePage(c.class20, c.codePage);
  // Both names must be over 32 bytes, or the rest would pass without testing the limit; hence the
  // test stops here on any other size.
  ASSERT_EQ(attr.size(), 34u);
  ASSERT_EQ(cls.size(), 40u);
  Workspace ws;
  MakeTree(ws, kBaseTreeText);
  // Set before any program reads the archive, whose bytes stand for the intended characters only
  // in this code page.
  ws.Ndstree({"set", kTree, "codepage", std::to_string(c.codePage)});
  const std::string attrLine = attr + ",0,3,1,64,0,\n";
  // The class lists the new attribute, so it can be created in pass 1 only because the attribute
  // stage comes first.
  const std::string classBlock = cls + ",0,0,\nTop\nOrganization\nCN\nCN\n" + attr + "\n";
  ws.Write("SCHEMA.DAT",
           DatText("[Attributes]\n" + attrLine + "[Classes]\n" + classBlock + "[EOF]\n"));

  // schdiff reads the archive in the tree's code page, as schrest does.
  const RunResult preview = ws.RunWithArgs("schdiff", {"SCHEMA.DAT"}, kTree);
  EXPECT_EQ(preview.console, "Attributes:\ncreate   attribute <" + attr +
                                 ">\nClasses:\ncreate   class <" + cls +
                                 "> (pass 1)\n"
                                 "Summary: 2 to create, 0 optional attributes to add, 0 skipped, "
                                 "0 never created, 0 differ\n");
  EXPECT_EQ(preview.errors, "");
  // Status 1 comes here with empty errors and two definitions to create, so it reports differences
  // and not a failed run.
  EXPECT_EQ(preview.exitStatus, 1);
  ws.TakeTrace();

  std::string trace;
  const RunResult restore = RunRestoreClean(ws, &trace);
  // The same stage lines are expected on the console and in the run log; only the text around them
  // differs.
  const std::string stage =
      "Restoring NDS Schema attributes...\n Restored Extended attribute: <" + attr +
      ">\n"
      "Restoring NDS Schema classes (pass 1)...\n Restored Extended class: <" +
      cls + ">\n";
  EXPECT_EQ(ws.Normalize(restore.console), ExpectedConsole(stage));
  EXPECT_EQ(ws.Normalize(ws.Read("SCHREST.LOG")), ExpectedRunLog(stage));

  // With the input gone, the SCHEMA.DAT read below can only be the one scharch writes from the
  // tree.
  ws.Remove("SCHEMA.DAT");
  const RunResult archive = ws.Run("scharch", kTree);
  ExpectCleanExit(archive);
  EXPECT_EQ(archive.errors, "");
  const std::string dat = ws.Read("SCHEMA.DAT");
  // Substrings, because the archive also holds the definitions the tree had before the restore.
  // The lines are those the restore read, so a name cut on either way would not match.
  EXPECT_THAT(dat, testing::HasSubstr(DatText(attrLine)));
  EXPECT_THAT(dat, testing::HasSubstr(DatText(classBlock)));
  EXPECT_THAT(dat, testing::EndsWith(DatText("[EOF]\n")));
  EXPECT_THAT(archive.console, testing::HasSubstr(" Extended class: <" + cls + ">\n"));
}

// Each character takes two bytes in its code page, giving 34 and 40. A new case needs names of the
// same sizes and a number that iconv knows after "CP"; that number also ends the test's name, so
// it may occur once.
INSTANTIATE_TEST_SUITE_P(
    CodePages, CodePageE2e,
    testing::Values(
        CodePageCase{936,
                     "\u5458\u5de5\u7f16\u53f7\u6269\u5c55\u5c5e\u6027\u5b57\u6bb5\u540d"
                     "\u79f0\u6d4b\u8bd5\u7532\u4e59\u4e19",
                     "\u529e\u516c\u5ba4\u50a8\u7269\u67dc\u7ba1\u7406\u5bf9\u8c61\u7c7b\u522b"
                     "\u5b9a\u4e49\u540d\u79f0\u6d4b\u8bd5\u7532\u4e59"},
        CodePageCase{932,
                     "\u793e\u54e1\u756a\u53f7\u62e1\u5f35\u5c5e\u6027\u6b04\u540d\u79f0"
                     "\u8a66\u9a13\u7532\u4e59\u4e19\u4e01",
                     "\u4e8b\u52d9\u6240\u4fdd\u7ba1\u5eab\u7ba1\u7406\u5bfe\u8c61\u5206\u985e"
                     "\u5b9a\u7fa9\u540d\u79f0\u8a66\u9a13\u7532\u4e59"}),
    [](const auto& info) { return "CP" + std::to_string(info.param.codePage); });

}  // namespace
}  // namespace e2e
