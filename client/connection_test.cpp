// Connection, locale, tables, contexts, identity and rights.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "client/control.h"
#include "client/test_tree.h"
#include "common/nwclient.h"

namespace nds::testing {
namespace {

class ConnectionTest : public ClientTest {};

// A workstation whose NDS_TREE names no readable store has no connection.
TEST_F(ConnectionTest, NoReadableStoreMeansNoConnection) {
  // This file exists and can be opened but holds no store, which sets it apart from the
  // missing-file case.
  std::ofstream(Path("garbage.tree")) << "not a tree store at all\n";
  struct Case {
    const char* what;
    const char* tree;  // null: unset
  };
  const Case cases[] = {{"unset", nullptr},
                        {"empty", ""},
                        {"missing file", "missing.tree"},
                        {"not a store", "garbage.tree"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.tree == nullptr) {
      unsetenv("NDS_TREE");
    } else {
      // The empty case must reach the variable as an empty string, so it bypasses Path, which is
      // for file names. The temporary string from Path lives until setenv returns, and setenv
      // copies it.
      setenv("NDS_TREE", *c.tree ? Path(c.tree).c_str() : "", 1);
    }
    // Drops the session of the case before, so that the next call opens the tree named now.
    control::Reset();
    NdsConnHandle conn = 0;
    EXPECT_EQ(NWGetPreferredDSServer(&conn), kNoDsConnection);
    NdsLocaleInfo locale{};
    NWQueryLocale(&locale);
    EXPECT_EQ(locale.countryId, 1);
    EXPECT_EQ(locale.codePage, 437);
    // Loading the tables succeeds without a connection. The kNoContext that follows is therefore
    // due to the missing directory, not to missing tables.
    ASSERT_EQ(NWInitUnicodeTables(locale.countryId, locale.codePage), kNdsOk);
    EXPECT_EQ(NWDSCreateContext(), kNoContext);
    NWFreeUnicodeTables();
    EXPECT_EQ(control::Live().contexts, 0);
    EXPECT_FALSE(control::Live().tables);
  }
}

TEST_F(ConnectionTest, ServerTreeAndLocaleComeFromTheStoreSettings) {
  struct Case {
    bool directoryServer;
    std::int32_t expected;
    const char* tree;
  };
  for (const Case c : {Case{true, 1, "LAB_TREE"}, Case{false, 0, "untouched"}}) {
    // Server, tree, country and code page all differ from the defaults in TreeSettings, so
    // matching answers can have come from the stored settings alone.
    TreeSettings settings;
    settings.server = "LAB-FS7";
    settings.tree = "LAB_TREE";
    settings.directoryServer = c.directoryServer;
    settings.countryId = 49;
    settings.codePage = 850;
    MakeTree({}, {}, settings);

    NdsConnHandle conn = 0;
    ASSERT_EQ(NWGetPreferredDSServer(&conn), kNdsOk);
    char server[kNdsNameAreaSize] = "";
    std::uint16_t volumes = 0;
    // Asks for the volume count and passes null for the other figures, which also checks that
    // unwanted figures are skipped.
    ASSERT_EQ(NWGetFileServerInformation(conn, server, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, &volumes, nullptr, nullptr),
              kNdsOk);
    EXPECT_STREQ(server, "LAB-FS7");
    EXPECT_GT(volumes, 0);
    // The marker text shows whether the area was written: it must survive when the answer is 0 and
    // be replaced by LAB_TREE when it is 1.
    char tree[kNdsNameAreaSize] = "untouched";
    EXPECT_EQ(NWIsDSServer(conn, tree), c.expected);
    EXPECT_STREQ(tree, c.tree);
    NdsLocaleInfo locale{};
    NWQueryLocale(&locale);
    EXPECT_EQ(locale.countryId, 49);
    EXPECT_EQ(locale.codePage, 850);
  }
}

TEST_F(ConnectionTest, ContextNeedsTablesAndEndsItsIterationsWhenFreed) {
  MakeTree({Attr("Alpha"), Attr("Beta")}, {});
  EXPECT_EQ(NWDSCreateContext(), kNoContext);  // no tables yet
  // A failed load must leave the session without tables, as it was before the call.
  EXPECT_EQ(NWInitUnicodeTables(1, 9999), kUnknownCodePage);
  EXPECT_FALSE(control::Live().tables);
  const NdsContext context = Connect();
  ASSERT_NE(context, kNoContext);

  // A tiny result buffer holds one definition per portion, so an iteration stays live.
  NdsBuffer* result = nullptr;
  ASSERT_EQ(NWDSAllocBuf(32, &result), kNdsOk);
  // -1 asks for a new read. A value other than -1 afterwards means that more portions are waiting,
  // so the session still holds the iteration.
  NdsIteration iteration = -1;
  ASSERT_EQ(NWDSReadAttrDef(context, kInfoNames, true, nullptr, &iteration, result), kNdsOk);
  EXPECT_NE(iteration, -1);
  EXPECT_EQ(control::Live().iterations, 1);

  EXPECT_EQ(NWDSFreeContext(context), kNdsOk);
  EXPECT_EQ(control::Live().iterations, 0);
  EXPECT_EQ(control::Live().contexts, 0);
  // The handle is spent after the first free, so a second free is an error, unlike a second
  // release of the tables.
  EXPECT_EQ(NWDSFreeContext(context), kBadContext);
  // The iteration number is stale as well by now, but the context is what gets reported.
  EXPECT_EQ(NWDSReadAttrDef(context, kInfoNames, true, nullptr, &iteration, result), kBadContext);
  // The buffer does not belong to the context: it outlives the free above and needs its own
  // release.
  EXPECT_EQ(NWDSReleaseBuf(result), kNdsOk);
  NWFreeUnicodeTables();
  NWFreeUnicodeTables();  // a second release does nothing
  EXPECT_FALSE(control::Live().tables);
}

TEST_F(ConnectionTest, IdentityAndItsRightsOnRoot) {
  struct Case {
    const char* login;
    const char* expectedName;
    std::uint32_t granted;  // granted to the identity; 0: no grant
  };
  // The rows cover the default login, a login without a grant, one with a partial grant of 3, and
  // no login at all, which is named [Public].
  const Case cases[] = {{"CN=Admin.O=Kestrova", "CN=Admin.O=Kestrova", kAllRights},
                        {"CN=Clerk.O=Kestrova", "CN=Clerk.O=Kestrova", 0},
                        {"CN=Reader.O=Kestrova", "CN=Reader.O=Kestrova", 3},
                        {"", "[Public]", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expectedName);
    TreeSettings settings;
    settings.login = c.login;
    MakeTree({}, {}, settings);
    // The default login gets no grant here, yet kAllRights is expected for it, so that grant has
    // to be in the tree MakeTree builds. Of the four rows, just Reader reaches WriteRights.
    if (c.granted != 0 && std::string(c.login) != TreeSettings{}.login) {
      ASSERT_TRUE(OpenStore()->WriteRights(c.login, c.granted));
    }
    // The grant was written straight to the store; starting afresh makes the client open the tree
    // with it in place.
    control::Reset();
    const NdsContext context = Connect();
    char name[kNdsMaxDnLength + 1] = "";
    ASSERT_EQ(NWDSWhoAmI(context, name), kNdsOk);
    EXPECT_STREQ(name, c.expectedName);
    // A start value that no row expects, so that an expected 0 proves the call wrote its result.
    std::uint32_t rights = 12345;
    ASSERT_EQ(NWDSGetEffectiveRights(context, name, "[Root]", "[All Attributes Rights]", &rights),
              kNdsOk);
    EXPECT_EQ(rights, c.granted);
    // The same query on an object other than [Root] is refused, even for an identity with all
    // rights.
    EXPECT_EQ(
        NWDSGetEffectiveRights(context, name, "O=Kestrova", "[All Attributes Rights]", &rights),
        kNoSuchObject);
    EXPECT_EQ(NWDSFreeContext(context), kNdsOk);
    NWFreeUnicodeTables();
  }
}

}  // namespace
}  // namespace nds::testing
