// schdiff's trace (NDS_TRACE): its dry run says on the first line that the
// changes are kept in memory, and on each change it makes; schrest's real
// changes of the same archive carry no such mark.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/harness.h"

namespace e2e {
namespace {

// Runs a preview and then a real restore of one small archive against one small tree, and compares
// the call trace each leaves. The two texts set up the work: the tree holds only CN and Top, while
// the archive adds Room, Desk and Room as the entry on the last of Top's five lines, so there are
// exactly three changes to trace. The preview's trace is compared whole, the restore's only by its
// three changing calls. The order matters, because both runs use the same tree and the restore
// still has those changes to make only if the preview left the tree as it was.
constexpr char kTreeText[] =
    "[Attributes]\n"
    "CN,4,3,1,64,0,\n"
    "[Classes]\n"
    "Top,5,0,\n\n\n\n\n\n"
    "[EOF]\n";

// A new attribute, a new class, and the attribute added to the base class.
constexpr char kArchiveText[] =
    "[Attributes]\n"
    "CN,4,3,1,64,0,\n"
    "Room,0,3,1,8,0,\n"
    "[Classes]\n"
    "Top,5,0,\n\n\n\n\nRoom\n"
    "Desk,0,0,\nTop\n\nCN\nCN\n\n"
    "[EOF]\n";

TEST(DryRunTraceTest, SaysOnItsFirstLineAndOnEachChangeThatChangesAreKeptInMemory) {
  Workspace ws;
  ws.CreateTreeFromText("office.tree", kTreeText);
  // The restore below is given no file name, so the archive has to be stored under this one for
  // both runs to read it.
  ws.Write("SCHEMA.DAT", DatText(kArchiveText));
  // Drops whatever was traced while the tree was set up; the whole-text comparison below has to
  // start at the preview's own first call.
  ws.TakeTrace();

  // Kept in a variable so that its exit status and error text can be checked before the trace is
  // taken.
  const RunResult preview = ws.RunWithArgs("schdiff", {"SCHEMA.DAT"}, "office.tree");

  // The status is 1, not 0, although the run succeeds: the plan has changes to make. The error
  // text is printed if the check fails.
  EXPECT_EQ(preview.exitStatus, 1) << preview.errors;
  // Each definition is looked up before it is made: Room's lookup gives -603 and Desk's -604, the
  // codes for no such attribute and no such class, and the define follows. Desk's five archive
  // lines (Top, empty, CN, CN, empty) become five NWDSBeginClassItem calls in buffer #9, with an
  // empty line opening a group that gets no item. Top is read back with five counts of 0, so Room
  // is missing there and is added through #12. The last line shows that nothing stayed allocated.
  // Buffer numbers follow allocation order, so one extra or reordered allocation changes this
  // text.
  EXPECT_EQ(ws.TakeTrace(),
            "NWGetPreferredDSServer -> 0 [changes kept in memory: nothing is written to the tree]\n"
            "NWQueryLocale country=1 codepage=437 -> 0\n"
            "NWInitUnicodeTables country=1 codepage=437 -> 0\n"
            "NWDSCreateContext -> 1\n"
            "NWDSWhoAmI ctx=1 name=<CN=Admin.O=Kestrova> -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#1 -> 0\n"
            "NWDSReadAttrDef ctx=1 info=1 all=1 names=none iter=-1>-1 result=#1 -> 0\n"
            "NWDSGetAttrCount ctx=1 buf=#1 count=1 -> 0\n"
            "NWDSGetAttrDef ctx=1 buf=#1 name=<CN> -> 0\n"
            "NWDSReleaseBuf buf=#1 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#2 -> 0\n"
            "NWDSReadClassDef ctx=1 info=1 all=1 names=none iter=-1>-1 result=#2 -> 0\n"
            "NWDSGetClassDefCount ctx=1 buf=#2 count=1 -> 0\n"
            "NWDSGetClassDef ctx=1 buf=#2 name=<Top> -> 0\n"
            "NWDSGetClassItemCount ctx=1 buf=#2 count=0 -> 0\n"
            "NWDSGetClassItemCount ctx=1 buf=#2 count=0 -> 0\n"
            "NWDSGetClassItemCount ctx=1 buf=#2 count=0 -> 0\n"
            "NWDSGetClassItemCount ctx=1 buf=#2 count=0 -> 0\n"
            "NWDSGetClassItemCount ctx=1 buf=#2 count=0 -> 0\n"
            "NWDSReleaseBuf buf=#2 -> 0\n"
            "NWDSWhoAmI ctx=1 name=<CN=Admin.O=Kestrova> -> 0\n"
            "NWDSGetEffectiveRights ctx=1 subject=<CN=Admin.O=Kestrova> object=<[Root]> attr=<[All "
            "Attributes Rights]> -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#3 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#4 -> 0\n"
            "NWDSInitBuf ctx=1 verb=12 buf=#3 -> 0\n"
            "NWDSPutAttrName ctx=1 buf=#3 name=<Room> -> 0\n"
            "NWDSReadAttrDef ctx=1 info=0 all=0 names=#3 iter=-1>-1 result=#4 -> -603\n"
            "NWDSDefineAttr ctx=1 name=<Room> -> 0 [in memory]\n"
            "NWDSReleaseBuf buf=#3 -> 0\n"
            "NWDSReleaseBuf buf=#4 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#5 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#6 -> 0\n"
            "NWDSInitBuf ctx=1 verb=15 buf=#5 -> 0\n"
            "NWDSPutClassName ctx=1 buf=#5 name=<Desk> -> 0\n"
            "NWDSReadClassDef ctx=1 info=0 all=0 names=#5 iter=-1>-1 result=#6 -> -604\n"
            "NWDSAllocBuf size=20971752 buf=#7 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#8 -> 0\n"
            "NWDSInitBuf ctx=1 verb=15 buf=#7 -> 0\n"
            "NWDSPutClassName ctx=1 buf=#7 name=<Top> -> 0\n"
            "NWDSReadClassDef ctx=1 info=0 all=0 names=#7 iter=-1>-1 result=#8 -> 0\n"
            "NWDSReleaseBuf buf=#7 -> 0\n"
            "NWDSReleaseBuf buf=#8 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#9 -> 0\n"
            "NWDSInitBuf ctx=1 verb=14 buf=#9 -> 0\n"
            "NWDSBeginClassItem ctx=1 buf=#9 -> 0\n"
            "NWDSPutClassItem ctx=1 buf=#9 name=<Top> -> 0\n"
            "NWDSBeginClassItem ctx=1 buf=#9 -> 0\n"
            "NWDSBeginClassItem ctx=1 buf=#9 -> 0\n"
            "NWDSPutClassItem ctx=1 buf=#9 name=<CN> -> 0\n"
            "NWDSBeginClassItem ctx=1 buf=#9 -> 0\n"
            "NWDSPutClassItem ctx=1 buf=#9 name=<CN> -> 0\n"
            "NWDSBeginClassItem ctx=1 buf=#9 -> 0\n"
            "NWDSDefineClass ctx=1 name=<Desk> buf=#9 -> 0 [in memory]\n"
            "NWDSReleaseBuf buf=#9 -> 0\n"
            "NWDSReleaseBuf buf=#5 -> 0\n"
            "NWDSReleaseBuf buf=#6 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#10 -> 0\n"
            "NWDSInitBuf ctx=1 verb=15 buf=#10 -> 0\n"
            "NWDSPutClassName ctx=1 buf=#10 name=<Top> -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#11 -> 0\n"
            "NWDSReadClassDef ctx=1 info=1 all=0 names=#10 iter=-1>-1 result=#11 -> 0\n"
            "NWDSGetClassDefCount ctx=1 buf=#11 count=1 -> 0\n"
            "NWDSGetClassDef ctx=1 buf=#11 name=<Top> -> 0\n"
            "NWDSGetClassItemCount ctx=1 buf=#11 count=0 -> 0\n"
            "NWDSGetClassItemCount ctx=1 buf=#11 count=0 -> 0\n"
            "NWDSGetClassItemCount ctx=1 buf=#11 count=0 -> 0\n"
            "NWDSGetClassItemCount ctx=1 buf=#11 count=0 -> 0\n"
            "NWDSGetClassItemCount ctx=1 buf=#11 count=0 -> 0\n"
            "NWDSReleaseBuf buf=#10 -> 0\n"
            "NWDSReleaseBuf buf=#11 -> 0\n"
            "NWDSAllocBuf size=20971752 buf=#12 -> 0\n"
            "NWDSInitBuf ctx=1 verb=16 buf=#12 -> 0\n"
            "NWDSPutAttrName ctx=1 buf=#12 name=<Room> -> 0\n"
            "NWDSModifyClassDef ctx=1 class=<Top> buf=#12 -> 0 [in memory]\n"
            "NWDSReleaseBuf buf=#12 -> 0\n"
            "NWDSFreeContext ctx=1 -> 0\n"
            "NWFreeUnicodeTables -> 0\n"
            "exit buffers=0 iterations=0 contexts=0 tables=0\n");

  ExpectCleanExit(ws.Run("schrest", "office.tree"));
  // Holds the restore's calls only, since the preview's trace was already taken above; otherwise
  // its marks would fail the last check.
  const std::string trace = ws.TakeTrace();
  // The line break right after the status is part of the match: a mark following the 0 would make
  // it fail.
  EXPECT_THAT(trace, testing::HasSubstr("NWDSDefineAttr ctx=1 name=<Room> -> 0\n"));
  // Buffers #7 here and #10 below are each two lower than the preview's #9 and #12, which spent #1
  // and #2 on reading all attribute and class definitions.
  EXPECT_THAT(trace, testing::HasSubstr("NWDSDefineClass ctx=1 name=<Desk> buf=#7 -> 0\n"));
  EXPECT_THAT(trace, testing::HasSubstr("NWDSModifyClassDef ctx=1 class=<Top> buf=#10 -> 0\n"));
  // The one word covers both forms of the mark, the long one on the first line and the short one
  // after a change.
  EXPECT_THAT(trace, testing::Not(testing::HasSubstr("memory")));
}

}  // namespace
}  // namespace e2e
