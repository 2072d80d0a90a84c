// The reasons of failed calls: each failure of the directory leaves its
// reason once, for the line after the call's failure; a call that succeeds
// leaves none, so no reason can follow a later failure; other notices stay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/notices.h"
#include "client/session.h"
#include "client/test_tree.h"
#include "common/nwclient.h"

namespace nds::testing {
namespace {

// Takes the lines out as it lists them, so each check sees only what was queued since the last
// one. Tests also call it just to empty the queue.
std::vector<std::string> Queued() {
  std::vector<std::string> lines;
  for (std::string line; NdsNextNotice(&line);) lines.push_back(line);
  return lines;
}

// Changes the store through a connection of its own, behind the client's back. A failed ASSERT
// leaves only this helper; the test that called it runs on.
void RawSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Mixes both kinds around a mark: only the reason queued after it goes, and the lines that stay
// keep their order.
TEST(NoticesTest, WithdrawnReasonsAreThoseSinceTheMarkAndNoOtherNotices) {
  // The queue outlives a single test, so lines left by another one are dropped first.
  Queued();
  AddReason("an earlier failure");
  const std::uint64_t mark = NoticeMark();
  AddNotice("a password file others may read");
  AddReason("a refusal met on the way");
  AddNotice("a definition that cannot be placed");
  WithdrawReasonsSince(mark);
  EXPECT_THAT(Queued(),
              ::testing::ElementsAre("an earlier failure", "a password file others may read",
                                     "a definition that cannot be placed"));
  // The line feed, byte 0a, comes out as a backslash and its two hex digits, so one notice remains
  // one printed line.
  AddReason("line\nend");
  EXPECT_THAT(Queued(), ::testing::ElementsAre("line\\0aend"));
}

// Starts each test with an empty queue, since the tests compare its whole contents.
class ReasonsTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    Queued();
  }

  // Gives every attribute the same definition, so tests differ only in the name; a second call
  // with one name is a duplicate.
  NdsStatus DefineAttr(NdsContext context, const char* name) {
    NdsAttrInfo info{};
    info.syntax = 3;
    info.upper = 32;
    return NWDSDefineAttr(context, name, &info);
  }
};

// Each failed call over a tree store, and the one line after it.
TEST_F(ReasonsTest, EachFailureOfATreeStoreLeavesItsReasonOnce) {
  // Each case damages the store at a different stage: before connecting, before the schema is
  // loaded, or under a session already connected.
  const struct {
    const char* name;
    // Damages the store; returns the failed call's status, or 0 when it succeeded.
    std::function<int()> fail;
    // An int, because the cases end in calls with different return types.
    int status;
    std::string reason;  // "$TREE" the store's path
  } cases[] = {
      {"NoStore",
       [this] {
         // Points the client at a path with no store, so the $TREE of this reason is that path and
         // not the tree made for the case.
         setenv("NDS_TREE", Path("none.tree").c_str(), 1);
         NdsConnHandle conn = 0;
         return NWGetPreferredDSServer(&conn);
       },
       kNoDsConnection, "NDS_TREE: $TREE: no such tree store"},
      {"NoSettings",
       [this] {
         RawSql(tree_, "DELETE FROM settings");
         NdsConnHandle conn = 0;
         return NWGetPreferredDSServer(&conn);
       },
       kNoDsConnection, "NDS_TREE: $TREE: the tree store holds no settings"},
      {"DamagedSchema",
       [this] {
         // Overwrites the item lists of every class with four bytes. The damage shows when the
         // context is created, so the case sets up the code page first to get that far.
         RawSql(tree_, "UPDATE classes SET items = x'01000000'");
         NdsLocaleInfo locale{};
         NWQueryLocale(&locale);
         NWInitUnicodeTables(locale.countryId, locale.codePage);
         return static_cast<int>(NWDSCreateContext());
       },
       kNoContext, "damaged tree store: the item lists of class <Top> are cut or overlong"},
      {"SettingsGoneBeforeTheFirstChange",
       [this] {
         // Connects while the store is still whole; the settings vanish afterwards, and the first
         // change is the call that finds out.
         const NdsContext context = Connect();
         RawSql(tree_, "DELETE FROM settings");
         return static_cast<int>(DefineAttr(context, "Room"));
       },
       kStoreUnreadable, "the tree store holds no settings"},
      {"RightsUnreadable",
       [this] {
         // Again the damage follows the connection, so the failure comes from the rights query
         // itself and its reason names the identity asked about.
         const NdsContext context = Connect();
         RawSql(tree_, "DROP TABLE rights");
         std::uint32_t rights = 0;
         return static_cast<int>(NWDSGetEffectiveRights(context, "CN=Admin.O=Kestrova", "[Root]",
                                                        "[All Attributes Rights]", &rights));
       },
       kStoreUnreadable, "cannot read the rights of <CN=Admin.O=Kestrova> (no such table: rights)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case needs a new tree, as the one before it may have ruined its own.
    MakeTree({Attr("Locker Code")}, {Class("Top")});
    // Drops whatever making the tree queued, so that the check below sees the failed call's lines
    // alone.
    Queued();

    EXPECT_EQ(c.fail(), c.status);

    std::string reason = c.reason;
    if (reason.find("$TREE") != std::string::npos) {
      // Looked up after the call, because a case may have changed NDS_TREE; 5 is the length of
      // "$TREE".
      reason.replace(reason.find("$TREE"), 5, std::getenv("NDS_TREE"));
    }
    // Matches the whole queue, so a reason given twice or a stray second line fails the case too.
    EXPECT_THAT(Queued(), ::testing::ElementsAre(reason));
    // Some cases load the tables; they are freed here so that the next case starts without them.
    NWFreeUnicodeTables();
  }
}

// Without a connection each call that fails for want of one gives the
// reason again, and only that call.
TEST_F(ReasonsTest, EveryCallWithoutAConnectionGivesWhy) {
  unsetenv("NDS_TREE");
  const std::string why =
      "NDS_TREE: not set; it names the tree: a tree store's path or an LDAP URL (ldap://, "
      "ldaps://, ldapi://)";
  NdsConnHandle conn = 0;
  EXPECT_EQ(NWGetPreferredDSServer(&conn), kNoDsConnection);
  EXPECT_THAT(Queued(), ::testing::ElementsAre(why));
  NdsLocaleInfo locale{};
  NWQueryLocale(&locale);
  EXPECT_EQ(NWInitUnicodeTables(locale.countryId, locale.codePage), kNdsOk);
  // Loading the tables needs no connection; it succeeds and must not repeat the reason of the
  // failure before it.
  EXPECT_THAT(Queued(), ::testing::IsEmpty());
  EXPECT_EQ(NWGetPreferredDSServer(&conn), kNoDsConnection);
  EXPECT_EQ(NWDSCreateContext(), kNoContext);
  // Two different calls failed since the last check, so the same line stands twice: equal reasons
  // are not merged.
  EXPECT_THAT(Queued(), ::testing::ElementsAre(why, why));
  NWFreeUnicodeTables();
}

// A directory that meets a refusal on the way and then does what was asked,
// as an LDAP server whose failed change was applied all the same.
class RecoveringDirectory : public Directory {
 public:
  // Takes over the real directory and passes every call but DefineAttr straight to it.
  explicit RecoveringDirectory(std::unique_ptr<Directory> tree) : tree_(std::move(tree)) {}
  NdsStatus ReadSettings(TreeSettings* settings) override { return tree_->ReadSettings(settings); }
  NdsStatus ReadRootRights(std::uint32_t* rights) override { return tree_->ReadRootRights(rights); }
  NdsStatus ReadRootRightsOf(const std::string& identity, std::uint32_t* rights) override {
    return tree_->ReadRootRightsOf(identity, rights);
  }
  NdsStatus LoadSchema(SchemaSink* sink) override { return tree_->LoadSchema(sink); }
  // Queues a reason and a notice before the outcome is known, then succeeds or fails by name.
  // "Refused" never reaches the tree behind; any other name gets that tree's own status.
  NdsStatus DefineAttr(const AttrDef& def) override {
    AddReason("cannot define attribute <" + def.name + ">: the server is busy");
    AddNotice("the server took <" + def.name + "> on its second try");
    return def.name == "Refused" ? kStoreUnreadable : tree_->DefineAttr(def);
  }
  NdsStatus DefineClass(const ClassDef& def) override { return tree_->DefineClass(def); }
  NdsStatus AddOptional(const std::string& className, const std::string& attrName) override {
    return tree_->AddOptional(className, attrName);
  }
  // Hands out the inner tree's dry run unwrapped, so definitions tried there queue none of the
  // lines above.
  std::unique_ptr<Directory> DryRun() override { return tree_->DryRun(); }
  const std::string& error() const override { return tree_->error(); }

 private:
  std::unique_ptr<Directory> tree_;
};

// Runs the same directory through a success and a failure: the reason is withdrawn in the first
// and kept in the second, while the notice stays in both.
TEST_F(ReasonsTest, ACallThatSucceedsLeavesNoReasonForALaterFailure) {
  MakeTree({Attr("Locker Code")}, {Class("Top")});
  const NdsContext context = Connect();
  Session& session = TheSession();
  // The wrapper is built around the moved directory before the assignment, so the session ends up
  // owning the wrapper and the wrapper the tree.
  session.directory = std::make_unique<RecoveringDirectory>(std::move(session.directory));

  EXPECT_EQ(DefineAttr(context, "Room"), kNdsOk);
  EXPECT_THAT(Queued(), ::testing::ElementsAre("the server took <Room> on its second try"));

  // The queue is not read after this call; the check below finds lines for <Refused> alone, which
  // shows that the duplicate never got as far as the directory.
  EXPECT_EQ(DefineAttr(context, "Room"), kDuplicateDefinition);  // refused by the client first
  EXPECT_EQ(DefineAttr(context, "Refused"), kStoreUnreadable);
  EXPECT_THAT(Queued(),
              ::testing::ElementsAre("cannot define attribute <Refused>: the server is busy",
                                     "the server took <Refused> on its second try"));
  NWDSFreeContext(context);
  NWFreeUnicodeTables();
}

}  // namespace
}  // namespace nds::testing
