// Schema changes: every refusal leaves the tree as it was; accepted changes
// are in the store at once and come back in the tree's order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "client/control.h"
#include "client/test_tree.h"
#include "common/nwclient.h"

namespace nds::testing {
namespace {

using Groups = std::vector<std::vector<std::string>>;

// "Ärger" and "ärger" in code page 850.
constexpr const char* kUpperArger =
    "\x8E"
    "rger";
// Differs from kUpperArger only in its first byte, 0x84 against 0x8E. Both lie above 0x7F, so the
// two names match only if letter case is folded for the code page and not for ASCII alone.
constexpr const char* kLowerArger =
    "\x84"
    "rger";

// Fixture whose helpers run the whole sequence of calls for one change and hand back a single
// status, the first refusal or kNdsOk. A test can therefore expect an exact status without caring
// whether the buffer call or the final call refused.
class ChangesTest : public ClientTest {
 protected:
  // The base class is set up first, then the tree is made, and only then does the context connect
  // to it. Site lists Locker Code twice, as naming and as optional attribute, while Building has
  // empty lists, so tests can add an optional attribute to it.
  void SetUp() override {
    ClientTest::SetUp();
    TreeSettings settings;
    settings.codePage = 850;
    ClassDef site = Class("Site", {"Top"}, {"Locker Code"});
    site.items[kNamingAttrs] = {"Locker Code"};
    MakeTree({Attr("Locker Code"), Attr("\u00C4rger")}, {Class("Top"), site, Class("Building")},
             settings);
    context_ = Connect();
  }

  // Fills an items buffer (verb 14) with `opened` groups, the names of groups
  // in each; returns the status of the first refused call.
  NdsStatus FillItems(NdsBuffer* buffer, const Groups& groups, std::size_t opened = 5) {
    NdsStatus status = NWDSInitBuf(context_, kVerbDefineClass, buffer);
    // Stops at the first refusal, so `status` still holds that refusal on return. Groups beyond
    // `opened` are never put into the buffer.
    for (std::size_t g = 0; g < opened && status == kNdsOk; ++g) {
      status = NWDSBeginClassItem(context_, buffer);
      // A group without names is still opened, since its place counts: {{"Top"}} with five opened
      // gives Top in the first group and four empty groups after it.
      if (g >= groups.size()) continue;
      for (const std::string& name : groups[g]) {
        if (status == kNdsOk) status = NWDSPutClassItem(context_, buffer, name.c_str());
      }
    }
    return status;
  }

  // Opens five groups however few the caller names, so {} means a class with five empty lists. A
  // refusal while filling is returned at once and the class is never sent.
  NdsStatus DefineClass(const char* name, const Groups& groups, std::uint32_t asn1Length = 0) {
    Buffer items;
    const NdsStatus status = FillItems(items.get(), groups);
    if (status != kNdsOk) return status;
    NdsClassInfo info{};
    info.asn1Length = asn1Length;
    return NWDSDefineClass(context_, name, &info, items.get());
  }

  // The info starts zeroed, so only the syntax, the upper bound of 32 and the identifier length
  // carry values. DefineAttr("Colour", 9, 3) later shows up in the store as "Colour 0 9 0 32
  // 000000", the three identifier bytes being zero.
  NdsStatus DefineAttr(const char* name, std::uint32_t syntax = 3, std::uint32_t asn1Length = 0) {
    NdsAttrInfo info{};
    info.syntax = syntax;
    info.upper = 32;
    info.asn1Length = asn1Length;
    return NWDSDefineAttr(context_, name, &info);
  }

  // Adds a single attribute per call. The buffer must be started for the modify verb before the
  // name goes in, and the class is changed only if both steps succeeded.
  NdsStatus AddOptional(const char* className, const char* attr) {
    Buffer attrs;
    NdsStatus status = NWDSInitBuf(context_, kVerbModifyClassDef, attrs.get());
    if (status == kNdsOk) status = NWDSPutAttrName(context_, attrs.get(), attr);
    if (status == kNdsOk) status = NWDSModifyClassDef(context_, className, attrs.get());
    return status;
  }

  // Set by SetUp. A test that makes a new tree or resets the process must assign it again before
  // using the helpers, which read it on each call.
  NdsContext context_ = kNoContext;
};

// Runs a table of refused changes against one tree. The cases can share it because a refusal must
// leave nothing behind; the same two baseline texts serve for the whole table.
TEST_F(ChangesTest, RefusedChangesLeaveStoreAndMemoryAsTheyWere) {
  const std::string thirtyThree(33, 'x');
  struct Case {
    const char* what;
    std::function<NdsStatus()> change;
    NdsStatus status;
  };
  // The lambdas run in the loop below, not while the table is built, so the baselines are taken
  // before the first change. They capture by reference, which is fine as `thirtyThree` outlives
  // the table's use.
  const Case cases[] = {
      {"attribute in another case", [&] { return DefineAttr("LOCKER code"); },
       kDuplicateDefinition},
      {"attribute with a non-ASCII letter in another case", [&] { return DefineAttr(kLowerArger); },
       kDuplicateDefinition},
      {"class in another case", [&] { return DefineClass("SITE", {}); }, kDuplicateDefinition},
      {"unknown syntax", [&] { return DefineAttr("Colour", kNdsMaxSyntax + 1); }, kUnknownSyntax},
      {"attribute identifier over 32", [&] { return DefineAttr("Colour", 3, 33); }, kBadIdentifier},
      {"class identifier over 32", [&] { return DefineClass("Shed", {}, 33); }, kBadIdentifier},
      {"name over 32", [&] { return DefineAttr(thirtyThree.c_str()); }, kNameTooLong},
      {"empty name", [&] { return DefineAttr(""); }, kBadArgument},
      {"missing super class",
       [&] {
         // The place of a list gives its meaning: super classes, containment classes, naming,
         // mandatory and optional attributes. Top exists and Hut does not, so the refusal must
         // come from the second name, which shows that checking goes on past the first.
         return DefineClass("Shed", {{"Top", "Hut"}});
       },
       kMissingClass},
      {"missing containment class",
       [&] {
         return DefineClass("Shed", {{}, {"Site", "Hut"}});
       },
       kMissingClass},
      {"missing naming attribute",
       [&] {
         return DefineClass("Shed", {{}, {}, {"Colour"}});
       },
       kMissingAttribute},
      {"missing mandatory attribute",
       [&] {
         return DefineClass("Shed", {{}, {}, {}, {"Colour"}});
       },
       kMissingAttribute},
      {"missing optional attribute",
       [&] {
         return DefineClass("Shed", {{}, {}, {}, {}, {"Colour"}});
       },
       kMissingAttribute},
      {"four groups",
       [&] {
         // The status of FillItems is ignored here: four groups are no error while the buffer is
         // being filled, and the shortfall is reported only when the class is defined.
         Buffer items;
         FillItems(items.get(), {}, 4);
         NdsClassInfo info{};
         return NWDSDefineClass(context_, "Shed", &info, items.get());
       },
       kBadItemGroups},
      {"item before its group",
       [&] {
         Buffer items;
         NWDSInitBuf(context_, kVerbDefineClass, items.get());
         return NWDSPutClassItem(context_, items.get(), "Top");
       },
       kBadItemGroups},
      {"sixth group",
       [&] {
         // FillItems opens five groups by default, so this call asks for the sixth and is itself
         // refused, before any class is defined.
         Buffer items;
         FillItems(items.get(), {});
         return NWDSBeginClassItem(context_, items.get());
       },
       kBadItemGroups},
      {"items buffer of another verb",
       [&] {
         Buffer items;
         NWDSInitBuf(context_, kVerbReadClassDef, items.get());
         NdsClassInfo info{};
         return NWDSDefineClass(context_, "Shed", &info, items.get());
       },
       kWrongVerb},
      {"released items buffer",
       [&] {
         // A plain pointer in place of the Buffer helper, since the case releases the buffer
         // itself and then passes the old pointer on. The call has to recognise it as no longer a
         // buffer.
         NdsBuffer* items = nullptr;
         NWDSAllocBuf(kNdsBufferSize, &items);
         FillItems(items, {});
         NWDSReleaseBuf(items);
         NdsClassInfo info{};
         return NWDSDefineClass(context_, "Shed", &info, items);
       },
       kNoBuffer},
      {"optional attribute absent", [&] { return AddOptional("Building", "Colour"); },
       kMissingAttribute},
      {"optional attribute already there", [&] { return AddOptional("Site", "locker CODE"); },
       kAlreadyOptional},
      {"modified class absent", [&] { return AddOptional("Shed", "Locker Code"); }, kNoSuchClass},
  };
  const std::string store = StoreSchemaText();
  const std::string memory = ClientSchemaText(context_);
  // If the baseline read had failed, later reads failing in the same way would compare equal and
  // the test would prove nothing.
  ASSERT_THAT(memory, ::testing::Not(::testing::HasSubstr("failure")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The change runs first and both texts are read after it, so a case that alters something
    // fails under its own trace. EXPECT lets the later cases run even then.
    EXPECT_EQ(c.change(), c.status);
    EXPECT_EQ(StoreSchemaText(), store);
    EXPECT_EQ(ClientSchemaText(context_), memory);
  }
  // After the reset a new context reads the schema afresh, so this compares what the store yields
  // with what the process had kept in memory.
  control::Reset();
  EXPECT_EQ(ClientSchemaText(Connect()), memory);
}

// The mask clears the write right alone and keeps the other bits, so the schema can still be read
// for the comparisons. The right is taken away after SetUp has connected and must count all the
// same. The three changes would otherwise be valid, so kNoAccess can have no other cause.
TEST_F(ChangesTest, CallerWithoutTheWriteRightChangesNothing) {
  ASSERT_TRUE(OpenStore()->WriteRights(TreeSettings{}.login, ~kNdsWriteRight));
  const std::string store = StoreSchemaText();
  const std::string memory = ClientSchemaText(context_);
  EXPECT_EQ(DefineAttr("Colour"), kNoAccess);
  EXPECT_EQ(DefineClass("Shed", {}), kNoAccess);
  EXPECT_EQ(AddOptional("Building", "Locker Code"), kNoAccess);
  EXPECT_EQ(StoreSchemaText(), store);
  EXPECT_EQ(ClientSchemaText(context_), memory);
}

TEST_F(ChangesTest, NewNamesWithAControlCharacterAreRefused) {
  const std::string store = StoreSchemaText();
  // A hex escape in a literal runs on while hex digits follow. These names work because the next
  // character is not one: "\x7Fout" is the byte 0x7F and then "out". A name such as "\x7Fadd"
  // would be read differently.
  for (const char* name : {"Bell\x07", "\x1B[31mRed", "Rub\x7Fout", "Tab\tName", "Line\nEnd"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DefineAttr(name), kBadName);
    EXPECT_EQ(DefineClass(name, {{"Top"}}), kBadName);
  }
  EXPECT_EQ(StoreSchemaText(), store);
  EXPECT_EQ(DefineAttr("Tilde~Name"), kNdsOk);  // 0x7E and every byte from 0x20 up are fine
}

// No list of a class may be longer than a line the archive's readers take
// (1,048,576 characters, a comma between two names), or the tree could not
// be archived; within that, every class fits one result (client/checks_test).
// 31,775 names of 32 characters take 1,048,574 characters: a name of one
// more character fits, one of two does not. Lists may name an attribute twice.
TEST_F(ChangesTest, NoListGrowsPastWhatAnArchiveLineHolds) {
  // Each name takes 33 characters with its comma, the last one none: 31,775 * 33 - 1 = 1,048,574.
  // A comma and a one-character name bring that to 1,048,576, exactly the limit.
  constexpr std::size_t kLongNames = 31'775;
  static_assert(kLongNames * 33 - 1 + 2 == archive_format::kMaxLineLength);
  // The text before the padding has 27 characters with its final space, so five more make 32, the
  // longest name the tree takes.
  const std::string longName = "Long Attribute Name Number " + std::string(5, 'x');
  const std::string fits(1, 'F');
  const std::string tooLong(2, 'T');
  // The attributes must exist before the classes list them, or the refusal would be
  // kMissingAttribute and the size would not be tested.
  for (const std::string& name : {longName, fits, tooLong, std::string("Extra")}) {
    ASSERT_EQ(DefineAttr(name.c_str()), kNdsOk) << name;
  }
  Groups full(5);
  full[kOptionalAttrs].assign(kLongNames, longName);
  // Comma and two characters make 1,048,577, one over the limit.
  full[kOptionalAttrs].push_back(tooLong);
  const std::string store = StoreSchemaText();
  EXPECT_EQ(DefineClass("Over Class", full), kDefinitionTooLarge);
  EXPECT_EQ(StoreSchemaText(), store);

  full[kOptionalAttrs].back() = fits;
  ASSERT_EQ(DefineClass("Full Class", full), kNdsOk);
  const std::string withFull = StoreSchemaText();
  // The list now stands at the limit, so even one more name is too much. This shows that the limit
  // holds for a change to an existing class as well as for a new one.
  EXPECT_EQ(AddOptional("Full Class", "Extra"), kDefinitionTooLarge);
  EXPECT_EQ(StoreSchemaText(), withFull);

  // Every class still comes back whole, so the tree can be archived.
  const std::string read = ClientSchemaText(context_);
  EXPECT_THAT(read, ::testing::Not(::testing::HasSubstr("failure")));
  // Full Class was defined last, so its line ends the store's text and the comparison can run from
  // there to the end. The whole texts would differ, since the client gives the name with the
  // non-ASCII letter in code page 850 and the store text has it in UTF-8. The leading line break
  // ties the match to the start of a line.
  const std::size_t fullLine = withFull.find("\nFull Class ");
  ASSERT_NE(fullLine, std::string::npos);
  EXPECT_TRUE(read.ends_with(withFull.substr(fullLine)));
}

// Makes a second tree with another login and connects again, because the context from SetUp was
// opened before it. The names "top" and "colour" also have to be found regardless of case.
TEST_F(ChangesTest, LoginMatchesItsGrantInAnyLetterCase) {
  TreeSettings settings;
  settings.login = "cn=ADMIN.o=kestrova";  // the grant is to CN=Admin.O=Kestrova
  MakeTree({Attr("Locker Code")}, {Class("Top")}, settings);
  context_ = Connect();
  EXPECT_EQ(DefineAttr("Colour"), kNdsOk);
  EXPECT_EQ(AddOptional("top", "colour"), kNdsOk);
}

// The attribute is written straight to the store, past the client's copy. Shed and Building have
// nothing to do with Colour, yet they are refused too: a stale copy stops a change whether or not
// it conflicts.
TEST_F(ChangesTest, ChangesAfterAnotherProgramChangedTheTreeWriteNothing) {
  // Another program defines Colour after this process read the schema: a
  // second Colour from this process's stale copy must not reach the tree.
  ASSERT_EQ(OpenStore()->DefineAttr(Attr("Colour")), kNdsOk);
  const std::string store = StoreSchemaText();
  const std::string memory = ClientSchemaText(context_);
  EXPECT_EQ(DefineAttr("Colour"), kStoreUnreadable);
  EXPECT_EQ(DefineClass("Shed", {}), kStoreUnreadable);
  EXPECT_EQ(AddOptional("Building", "Locker Code"), kStoreUnreadable);
  EXPECT_EQ(StoreSchemaText(), store);
  EXPECT_EQ(ClientSchemaText(context_), memory);

  control::Reset();
  context_ = Connect();
  // The fresh copy holds the other program's Colour, so defining it is now an ordinary duplicate,
  // and Building can take it as an optional attribute.
  EXPECT_EQ(DefineAttr("Colour"), kDuplicateDefinition);
  EXPECT_EQ(AddOptional("Building", "Colour"), kNdsOk);
}

// Names are given in other letter cases on purpose: "top", "building" and "colour" must be stored
// in the spelling the tree already has. New definitions come after the existing ones, and a new
// optional attribute goes to the end of its list.
TEST_F(ChangesTest, ChangesAreInTheTreesOrderForTheNextProcess) {
  ASSERT_EQ(DefineAttr("Colour", 9, 3), kNdsOk);
  ASSERT_EQ(DefineClass("Shed", {{"top"}, {"Site", "building"}, {"colour"}, {}, {"Locker Code"}}),
            kNdsOk);
  ASSERT_EQ(AddOptional("site", "COLOUR"), kNdsOk);
  ASSERT_EQ(AddOptional("Building", kUpperArger), kNdsOk);
  EXPECT_EQ(DefineAttr("colour"), kDuplicateDefinition);  // seen at once in memory

  const std::string expected =
      "Locker Code 0 3 1 64 -\n"
      "\u00C4rger 0 3 1 64 -\n"
      "Colour 0 9 0 32 000000\n"
      "Top 0 - |  |  |  |  | \n"
      "Site 0 - | Top |  | Locker Code |  | Locker Code,Colour\n"
      "Building 0 - |  |  |  |  | \u00C4rger\n"
      "Shed 0 - | Top | Site,Building | Colour |  | Locker Code\n";
  EXPECT_EQ(StoreSchemaText(), expected);
  control::Reset();
  const NdsContext context = Connect();
  std::string seen = ClientSchemaText(context);
  // The client hands names out in code page 850.
  for (std::size_t at; (at = seen.find(kUpperArger)) != std::string::npos;) {
    seen.replace(at, 1, "\u00C4");
  }
  EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace nds::testing
