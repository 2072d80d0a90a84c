// The client's copy of the schema: found in any letter case, attributes and
// classes apart, the first of two alike names found, loaded through the seam.
#include "client/schema.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "client/store_overlay.h"

namespace nds {
namespace {

// Builds small schemas by hand and checks how Schema and SchemaClass order, find and give back
// what they hold. NamedAttr and NamedClass make definitions with nothing but a name set;
// FixedDirectory keeps lists of them and plays them into a SchemaSink. A test either goes through
// Load or appends straight to the Schema. Expected positions count from 0, separately for
// attributes and for classes.
AttrDef NamedAttr(std::string name) {
  AttrDef def;
  def.name = std::move(name);
  return def;
}

ClassDef NamedClass(std::string name) {
  ClassDef def;
  def.name = std::move(name);
  return def;
}

// A directory that hands over a fixed schema, or fails after handing some.
class FixedDirectory : public Directory {
 public:
  std::vector<AttrDef> attrs;
  std::vector<ClassDef> classes;
  bool failAfterAttrs = false;

  NdsStatus ReadSettings(TreeSettings*) override { return kNdsOk; }
  NdsStatus ReadRootRights(std::uint32_t*) override { return kNdsOk; }
  NdsStatus ReadRootRightsOf(const std::string&, std::uint32_t*) override { return kNdsOk; }
  NdsStatus LoadSchema(SchemaSink* sink) override {
    sink->Counts(attrs.size(), classes.size());
    for (const AttrDef& def : attrs) sink->Attr(def);
    if (failAfterAttrs) {
      error_ = "cut off";
      return kStoreUnreadable;
    }
    for (const ClassDef& def : classes) sink->Class(def);
    return kNdsOk;
  }
  NdsStatus DefineAttr(const AttrDef&) override { return kNdsOk; }
  NdsStatus DefineClass(const ClassDef&) override { return kNdsOk; }
  NdsStatus AddOptional(const std::string&, const std::string&) override { return kNdsOk; }
  std::unique_ptr<Directory> DryRun() override { return std::make_unique<StoreOverlay>(*this); }
  const std::string& error() const override { return error_; }

 private:
  std::string error_;
};

TEST(SchemaTest, NamesAreFoundInAnyLetterCaseAttributesAndClassesApart) {
  FixedDirectory tree;
  tree.attrs = {NamedAttr("Locker Code"), NamedAttr("\u00C9tage Code"), NamedAttr("Zone")};
  // "Zone" is attribute 2 but class 0, so a lookup in the wrong name space shows up as a wrong
  // position.
  tree.classes = {NamedClass("Zone"), NamedClass("Top")};
  Schema schema;
  ASSERT_EQ(schema.Load(&tree), kNdsOk);

  struct Case {
    const char* name;
    std::optional<std::size_t> attr;
    std::optional<std::size_t> cls;
  };
  // Folding covers letter case beyond ASCII but not spacing: "Locker  Code" with two spaces finds
  // nothing, and neither does an empty name.
  const Case cases[] = {
      {"locker code", 0, std::nullopt},
      {"LOCKER CODE", 0, std::nullopt},
      {"\u00E9tage code", 1, std::nullopt},
      {"\u00C9TAGE CODE", 1, std::nullopt},
      {"zONE", 2, 0},
      {"top", std::nullopt, 1},
      {"Locker  Code", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the case in a failure message, as every row runs through the same two checks.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(schema.FindAttr(c.name), c.attr);
    EXPECT_EQ(schema.FindClass(c.name), c.cls);
  }
}

TEST(SchemaTest, OfTwoNamesThatFoldAlikeTheFirstIsFound) {
  // A tree store loaded as its files stand may hold both.
  Schema schema;
  schema.AppendAttr(NamedAttr("Colour"));
  schema.AppendAttr(NamedAttr("COLOUR"));
  schema.AppendClass(NamedClass("shelf"));
  schema.AppendClass(NamedClass("Shelf"));
  EXPECT_EQ(schema.FindAttr("colour"), 0u);
  EXPECT_EQ(schema.FindAttr("COLOUR"), 0u);
  EXPECT_EQ(schema.FindClass("Shelf"), 0u);
  // The second spelling stays in the list at position 1 although no lookup by name leads to it.
  ASSERT_EQ(schema.attrs().size(), 2u);
  EXPECT_EQ(schema.attrs()[1].name, "COLOUR");
}

TEST(SchemaTest, AddedDefinitionsGoLastAndAnOptionalAttributeToTheEndOfItsList) {
  FixedDirectory tree;
  ClassDef user = NamedClass("User");
  user.items[kOptionalAttrs] = {"Phone"};
  tree.classes = {NamedClass("Top"), user};
  Schema schema;
  ASSERT_EQ(schema.Load(&tree), kNdsOk);

  schema.AppendClass(NamedClass("Shelf"));
  // Position 1 is "User", since "Top" was loaded at 0; the new "Shelf" took 2.
  schema.AppendOptional(1, "Locker Code");
  ASSERT_EQ(schema.classes().size(), 3u);
  EXPECT_EQ(schema.classes()[1].name, "User");
  EXPECT_EQ(schema.classes()[1].Def().items[kOptionalAttrs],
            (std::vector<std::string>{"Phone", "Locker Code"}));
  // Comparing the whole definition shows that the append changed nothing but the optional list.
  ClassDef grown = user;
  grown.items[kOptionalAttrs].push_back("Locker Code");
  EXPECT_EQ(schema.classes()[1].Def(), grown);
  EXPECT_EQ(schema.FindClass("shelf"), 2u);
  EXPECT_EQ(schema.FindClass("user"), 1u);
}

// A class keeps its item names in one block of text and gives back each
// list as it was, empty lists and names included.
TEST(SchemaTest, ClassesKeepEveryListAsItWas) {
  ClassDef def = NamedClass("Shelf");
  def.flags = 6;
  def.asn1 = {0x2a, 0x03};
  // Lists of 1, 0, 2, 1 and 3 names. The second has no name and the fourth has one empty name;
  // neither adds text, so only the counts, 0 and 1, tell them apart.
  def.items = {std::vector<std::string>{"Top"},
               {},
               {"CN", "\u00C9tage"},
               {""},
               {"Locker Code", "Phone", "Zone"}};
  SchemaClass kept = SchemaClass::From(def);
  EXPECT_EQ(kept.Def(), def);
  EXPECT_EQ(kept.ItemCount(kContainmentClasses), 0u);
  EXPECT_EQ(kept.ItemCount(kMandatoryAttrs), 1u);
  EXPECT_EQ(kept.Item(kMandatoryAttrs, 0), "");
  EXPECT_EQ(kept.Item(kNamingAttrs, 1), "\u00C9tage");
  EXPECT_EQ(kept.Item(kOptionalAttrs, 2), "Zone");
  // The optional list grows from three names to four; def gets the same name so that the two can
  // be compared again.
  kept.AppendOptional("Badge");
  def.items[kOptionalAttrs].push_back("Badge");
  EXPECT_EQ(kept.Def(), def);
  EXPECT_EQ(SchemaClass::From(ClassDef{}).Def(), ClassDef{});
}

TEST(SchemaTest, FailedLoadLeavesTheSchemaEmpty) {
  FixedDirectory tree;
  tree.attrs = {NamedAttr("Alpha")};
  tree.classes = {NamedClass("Top")};
  Schema schema;
  // The first load must succeed, so that the failing one has old definitions to clear as well as
  // its own partial ones.
  ASSERT_EQ(schema.Load(&tree), kNdsOk);
  tree.failAfterAttrs = true;
  EXPECT_EQ(schema.Load(&tree), kStoreUnreadable);
  EXPECT_TRUE(schema.attrs().empty());
  EXPECT_TRUE(schema.classes().empty());
  // Lookups are checked as well as the lists, because a leftover index entry would give a position
  // past the end of an empty list.
  EXPECT_EQ(schema.FindAttr("Alpha"), std::nullopt);
  EXPECT_EQ(schema.FindClass("Top"), std::nullopt);
}

}  // namespace
}  // namespace nds
