#include "client/store_overlay.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/notices.h"
#include "client/test_tree.h"

namespace nds::testing {
namespace {

// The schema a directory hands out, a definition a line, in its order.
std::string SchemaText(Directory* directory) {
  struct Lines : SchemaSink {
    void Counts(std::size_t attrs, std::size_t classes) override {
      text += std::to_string(attrs) + " attributes, " + std::to_string(classes) + " classes\n";
    }
    void Attr(const AttrDef& def) override { text += "attr " + def.name + "\n"; }
    void Class(const ClassDef& def) override {
      text += "class " + def.name + " optional:";
      for (const std::string& name : def.items[kOptionalAttrs]) text += " " + name;
      text += "\n";
    }
    std::string text;
  } lines;
  const NdsStatus status = directory->LoadSchema(&lines);
  std::string reason;
  while (NdsNextNotice(&reason)) {
  }  // the reason is error()'s
  if (status != kNdsOk) return std::to_string(status) + " " + directory->error();
  return lines.text;
}

// Each change's status and reason, a line each.
using Step = std::function<NdsStatus(Directory*)>;
std::string RunSteps(Directory* directory, const std::vector<Step>& steps) {
  std::string text;
  for (const Step& step : steps) {
    const NdsStatus status = step(directory);
    text += std::to_string(status);
    if (status != kNdsOk) text += " " + directory->error();
    text += "\n";
  }
  std::string line;
  while (NdsNextNotice(&line)) text += "  " + line + "\n";
  return text;
}

class StoreOverlayTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    MakeTree({Attr("Locker Code")}, {Class("Top"), Class("Site", {"Top"})});
  }
};

// A dry run over a store gives, change for change, what the store itself
// then gives for the same changes, and leaves the store as it was; its reads
// see its changes in the tree's order.
TEST_F(StoreOverlayTest, ChangesMeetWhatTheStoreGivesAndAreSeenInOrder) {
  const std::vector<Step> steps = {
      [](Directory* d) { return d->DefineAttr(Attr("Colour")); },
      [](Directory* d) { return d->DefineClass(Class("Shed", {"Top"})); },
      [](Directory* d) { return d->AddOptional("Site", "Colour"); },
      [](Directory* d) { return d->AddOptional("Shed", "Locker Code"); },
      // Byte for byte: a class of another spelling is not the one checked.
      [](Directory* d) { return d->AddOptional("site", "Colour"); },
      [](Directory* d) { return d->AddOptional("Nowhere", "Colour"); },
  };
  std::unique_ptr<TreeStore> store = OpenStore();
  ASSERT_NE(SchemaText(store.get()), "");
  const std::string before = StoreSchemaText();
  std::unique_ptr<Directory> dryRun = store->DryRun();
  const std::string tried = RunSteps(dryRun.get(), steps);
  EXPECT_EQ(tried,
            "0\n0\n0\n0\n"
            "-661 cannot add <Colour> to class <site>: no such class\n"
            "-661 cannot add <Colour> to class <Nowhere>: no such class\n"
            "  cannot add <Colour> to class <site>: no such class\n"
            "  cannot add <Colour> to class <Nowhere>: no such class\n");
  const std::string seen = SchemaText(dryRun.get());
  EXPECT_EQ(seen,
            "2 attributes, 3 classes\n"
            "attr Locker Code\nattr Colour\n"
            "class Top optional:\nclass Site optional: Colour\nclass Shed optional: Locker Code\n");
  dryRun.reset();
  EXPECT_EQ(StoreSchemaText(), before);

  EXPECT_EQ(RunSteps(store.get(), steps), tried);
  EXPECT_EQ(SchemaText(store.get()), seen);
}

// Another program's change since the client read the schema fails each
// change of the dry run, and its first read of the schema, as it fails the
// store's own; a dry run made before any read takes the schema as it is.
TEST_F(StoreOverlayTest, StoreChangedSinceItsSchemaWasReadIsRefused) {
  const std::vector<Step> steps = {
      [](Directory* d) { return d->AddOptional("Site", "Locker Code"); },
      [](Directory* d) { return d->DefineAttr(Attr("Colour")); },
  };
  std::unique_ptr<TreeStore> store = OpenStore();
  {
    std::unique_ptr<Directory> unread = store->DryRun();
    ASSERT_TRUE(OpenStore()->AddDefinitions({Attr("Before Any Read")}, {}));
    EXPECT_EQ(RunSteps(unread.get(), steps), "0\n0\n");
  }
  ASSERT_NE(SchemaText(store.get()), "");
  std::unique_ptr<Directory> dryRun = store->DryRun();
  ASSERT_TRUE(OpenStore()->AddDefinitions({Attr("Elsewhere")}, {}));
  const std::string changed =
      ": the tree store was changed by another program since its schema was read";
  EXPECT_EQ(RunSteps(dryRun.get(), steps),
            "-661 cannot add <Locker Code> to class <Site>" + changed + "\n" +
                "-661 cannot add definitions" + changed + "\n" +
                "  cannot add <Locker Code> to class <Site>" + changed + "\n" +
                "  cannot add definitions" + changed + "\n");
  EXPECT_EQ(SchemaText(dryRun.get()), "-661 cannot read the schema" + changed);
  EXPECT_EQ(RunSteps(store.get(), steps), RunSteps(dryRun.get(), steps));
}

}  // namespace
}  // namespace nds::testing
