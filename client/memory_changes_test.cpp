// Changes kept in memory (NdsKeepChangesInMemory, and a dry run from
// NdsBeginDryRun to NdsEndDryRun) over a tree store: checked and seen as
// real ones, and the store's files are left byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "client/control.h"
#include "client/test_tree.h"
#include "common/nwclient.h"

namespace nds::testing {
namespace {

namespace fs = std::filesystem;

// A file's size and a hash of its bytes, or "absent": two files of one
// digest hold the same bytes, and a failure stays one line.
std::string FileDigest(const std::string& path) {
  if (!fs::exists(path)) return "absent";
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return std::to_string(bytes.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>{}(bytes));
}

class MemoryChangesTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    MakeTree({Attr("Locker Code")}, {Class("Top"), Class("Site", {"Top"})});
  }

  NdsStatus DefineAttr(NdsContext context, const char* name) {
    NdsAttrInfo info{};
    info.syntax = 3;
    info.upper = 32;
    return NWDSDefineAttr(context, name, &info);
  }

  // A class under Top whose optional attributes are optional.
  NdsStatus DefineClass(NdsContext context, const char* name,
                        const std::vector<std::string>& optional) {
    Buffer items;
    NdsStatus status = NWDSInitBuf(context, kVerbDefineClass, items.get());
    for (int group = 0; group < 5 && status == kNdsOk; ++group) {
      status = NWDSBeginClassItem(context, items.get());
      const std::vector<std::string> names = group == 0   ? std::vector<std::string>{"Top"}
                                             : group == 4 ? optional
                                                          : std::vector<std::string>{};
      for (const std::string& item : names) {
        if (status == kNdsOk) status = NWDSPutClassItem(context, items.get(), item.c_str());
      }
    }
    NdsClassInfo info{};
    return status == kNdsOk ? NWDSDefineClass(context, name, &info, items.get()) : status;
  }

  NdsStatus AddOptional(NdsContext context, const char* className, const char* attr) {
    Buffer attrs;
    NdsStatus status = NWDSInitBuf(context, kVerbModifyClassDef, attrs.get());
    if (status == kNdsOk) status = NWDSPutAttrName(context, attrs.get(), attr);
    return status == kNdsOk ? NWDSModifyClassDef(context, className, attrs.get()) : status;
  }

  // The changes of one run, each status on a line, then the schema as the
  // client then reads it.
  std::string Changes(NdsContext context) {
    std::ostringstream out;
    out << "attr " << DefineAttr(context, "Colour") << "\n"
        << "class naming it " << DefineClass(context, "Shed", {"Colour"}) << "\n"
        << "optional of a stored class " << AddOptional(context, "Site", "Colour") << "\n"
        << "optional of the new class " << AddOptional(context, "Shed", "Locker Code") << "\n"
        << "attr again " << DefineAttr(context, "COLOUR") << "\n"
        << "class again " << DefineClass(context, "shed", {}) << "\n"
        << "optional again " << AddOptional(context, "Shed", "Colour") << "\n"
        << "replicas " << NdsWaitForReplicas(context) << "\n"
        << ClientSchemaText(context);
    return out.str();
  }
};

TEST_F(MemoryChangesTest, ChangesAreCheckedAndSeenAsRealOnesAndNeverWritten) {
  // Each run starts from the tree SetUp made; another program holding it
  // open keeps its own commit in the WAL, which a dry run must not copy.
  for (const bool heldOpen : {false, true}) {
    SCOPED_TRACE(heldOpen ? "store held open, a commit in its WAL" : "store closed, one file");
    MakeTree({Attr("Locker Code")}, {Class("Top"), Class("Site", {"Top"})});
    const std::string before = StoreSchemaText();
    // A stored rule that would fail the first define, and count its firing in the store.
    FaultRule rule;
    rule.call = "NWDSDefineAttr";
    rule.status = kNoAccess;
    std::unique_ptr<TreeStore> other = OpenStore();
    ASSERT_TRUE(other->AddFault(rule)) << other->error();
    if (!heldOpen) other.reset();
    const std::string store = FileDigest(tree_);
    const std::string wal = FileDigest(tree_ + "-wal");
    ASSERT_EQ(wal != "absent", heldOpen);

    control::Reset();
    ASSERT_EQ(NdsKeepChangesInMemory(), kNdsOk);
    const std::string inMemory = Changes(Connect());
    control::Reset();
    EXPECT_EQ(FileDigest(tree_), store);
    EXPECT_EQ(FileDigest(tree_ + "-wal"), wal);
    EXPECT_EQ(fs::exists(tree_ + "-shm"), heldOpen);

    // A fresh process sees none of them; the same changes made for real give the same run.
    other.reset();
    OpenStore()->ClearFaults();
    control::Reset();
    const NdsContext context = Connect();
    EXPECT_EQ(ClientSchemaText(context), before);
    EXPECT_EQ(inMemory, Changes(context));
    EXPECT_NE(StoreSchemaText(), before);
  }
}

TEST_F(MemoryChangesTest, ModeIsTakenUntilTheFirstChange) {
  struct Case {
    const char* what;
    bool changeFirst;
    NdsStatus keep;
    bool written;
  };
  const Case cases[] = {
      {"after attaching, before any change", false, kNdsOk, false},
      {"after a change", true, kOutOfOrder, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeTree({Attr("Locker Code")}, {Class("Top")});
    const NdsContext context = Connect();
    // A refused change writes nothing, so the mode may still be taken after it.
    EXPECT_EQ(DefineAttr(context, "LOCKER CODE"), kDuplicateDefinition);
    if (c.changeFirst) {
      ASSERT_EQ(DefineAttr(context, "First"), kNdsOk);
    }
    const std::string stored = StoreSchemaText();
    EXPECT_EQ(NdsKeepChangesInMemory(), c.keep);
    EXPECT_EQ(DefineAttr(context, "Colour"), kNdsOk);
    EXPECT_EQ(StoreSchemaText() != stored, c.written);
  }
}

TEST_F(MemoryChangesTest, StoreChangedByAnotherProgramIsStillRefused) {
  ASSERT_EQ(NdsKeepChangesInMemory(), kNdsOk);
  const NdsContext context = Connect();
  ASSERT_TRUE(OpenStore()->AddDefinitions({Attr("Elsewhere")}, {}));
  EXPECT_EQ(DefineAttr(context, "Colour"), kStoreUnreadable);
  EXPECT_EQ(AddOptional(context, "Site", "Locker Code"), kStoreUnreadable);
}

// A dry run inside a process that then writes (NdsBeginDryRun to
// NdsEndDryRun): its changes are checked and seen as real ones, meet no
// planned fault, and are forgotten at its end; the real changes after it
// give what it gave and meet the faults planned for them.
TEST_F(MemoryChangesTest, DryRunIsForgottenAtItsEndAndTheRealRunFollowsIt) {
  FaultRule rule;
  rule.call = "NWDSDefineAttr";
  rule.occurrence = 2;
  rule.status = kNoAccess;
  ASSERT_TRUE(OpenStore()->AddFault(rule));
  const std::string before = StoreSchemaText();
  const NdsContext context = Connect();
  ASSERT_EQ(NdsBeginDryRun(), kNdsOk);
  EXPECT_EQ(NdsBeginDryRun(), kOutOfOrder);
  EXPECT_EQ(NdsKeepChangesInMemory(), kOutOfOrder);
  const std::string tried = Changes(context);
  ASSERT_EQ(NdsEndDryRun(), kNdsOk);
  EXPECT_EQ(NdsEndDryRun(), kOutOfOrder);
  EXPECT_EQ(ClientSchemaText(context), before);
  EXPECT_EQ(StoreSchemaText(), before);
  // The fault planned for the second define fires at the second real one:
  // the dry run's defines were no calls of the fault plan.
  EXPECT_EQ(DefineAttr(context, "Colour"), kNdsOk);
  EXPECT_EQ(DefineAttr(context, "Hue"), kNoAccess);
  control::Reset();
  MakeTree({Attr("Locker Code")}, {Class("Top"), Class("Site", {"Top"})});
  EXPECT_EQ(Changes(Connect()), tried);
  EXPECT_NE(StoreSchemaText(), before);
}

TEST_F(MemoryChangesTest, NoDryRunWithinChangesKeptInMemory) {
  ASSERT_EQ(NdsKeepChangesInMemory(), kNdsOk);
  Connect();
  EXPECT_EQ(NdsBeginDryRun(), kOutOfOrder);
  EXPECT_EQ(NdsEndDryRun(), kOutOfOrder);
}

}  // namespace
}  // namespace nds::testing
