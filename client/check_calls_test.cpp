// The check-only forms of the schema changes (NdsCheckDefineAttr,
// NdsCheckDefineClass, NdsCheckModifyClass): every refusal with its status,
// name and reason, the first one the status the change itself then gives,
// the run's earlier changes seen; and nothing changed, traced or queued.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "client/control.h"
#include "client/test_tree.h"
#include "common/nwclient.h"

namespace nds::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kLongName[] = "A Name Of Thirty Three Characters";  // 33

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened yields an
// empty string and no error, so a caller has to make sure that there was something to compare.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Culprits as lines: "status <name>: reason".
std::string Text(NdsStatus status, const std::vector<NdsCulprit>& culprits) {
  // One string holds the status and the culprits in order, so a single comparison covers their
  // number, order, names and reasons. The angle brackets make an empty name visible, as in "-610
  // <>".
  std::string text = "status " + std::to_string(status) + "\n";
  for (const NdsCulprit& culprit : culprits) {
    text += std::to_string(culprit.status) + " <" + culprit.name + ">: " + culprit.reason + "\n";
  }
  return text;
}

using Lists = std::vector<std::vector<std::string>>;

// Fixture for setting a check beside the change it stands for. The helpers are static and take the
// context as an argument, so each test connects when it is ready to, for instance after it has
// switched tracing on.
class CheckCallsTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Site already lists Room, which serves the refusal of an attribute listed twice. Locker Code
    // is in no class, so adding it to Site is a change the tree takes.
    MakeTree({Attr("Locker Code"), Attr("Room"), Attr("CN", 4)},
             {Class("Top"), Class("Site", {"Top"}, {"Room"})});
    // The queue is the process's: what earlier tests left goes first.
    for (std::string line; NdsNextNotice(&line);) {
    }
  }

  // Fills in only the syntax and the upper bound and leaves the rest zero, so a refusal in the
  // cases below comes from the name or the syntax passed in.
  static NdsAttrInfo AttrInfo(std::uint32_t syntax) {
    NdsAttrInfo info{};
    info.syntax = syntax;
    info.upper = 32;
    return info;
  }

  // The change itself, through its request buffers as the restore makes it.
  static NdsStatus DefineClass(NdsContext context, const char* name, const Lists& lists) {
    // Opens one group for each list given, so the caller must pass all five. After the first
    // refusal the loops run on without making calls, and that status is returned in place of the
    // definition's own.
    Buffer items;
    NdsStatus status = NWDSInitBuf(context, kVerbDefineClass, items.get());
    for (const std::vector<std::string>& list : lists) {
      if (status == kNdsOk) status = NWDSBeginClassItem(context, items.get());
      for (const std::string& item : list) {
        if (status == kNdsOk) status = NWDSPutClassItem(context, items.get(), item.c_str());
      }
    }
    const NdsClassInfo info{};
    return status == kNdsOk ? NWDSDefineClass(context, name, &info, items.get()) : status;
  }

  static NdsStatus AddOptional(NdsContext context, const char* className, const char* attr) {
    // Returns the first status that is not kNdsOk, so a name refused while it is put into the
    // buffer is reported just as one refused by the change.
    Buffer attrs;
    NdsStatus status = NWDSInitBuf(context, kVerbModifyClassDef, attrs.get());
    if (status == kNdsOk) status = NWDSPutAttrName(context, attrs.get(), attr);
    return status == kNdsOk ? NWDSModifyClassDef(context, className, attrs.get()) : status;
  }
};

// Runs each check and, where it refuses, the real change too, and expects the same status from
// both. A check goes on to report further culprits, while the change gives a single status, so
// only the first culprit can be compared with it.
TEST_F(CheckCallsTest, EveryRefusalWithItsReasonTheFirstAsTheChangeGivesIt) {
  const NdsContext context = Connect();
  const std::string longName(kLongName);
  // Accepted cases have no `change`: running it would alter the tree for the cases after them. In
  // the expected texts a duplicate definition is named as the caller wrote it (<SITE>), whereas an
  // attribute already listed is named in the tree's spelling (<Room> for "ROOM").
  const struct Case {
    const char* what;
    std::function<NdsStatus(std::vector<NdsCulprit>*)> check;
    std::function<NdsStatus()> change;  // the change itself, refused
    std::string expected;
  } cases[] = {
      {"an attribute it takes",
       [&](auto* out) {
         const NdsAttrInfo info = AttrInfo(3);
         return NdsCheckDefineAttr(context, "Colour", &info, out);
       },
       nullptr, "status 0\n"},
      {"an attribute of a name it has, and a syntax it does not know",
       [&](auto* out) {
         // Wrong in two ways, so two culprits are due: the name first, with -645, then syntax 40,
         // with -610. The status returned is that of the first, and the second has an empty name
         // because it concerns the syntax.
         const NdsAttrInfo info = AttrInfo(40);
         return NdsCheckDefineAttr(context, "locker code", &info, out);
       },
       [&] {
         const NdsAttrInfo info = AttrInfo(40);
         return NWDSDefineAttr(context, "locker code", &info);
       },
       "status -645\n"
       "-645 <locker code>: the tree has attribute <Locker Code> already\n"
       "-610 <>: syntax 40 is not one the tree knows (0 to 27)\n"},
      {"an attribute of a name too long",
       [&](auto* out) {
         // The name is one character over the limit and the syntax is unknown as well. The length
         // is reported first, and it does not keep the syntax from being checked.
         const NdsAttrInfo info = AttrInfo(99);
         return NdsCheckDefineAttr(context, kLongName, &info, out);
       },
       [&] {
         const NdsAttrInfo info = AttrInfo(99);
         return NWDSDefineAttr(context, kLongName, &info);
       },
       "status -347\n"
       "-347 <" +
           longName + ">: <" + longName +
           "> is longer than the tree's 32 characters\n"
           "-610 <>: syntax 99 is not one the tree knows (0 to 27)\n"},
      {"an attribute of a name with a control character",
       [&](auto* out) {
         // The culprit's name keeps the raw byte, but the reason spells it as a backslash and 07,
         // so the text can be shown without sending the control character to a terminal.
         const NdsAttrInfo info = AttrInfo(3);
         return NdsCheckDefineAttr(context, "Bell\aName", &info, out);
       },
       [&] {
         const NdsAttrInfo info = AttrInfo(3);
         return NWDSDefineAttr(context, "Bell\aName", &info);
       },
       "status -662\n"
       "-662 <Bell\aName>: <Bell\\07Name> holds a control character\n"},
      {"a class naming what the tree lacks",
       [&](auto* out) {
         // Three of the names are unknown, one each in the first, second and fifth lists, and they
         // are reported in that order. Top, Site, CN and "room" are found, the last in another
         // letter case, and give no culprit. Classes give -612 and attributes -613, so the change
         // fails with -612.
         const NdsClassInfo info{};
         return NdsCheckDefineClass(
             context, "Shed", &info,
             {{"Furniture", "Top"}, {"Site", "Yard"}, {"CN"}, {}, {"Loker Code", "room"}}, out);
       },
       [&] {
         return DefineClass(
             context, "Shed",
             {{"Furniture", "Top"}, {"Site", "Yard"}, {"CN"}, {}, {"Loker Code", "room"}});
       },
       "status -612\n"
       "-612 <Furniture>: super class <Furniture> is not in the tree\n"
       "-612 <Yard>: containment class <Yard> is not in the tree\n"
       "-613 <Loker Code>: attribute <Loker Code> is not in the tree\n"},
      {"a class listing a name too long",
       [&](auto* out) {
         // A name that is too long is reported for its length only, not also as missing, and Typo
         // after it is still looked up.
         const NdsClassInfo info{};
         return NdsCheckDefineClass(context, "Shed", &info,
                                    {{"Top"}, {}, {}, {}, {kLongName, "Typo"}}, out);
       },
       [&] {
         return DefineClass(context, "Shed", {{"Top"}, {}, {}, {}, {kLongName, "Typo"}});
       },
       "status -347\n"
       "-347 <" +
           longName + ">: <" + longName +
           "> is longer than the tree's 32 characters\n"
           "-613 <Typo>: attribute <Typo> is not in the tree\n"},
      {"a class of a name it has",
       [&](auto* out) {
         const NdsClassInfo info{};
         return NdsCheckDefineClass(context, "SITE", &info, {{"Top"}, {}, {}, {}, {}}, out);
       },
       [&] {
         // The lists are valid here, so the class name, matched without regard to case, is the
         // only reason to refuse.
         return DefineClass(context, "SITE", {{"Top"}, {}, {}, {}, {}});
       },
       "status -645\n"
       "-645 <SITE>: the tree has class <Site> already\n"},
      {"an optional attribute the class lists already",
       [&](auto* out) { return NdsCheckModifyClass(context, "site", "ROOM", out); },
       [&] { return AddOptional(context, "site", "ROOM"); },
       "status -614\n"
       "-614 <Room>: the class lists it already as <Room>\n"},
      {"an optional attribute the tree lacks",
       [&](auto* out) { return NdsCheckModifyClass(context, "Site", "Typo", out); },
       [&] { return AddOptional(context, "Site", "Typo"); },
       "status -613\n"
       "-613 <Typo>: attribute <Typo> is not in the tree\n"},
      {"an optional attribute of a class the tree lacks",
       [&](auto* out) { return NdsCheckModifyClass(context, "Nowhere", "Room", out); },
       [&] { return AddOptional(context, "Nowhere", "Room"); },
       "status -604\n"
       "-604 <Nowhere>: the tree has no class <Nowhere>\n"},
      {"an optional attribute it takes",
       [&](auto* out) { return NdsCheckModifyClass(context, "Site", "Locker Code", out); }, nullptr,
       "status 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with an entry that does not belong there. A check has to empty the vector before
    // adding its own culprits, or even the accepted cases would show this one after "status 0".
    std::vector<NdsCulprit> culprits = {{1, "left over", "from before"}};
    const NdsStatus status = c.check(&culprits);
    EXPECT_EQ(Text(status, culprits), c.expected);
    // An empty std::function tests false, which skips the cases given nullptr. The change runs
    // after its check; being refused, it leaves the tree as the next case expects it.
    if (c.change) {
      EXPECT_EQ(c.change(), status);
    }
  }
  std::string notice;
  // SetUp emptied the queue, so a notice found here would have come from one of the checks or
  // refused changes above.
  EXPECT_FALSE(NdsNextNotice(&notice)) << notice;
}

// The checks see the run's own changes, kept in memory, and change nothing:
// the store's file byte for byte, no trace line.
TEST_F(CheckCallsTest, SeeTheRunsChangesAndChangeNothing) {
  const std::string trace = Path("trace.txt");
  // Set before the first client call of the test, so that the definition below is traced. The last
  // argument replaces a value that may be set already.
  setenv("NDS_TRACE", trace.c_str(), 1);
  // Called before the context connects and before the first change, so Colour below is a change of
  // this run that the checks can see.
  ASSERT_EQ(NdsKeepChangesInMemory(), kNdsOk);
  const NdsContext context = Connect();
  const NdsAttrInfo info = AttrInfo(3);
  ASSERT_EQ(NWDSDefineAttr(context, "Colour", &info), kNdsOk);
  // Both baselines are taken after Colour is defined, so that its own trace line is part of them
  // and only the checks can cause a difference.
  const std::string storeBefore = Bytes(tree_);
  const std::string traceBefore = Bytes(trace);
  // Shows that tracing is really on. Without this, two empty traces would compare equal at the end
  // and hide a trace that was never written.
  ASSERT_NE(traceBefore.find("NWDSDefineAttr"), std::string::npos) << traceBefore;

  std::vector<NdsCulprit> culprits;
  EXPECT_EQ(NdsCheckDefineAttr(context, "COLOUR", &info, &culprits), kDuplicateDefinition);
  EXPECT_EQ(Text(kDuplicateDefinition, culprits),
            "status -645\n-645 <COLOUR>: the tree has attribute <Colour> already\n");
  const NdsClassInfo classInfo{};
  // Passes only if "colour" is found among the run's own changes, whatever its letter case. The
  // vector still holds the duplicate from the check before, so the empty result expected next
  // shows that it was cleared.
  EXPECT_EQ(NdsCheckDefineClass(context, "Shed", &classInfo, {{"Top"}, {}, {}, {}, {"colour"}},
                                &culprits),
            kNdsOk);
  EXPECT_EQ(Text(kNdsOk, culprits), "status 0\n");
  EXPECT_EQ(NdsCheckModifyClass(context, "Site", "Colour", &culprits), kNdsOk);
  // One list where five are needed. This and the next two calls are wrong in form rather than in
  // what they name: the others pass no attribute info and a context number that was never opened.
  // Only their statuses are compared.
  EXPECT_EQ(NdsCheckDefineClass(context, "Shed", &classInfo, {{"Top"}}, &culprits), kBadItemGroups);
  EXPECT_EQ(NdsCheckDefineAttr(context, "Shed", nullptr, &culprits), kBadArgument);
  EXPECT_EQ(NdsCheckModifyClass(context + 1, "Site", "Colour", &culprits), kBadContext);

  EXPECT_EQ(Bytes(trace), traceBefore);
  EXPECT_EQ(Bytes(tree_), storeBefore);
  // The next read still finds none of what was only checked.
  Buffer names;
  Buffer result;
  ASSERT_EQ(NWDSInitBuf(context, kVerbReadClassDef, names.get()), kNdsOk);
  ASSERT_EQ(NWDSPutClassName(context, names.get(), "Shed"), kNdsOk);
  // The value -1 starts a new read. Shed passed its check earlier with kNdsOk, so finding it here
  // would mean that the check had kept the class.
  NdsIteration iteration = -1;
  EXPECT_EQ(NWDSReadClassDef(context, kInfoNames, false, names.get(), &iteration, result.get()),
            kNoSuchClass);
}

}  // namespace
}  // namespace nds::testing
