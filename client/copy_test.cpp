// A whole tree read through the client in portions, and its extensions
// defined through the client into a tree that has only the base part: the
// second tree then holds the first one's schema, field for field.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "client/control.h"
#include "client/test_tree.h"
#include "common/nwclient.h"

namespace nds::testing {
namespace {

class CopyTest : public ClientTest {};

// A definition as the client returned it; info is later passed unchanged to NWDSDefineAttr.
struct ReadAttr {
  std::string name;
  NdsAttrInfo info;
};

// The item lists keep the order in which the client yields them, because DefineClass writes them
// back by position.
struct ReadClass {
  std::string name;
  NdsClassInfo info;
  std::vector<std::string> items[kItemListCount];
};

// The reads' result buffers: smaller than the programs', so that the tree
// comes in several portions.
constexpr std::size_t kResultSize = 4096;

// Pads the number to three digits, so stem "Extension Class" and 7 give "Extension Class 007". A
// longer name would be cut to fit the array.
std::string Numbered(const char* stem, int i) {
  char name[kNdsMaxNameLength + 1];
  std::snprintf(name, sizeof(name), "%s %03d", stem, i);
  return name;
}

// Every attribute of the tree, with full reads of every portion.
std::vector<ReadAttr> ReadAllAttrs(NdsContext context, int* portions) {
  std::vector<ReadAttr> attrs;
  Buffer result(kResultSize);
  NdsIteration iteration = -1;
  // The read must run before the test, since -1 both starts an iteration and marks its end.
  // EXPECT_EQ does not leave the function, so the HasFailure check stops a failing read from
  // looping forever.
  do {
    EXPECT_EQ(NWDSReadAttrDef(context, kInfoFull, true, nullptr, &iteration, result.get()), 0);
    ++*portions;
    std::uint32_t count = 0;
    EXPECT_EQ(NWDSGetAttrCount(context, result.get(), &count), 0);
    // NWDSGetAttrDef takes no index: each call yields the next definition in the buffer, so the
    // count has to be fetched first and exactly that many taken.
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[kNdsMaxNameLength + 1] = "";
      ReadAttr attr{};
      EXPECT_EQ(NWDSGetAttrDef(context, result.get(), name, &attr.info), 0);
      attr.name = name;
      attrs.push_back(attr);
    }
  } while (iteration != -1 && !::testing::Test::HasFailure());
  return attrs;
}

// Every class of the tree with its five item lists.
std::vector<ReadClass> ReadAllClasses(NdsContext context, int* portions) {
  std::vector<ReadClass> classes;
  Buffer result(kResultSize);
  NdsIteration iteration = -1;
  do {
    EXPECT_EQ(NWDSReadClassDef(context, kInfoFull, true, nullptr, &iteration, result.get()), 0);
    ++*portions;
    std::uint32_t count = 0;
    EXPECT_EQ(NWDSGetClassDefCount(context, result.get(), &count), 0);
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[kNdsMaxNameLength + 1] = "";
      ReadClass cls{};
      EXPECT_EQ(NWDSGetClassDef(context, result.get(), name, &cls.info), 0);
      cls.name = name;
      // The lists follow their class in the buffer and are read by position. All of them must be
      // consumed, empty ones included, or the next NWDSGetClassDef would start in the wrong place.
      for (auto& list : cls.items) {
        std::uint32_t items = 0;
        EXPECT_EQ(NWDSGetClassItemCount(context, result.get(), &items), 0);
        for (std::uint32_t k = 0; k < items; ++k) {
          char item[kNdsMaxNameLength + 1] = "";
          EXPECT_EQ(NWDSGetClassItem(context, result.get(), item), 0);
          list.push_back(item);
        }
      }
      classes.push_back(cls);
    }
  } while (iteration != -1 && !::testing::Test::HasFailure());
  return classes;
}

// Packs the item lists into a buffer and defines the class from it. The first failing status skips
// all later calls and is returned, so the caller sees the original cause.
NdsStatus DefineClass(NdsContext context, const ReadClass& cls) {
  Buffer items;
  NdsStatus status = NWDSInitBuf(context, kVerbDefineClass, items.get());
  for (const auto& list : cls.items) {
    // Begun for empty lists too: nothing passed here says which list follows, so its position
    // alone identifies it.
    if (status == 0) status = NWDSBeginClassItem(context, items.get());
    for (const std::string& name : list) {
      if (status == 0) status = NWDSPutClassItem(context, items.get(), name.c_str());
    }
  }
  if (status == 0) status = NWDSDefineClass(context, cls.name.c_str(), &cls.info, items.get());
  return status;
}

TEST_F(CopyTest, ExtensionsReadInPortionsAreDefinedIntoABaseOnlyTreeFieldForField) {
  std::vector<AttrDef> baseAttrs = {Attr("CN", kNdsBaseFlag), Attr("Description", kNdsBaseFlag)};
  std::vector<ClassDef> baseClasses = {Class("Top", {}, {"Description"}),
                                       Class("Organization", {"Top"}, {"Description"})};
  // The flag is what later separates the base part from the extensions when the definitions are
  // copied.
  for (ClassDef& def : baseClasses) def.flags = kNdsBaseFlag;
  baseClasses[1].items[kNamingAttrs] = {"CN"};

  std::vector<AttrDef> attrs = baseAttrs;
  std::vector<ClassDef> classes = baseClasses;
  // Varies the fields so that a dropped or swapped one shows up. For i = 35 the flags are 2, the
  // next argument is 35 % 28 = 7, upper is 0xFFFFFFFF and asn1 holds the two bytes 35 and 36. The
  // asn1 length i % 33 runs from 0 to 32, the full range AttrDef allows.
  for (int i = 0; i < 90; ++i) {
    AttrDef def = Attr(Numbered("Extension Attribute", i), i % 2 ? 2 : 35,
                       static_cast<std::uint32_t>(i % 28));
    def.upper = i % 3 ? 0xFFFFFFFFu : 32u;
    for (int b = 0; b < i % 33; ++b) def.asn1.push_back(static_cast<std::uint8_t>(b + i));
    attrs.push_back(def);
  }
  // The classes form a chain: 000 sits under Top and 029 under 028, so they can be defined just in
  // this order.
  for (int i = 0; i < 30; ++i) {
    ClassDef def =
        Class(Numbered("Extension Class", i), {i ? Numbered("Extension Class", i - 1) : "Top"});
    def.flags = 2;
    def.asn1 = {0x2a, 0x03, static_cast<std::uint8_t>(i)};
    def.items[kContainmentClasses] = {"Organization"};
    def.items[kNamingAttrs] = {"CN"};
    def.items[kMandatoryAttrs] = {"CN", Numbered("Extension Attribute", i)};
    // Gives 0 to 8 optional attributes, counted down from 089: class 008 gets 089 to 082 and class
    // 009 none. The mandatory ones stop at 029, so the two lists never share a name.
    for (int k = 0; k < i % 9; ++k) {
      def.items[kOptionalAttrs].push_back(Numbered("Extension Attribute", 89 - k));
    }
    classes.push_back(def);
  }

  // The source tree, read through the client.
  MakeTree(attrs, classes);
  // Taken from the store itself, so the final comparison does not depend on the client's reading
  // code.
  const std::string sourceSchema = StoreSchemaText();
  NdsContext context = Connect();
  int attrPortions = 0;
  int classPortions = 0;
  const std::vector<ReadAttr> readAttrs = ReadAllAttrs(context, &attrPortions);
  const std::vector<ReadClass> readClasses = ReadAllClasses(context, &classPortions);
  ASSERT_FALSE(HasFailure());
  // At least two portions each prove that the reads really resumed an iteration; with one portion
  // the test would miss that path.
  EXPECT_GE(attrPortions, 2);
  EXPECT_GE(classPortions, 2);
  EXPECT_EQ(NWDSFreeContext(context), 0);
  NWFreeUnicodeTables();

  // The target tree has the base part only; the extensions go in through the client.
  MakeTree(baseAttrs, baseClasses);
  context = Connect();
  // Attributes go in before classes because the classes name them. Base definitions are skipped,
  // as the target tree has them already.
  for (const ReadAttr& attr : readAttrs) {
    if ((attr.info.flags & kNdsBaseFlag) != 0) continue;
    EXPECT_EQ(NWDSDefineAttr(context, attr.name.c_str(), &attr.info), 0) << attr.name;
  }
  for (const ReadClass& cls : readClasses) {
    if ((cls.info.flags & kNdsBaseFlag) != 0) continue;
    EXPECT_EQ(DefineClass(context, cls), 0) << cls.name;
  }
  EXPECT_EQ(NWDSFreeContext(context), 0);
  NWFreeUnicodeTables();

  // Comparing the whole text covers the order of the definitions as well as their fields.
  EXPECT_EQ(StoreSchemaText(), sourceSchema);
  EXPECT_EQ(control::Live().buffers, 0);
  EXPECT_EQ(control::Live().contexts, 0);
}

}  // namespace
}  // namespace nds::testing
