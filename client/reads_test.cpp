// Schema reads: portions, info types, named reads, the order of the gets,
// oversized definitions and iterations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "client/control.h"
#include "client/test_tree.h"
#include "common/nwclient.h"

namespace nds::testing {
namespace {

// The fixture adds nothing to ClientTest; each test below builds its own tree and connects to it.
class ReadsTest : public ClientTest {};

// The number is padded to three digits, so 7 gives "Stem 007" and names made from one stem keep
// one length up to 999. snprintf cuts a longer result at kNdsMaxNameLength, which could drop
// digits and make two names equal, so stems must leave room for the number.
std::string Numbered(const char* stem, int i) {
  char name[kNdsMaxNameLength + 1];
  std::snprintf(name, sizeof(name), "%s %03d", stem, i);
  return name;
}

// A caller's result buffer smaller than the largest definition's: every
// portion holds what fits it.
constexpr std::size_t kSmallResult = 4096;

// The values vary with the index so that a field that is dropped, swapped or taken from a
// neighbouring entry changes the text compared at the end.
TEST_F(ReadsTest, FullReadInSeveralPortionsMatchesTheStoreFieldByField) {
  std::vector<AttrDef> attrs;
  for (int i = 0; i < 120; ++i) {
    AttrDef def = Attr(Numbered("Attribute Number", i), i % 3 == 0 ? kNdsBaseFlag : 2,
                       static_cast<std::uint32_t>(i % 28));
    def.lower = static_cast<std::uint32_t>(i);
    // Odd attributes use all 32 bits of the upper bound, which would show a value narrowed or
    // sign-extended on its way through the buffer.
    def.upper = i % 2 ? 0xFFFFFFFFu : 255u;
    // Identifier lengths run from 0 to 32 bytes and start again: attribute 2 gets the bytes 2 and
    // 9, attribute 32 gets 32 bytes and attribute 33 none.
    for (int b = 0; b < i % 33; ++b) def.asn1.push_back(static_cast<std::uint8_t>(b * 7 + i));
    attrs.push_back(def);
  }
  std::vector<ClassDef> classes;
  for (int i = 0; i < 40; ++i) {
    ClassDef def = Class(Numbered("Class Number", i), {i ? Numbered("Class Number", i - 1) : ""});
    // The initializer above gives class 0 one superclass with an empty name; clearing the list
    // makes it a class with none.
    if (i == 0) def.items[kSuperClasses].clear();
    def.flags = i % 2 ? kNdsBaseFlag : 0;
    def.asn1 = {0x2a, static_cast<std::uint8_t>(i)};
    // The index wraps, so class 0 names class 7, which comes later, and class 39 names class 6,
    // which came earlier. References in both directions must come back unchanged.
    def.items[kContainmentClasses] = {Numbered("Class Number", (i + 7) % 40)};
    def.items[kNamingAttrs] = {attrs[i].name};
    // The optional lists hold 0 to 11 names. The highest index used is 10 * 5 = 50, within the 120
    // attributes.
    for (int k = 0; k < i % 12; ++k) def.items[kOptionalAttrs].push_back(attrs[k * 5].name);
    classes.push_back(def);
  }
  MakeTree(attrs, classes);
  const NdsContext context = Connect();
  int attrPortions = 0;
  int classPortions = 0;
  const std::string expected = StoreSchemaText();
  EXPECT_EQ(ClientSchemaText(context, &attrPortions, &classPortions, kSmallResult), expected);
  // Three portions are the least that include one which neither starts nor ends the iteration.
  EXPECT_GE(attrPortions, 3);
  EXPECT_GE(classPortions, 3);
  // The programs' buffers take each kind in one portion.
  EXPECT_EQ(ClientSchemaText(context, &attrPortions, &classPortions), expected);
  EXPECT_EQ(attrPortions, 1);
  EXPECT_EQ(classPortions, 1);
  // Iterations read to their end must leave no live handle behind, and the helper must have
  // released its buffers.
  EXPECT_EQ(control::Live().iterations, 0);
  EXPECT_EQ(control::Live().buffers, 0);
}

// Reads the names of every definition of one kind with names-only reads.
std::vector<std::string> NamesOnly(NdsContext context, bool classes) {
  std::vector<std::string> names;
  Buffer result;
  NdsIteration iteration = -1;
  // The handle goes in as -1 to start an iteration and comes back as -1 with the last portion. A
  // failed read can leave it set, and EXPECT does not return, so the failure check is what keeps
  // the loop from running on.
  do {
    std::uint32_t count = 0;
    if (classes) {
      EXPECT_EQ(NWDSReadClassDef(context, kInfoNames, true, nullptr, &iteration, result.get()),
                kNdsOk);
      // The count has to be taken before the first definition; a definition asked for first is
      // refused, as GetsTakeTheResultInOrderOnly shows.
      EXPECT_EQ(NWDSGetClassDefCount(context, result.get(), &count), kNdsOk);
    } else {
      EXPECT_EQ(NWDSReadAttrDef(context, kInfoNames, true, nullptr, &iteration, result.get()),
                kNdsOk);
      EXPECT_EQ(NWDSGetAttrCount(context, result.get(), &count), kNdsOk);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[kNdsMaxNameLength + 1] = "";
      // A names-only entry carries no fields after the name, so there is no info to take and null
      // is passed for it.
      const NdsStatus status = classes ? NWDSGetClassDef(context, result.get(), name, nullptr)
                                       : NWDSGetAttrDef(context, result.get(), name, nullptr);
      EXPECT_EQ(status, kNdsOk);
      names.push_back(name);
    }
  } while (iteration != -1 && !::testing::Test::HasFailure());
  return names;
}

TEST_F(ReadsTest, NamesOnlyReadGivesEveryNameInTheTreesOrder) {
  std::vector<AttrDef> attrs;
  std::vector<std::string> attrNames;
  for (int i = 0; i < 300; ++i) {
    // The numbers run down from 299 to 0, so a client that sorted the names instead of keeping the
    // tree's order would fail.
    attrs.push_back(Attr(Numbered("Zeta Name", 299 - i)));
    attrNames.push_back(attrs.back().name);
  }
  MakeTree(attrs, {Class("Top"), Class("Alias", {"Top"})});
  const NdsContext context = Connect();
  EXPECT_EQ(NamesOnly(context, false), attrNames);
  EXPECT_EQ(NamesOnly(context, true), (std::vector<std::string>{"Top", "Alias"}));
}

TEST_F(ReadsTest, NamesFillingSeveralNameBlocksReadBackAsStored) {
  // 4000 names of 30 bytes take the client's 64 KiB name blocks more than once;
  // an item name longer than a block is held on its own, and names after it
  // still read back right.
  std::vector<AttrDef> attrs;
  std::vector<std::string> attrNames;
  for (int i = 0; i < 4000; ++i) {
    attrs.push_back(Attr(Numbered("Attribute Across Blocks", i)));
    attrNames.push_back(attrs.back().name);
  }
  ClassDef holder = Class("Holder");
  // 70000 characters exceed a 65536-byte block. The class stored after this one then shows whether
  // ordinary names still land correctly.
  holder.items[kOptionalAttrs] = {std::string(70000, 'x')};
  MakeTree(attrs, {holder, Class("After")});
  const NdsContext context = Connect();
  EXPECT_EQ(NamesOnly(context, false), attrNames);
  EXPECT_EQ(NamesOnly(context, true), (std::vector<std::string>{"Holder", "After"}));
}

// Each case binds a request buffer, puts its names and reads full definitions for just those
// names.
TEST_F(ReadsTest, NamedReadsFindNamesInAnyCaseAndRefuseAbsentOnes) {
  MakeTree({Attr("Locker Code"), Attr("Serial Number")},
           {Class("Top"), Class("Equipment Locker", {"Top"})});
  const NdsContext context = Connect();
  struct Case {
    bool classes;
    std::vector<const char*> names;
    NdsStatus status;
    std::vector<std::string> found;
  };
  // The expected names have the tree's spelling but the request's order: "serial number" comes
  // before "Locker Code" although the tree stores them the other way round. "Locker Cod" shows
  // that a prefix is no match, and that one absent name fails the whole read even when the other
  // exists.
  const Case cases[] = {
      {false, {"LOCKER code"}, kNdsOk, {"Locker Code"}},
      {false, {"serial number", "Locker Code"}, kNdsOk, {"Serial Number", "Locker Code"}},
      {false, {"Locker Code", "Locker Cod"}, kNoSuchAttribute, {}},
      {true, {"equipment LOCKER"}, kNdsOk, {"Equipment Locker"}},
      {true, {"Top", "Bottom"}, kNoSuchClass, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.back());
    Buffer names;
    Buffer result;
    // Binding comes before the puts, because a put checks the verb its buffer is bound to.
    ASSERT_EQ(NWDSInitBuf(context, c.classes ? kVerbReadClassDef : kVerbReadAttrDef, names.get()),
              kNdsOk);
    for (const char* name : c.names) {
      ASSERT_EQ(c.classes ? NWDSPutClassName(context, names.get(), name)
                          : NWDSPutAttrName(context, names.get(), name),
                kNdsOk);
    }
    NdsIteration iteration = -1;
    const NdsStatus status =
        c.classes
            ? NWDSReadClassDef(context, kInfoFull, false, names.get(), &iteration, result.get())
            : NWDSReadAttrDef(context, kInfoFull, false, names.get(), &iteration, result.get());
    EXPECT_EQ(status, c.status);
    // These results fit one portion, so the handle stays -1 on success, and a refused name must
    // not open an iteration either.
    EXPECT_EQ(iteration, -1);
    EXPECT_EQ(control::Live().iterations, 0);
    // After a refused read there is no result to take, so the gets are skipped.
    if (status != kNdsOk) continue;
    std::uint32_t count = 0;
    ASSERT_EQ(c.classes ? NWDSGetClassDefCount(context, result.get(), &count)
                        : NWDSGetAttrCount(context, result.get(), &count),
              kNdsOk);
    std::vector<std::string> found;
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[kNdsMaxNameLength + 1] = "";
      NdsAttrInfo attr{};
      NdsClassInfo cls{};
      ASSERT_EQ(c.classes ? NWDSGetClassDef(context, result.get(), name, &cls)
                          : NWDSGetAttrDef(context, result.get(), name, &attr),
                kNdsOk);
      found.push_back(name);
    }
    EXPECT_EQ(found, c.found);
  }
}

// Runs a script of gets on a full read of two classes: C class count,
// A attribute count, D class, L item count, I item. Returns each status, and
// the names D and I took.
std::string RunGets(NdsContext context, const std::string& script) {
  Buffer result;
  NdsIteration iteration = -1;
  EXPECT_EQ(NWDSReadClassDef(context, kInfoFull, true, nullptr, &iteration, result.get()), kNdsOk);
  std::string outcome;
  // The script goes on after a failed get, so a case can also show what a call returns once an
  // earlier one has been refused.
  for (const char op : script) {
    std::uint32_t count = 0;
    char name[kNdsMaxNameLength + 1] = "";
    NdsClassInfo info{};
    // A letter the switch does not know keeps this status and shows up in the outcome as an error
    // instead of passing as a success.
    NdsStatus status = kBadArgument;
    switch (op) {
      case 'C':
        status = NWDSGetClassDefCount(context, result.get(), &count);
        break;
      case 'A':
        status = NWDSGetAttrCount(context, result.get(), &count);
        break;
      case 'D':
        status = NWDSGetClassDef(context, result.get(), name, &info);
        break;
      case 'L':
        status = NWDSGetClassItemCount(context, result.get(), &count);
        break;
      case 'I':
        status = NWDSGetClassItem(context, result.get(), name);
        break;
    }
    // Each step adds its letter and status, then what it took: a class named Asset gives
    // "D=0<Asset> " and a list of two items gives "L=0(2) ". The closing space is part of the
    // expected strings.
    outcome += op;
    outcome += '=';
    outcome += std::to_string(status);
    if (status == kNdsOk && (op == 'D' || op == 'I')) (outcome += '<').append(name) += '>';
    if (status == kNdsOk && (op == 'C' || op == 'L')) {
      (outcome += '(').append(std::to_string(count)) += ')';
    }
    outcome += ' ';
  }
  return outcome;
}

TEST_F(ReadsTest, GetsTakeTheResultInOrderOnly) {
  // Asset's five lists hold 0, 1, 0, 0 and 2 names in the order the gets walk them, so the scripts
  // meet empty lists before, between and after filled ones.
  ClassDef asset = Class("Asset", {}, {"Description", "Serial"});
  asset.items[kContainmentClasses] = {"Site"};
  MakeTree({Attr("Description"), Attr("Serial")}, {asset, Class("Site")});
  const NdsContext context = Connect();
  struct Case {
    const char* script;
    const char* outcome;
  };
  // In these cases -653 answers a get made out of turn: a second class count, an item before its
  // list's count, or the next list while items remain. -652 answers a get with nothing left to
  // take. A definition may be left early: in CDLLDD the second D skips Asset's remaining items and
  // takes Site.
  const Case cases[] = {
      {"D", "D=-653 "},
      {"A", "A=-653 "},
      {"CC", "C=0(2) C=-653 "},
      {"CDI", "C=0(2) D=0<Asset> I=-653 "},
      {"CDLLIL", "C=0(2) D=0<Asset> L=0(0) L=0(1) I=0<Site> L=0(0) "},
      {"CDLLL", "C=0(2) D=0<Asset> L=0(0) L=0(1) L=-653 "},
      {"CDLLILLLL", "C=0(2) D=0<Asset> L=0(0) L=0(1) I=0<Site> L=0(0) L=0(0) L=0(2) L=-653 "},
      {"CDLLILLLIIL",
       "C=0(2) D=0<Asset> L=0(0) L=0(1) I=0<Site> L=0(0) L=0(0) L=0(2) I=0<Description> "
       "I=0<Serial> L=-652 "},
      {"CDLLII", "C=0(2) D=0<Asset> L=0(0) L=0(1) I=0<Site> I=-652 "},
      {"CDLLDD", "C=0(2) D=0<Asset> L=0(0) L=0(1) D=0<Site> D=-652 "},
      {"CDDL", "C=0(2) D=0<Asset> D=0<Site> L=0(0) "},
  };
  for (const Case& c : cases) EXPECT_EQ(RunGets(context, c.script), c.outcome) << c.script;
}

TEST_F(ReadsTest, DefinitionTooLargeForAnEmptyBufferEndsTheIteration) {
  std::vector<AttrDef> attrs;
  ClassDef huge = Class("Huge Class");
  // The 150 names have 31 characters each, 4650 in all, so the class cannot fit 4096 bytes even at
  // one byte a character.
  for (int i = 0; i < 150; ++i) {
    attrs.push_back(Attr(Numbered("A Rather Long Attribute Nam", i)));
    huge.items[kOptionalAttrs].push_back(attrs.back().name);
  }
  ClassDef small = Class("Small Class", {}, {attrs[0].name});
  // The small class is stored first so that the first read succeeds and leaves the iteration open,
  // with the huge class next.
  MakeTree(attrs, {small, huge});
  const NdsContext context = Connect();
  Buffer result(kSmallResult);
  NdsIteration iteration = -1;
  ASSERT_EQ(NWDSReadClassDef(context, kInfoFull, true, nullptr, &iteration, result.get()), kNdsOk);
  ASSERT_NE(iteration, -1);
  // The handle is kept so that the checks below can tell that the failed read left the caller's
  // variable alone while ending the iteration behind it.
  const NdsIteration live = iteration;
  EXPECT_EQ(NWDSReadClassDef(context, kInfoFull, true, nullptr, &iteration, result.get()),
            kDefinitionTooLarge);
  EXPECT_EQ(iteration, live);
  EXPECT_EQ(control::Live().iterations, 0);
  // The failed read has already ended the iteration, so closing it again finds no such handle.
  EXPECT_EQ(NWDSCloseIteration(context, live, kVerbReadClassDef), kUnknownIteration);
  // Its name alone fits, and the programs' buffer takes it whole.
  EXPECT_EQ(NamesOnly(context, true), (std::vector<std::string>{"Small Class", "Huge Class"}));
  EXPECT_EQ(ClientSchemaText(context), StoreSchemaText());
}

TEST_F(ReadsTest, CloseIterationEndsLiveHandlesOnly) {
  MakeTree({Attr("Alpha"), Attr("Beta"), Attr("Gamma")}, {});
  const NdsContext context = Connect();
  NdsBuffer* small = nullptr;
  // Of the 32 bytes the result header takes 12. The 20 left cannot hold three names, so the first
  // read has to leave an iteration open.
  ASSERT_EQ(NWDSAllocBuf(32, &small), kNdsOk);
  NdsIteration iteration = -1;
  ASSERT_EQ(NWDSReadAttrDef(context, kInfoNames, true, nullptr, &iteration, small), kNdsOk);
  ASSERT_NE(iteration, -1);
  struct Case {
    NdsIteration handle;
    std::uint32_t op;
    NdsStatus status;
  };
  // The cases depend on their order: the third closes the live handle, and the fourth repeats it
  // to show that a closed handle is unknown. A handle of -1 gets a status of its own because it
  // stands for no iteration.
  const Case cases[] = {{-1, kVerbReadAttrDef, kInvalidIteration},
                        {iteration + 1000, kVerbReadAttrDef, kUnknownIteration},
                        {iteration, kVerbReadAttrDef, kNdsOk},
                        {iteration, kVerbReadAttrDef, kUnknownIteration}};
  for (const Case& c : cases) {
    EXPECT_EQ(NWDSCloseIteration(context, c.handle, c.op), c.status) << c.handle << " " << c.op;
  }
  EXPECT_EQ(control::Live().iterations, 0);
  // The variable still holds the closed handle, so this read tries to continue an ended iteration
  // and must not start a new one.
  EXPECT_EQ(NWDSReadAttrDef(context, kInfoNames, true, nullptr, &iteration, small),
            kUnknownIteration);

  // A read that fails, here through a handle of the other kind, ends the iteration.
  iteration = -1;
  // Starting again from -1 gives a fresh handle, live until the class read below is given it.
  ASSERT_EQ(NWDSReadAttrDef(context, kInfoNames, true, nullptr, &iteration, small), kNdsOk);
  EXPECT_EQ(NWDSReadClassDef(context, kInfoNames, true, nullptr, &iteration, small),
            kUnknownIteration);
  EXPECT_EQ(control::Live().iterations, 0);
  EXPECT_EQ(NWDSReleaseBuf(small), kNdsOk);
}

}  // namespace
}  // namespace nds::testing
