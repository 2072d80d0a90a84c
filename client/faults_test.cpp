// The fault plan: which call fails, what it returns, that it does nothing
// else, and that every firing is counted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/control.h"
#include "client/test_tree.h"
#include "common/nwclient.h"

namespace nds::testing {
namespace {

class FaultsTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    // Runs after the base SetUp; each test then adds its own faults on top of this one-attribute
    // tree.
    MakeTree({Attr("Alpha")}, {});
  }
};

// Allocates four buffers in turn and tells which allocations failed.
std::string AllocationOutcomes() {
  std::string outcome;
  for (int i = 0; i < 4; ++i) {
    NdsBuffer* buffer = reinterpret_cast<NdsBuffer*>(&outcome);  // must come back null on failure
    const NdsStatus status = NWDSAllocBuf(kNdsBufferSize, &buffer);
    // The "!" marks a failed call that left the pointer non-null, so an expected "-601 " checks
    // both the status and the cleared pointer.
    outcome += status == kNdsOk ? "ok " : std::to_string(status) + (buffer ? "! " : " ");
    // Releasing at once lets the caller expect zero live buffers whichever of the four calls
    // failed.
    if (status == kNdsOk) NWDSReleaseBuf(buffer);
  }
  return outcome;
}

TEST_F(FaultsTest, NthCallOnlyOrOnwardInProcess) {
  struct Case {
    std::uint32_t occurrence;
    bool onward;
    const char* outcome;
    std::uint32_t fired;
  };
  // With {2, true}, calls 2, 3 and 4 satisfy n >= 2, hence three firings. With {5, false}, the
  // four calls never reach the fifth, hence none.
  const Case cases[] = {{2, false, "ok -601 ok ok ", 1},
                        {2, true, "ok -601 -601 -601 ", 3},
                        {1, true, "-601 -601 -601 -601 ", 4},
                        {5, false, "ok ok ok ok ", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.occurrence) + (c.onward ? "+" : ""));
    control::Reset();
    control::AddFault("NWDSAllocBuf", c.occurrence, c.onward, -601);
    EXPECT_EQ(AllocationOutcomes(), c.outcome);
    EXPECT_EQ(control::FaultsFired("NWDSAllocBuf"), c.fired);
    EXPECT_EQ(control::FaultsFired("NWDSReleaseBuf"), 0u);
    EXPECT_EQ(control::Live().buffers, 0);
  }
}

TEST_F(FaultsTest, StoreRulesFireAndAreCountedInTheStore) {
  FaultRule rule;
  rule.call = "NWDSAllocBuf";
  rule.occurrence = 3;
  rule.onward = true;
  rule.status = -650;
  ASSERT_TRUE(OpenStore()->AddFault(rule));
  control::Reset();
  // The rule covers calls 3 and 4 of the four, which is also why both fired counts below must be
  // 2.
  EXPECT_EQ(AllocationOutcomes(), "ok ok -650 -650 ");
  EXPECT_EQ(control::FaultsFired("NWDSAllocBuf"), 2u);

  // Read back through a store opened anew, so the count must have been written there and not just
  // kept in the client's plan.
  std::vector<FaultRule> rules;
  ASSERT_TRUE(OpenStore()->ReadFaults(&rules));
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].fired, 2u);

  control::ClearFaults();  // the store's rules stay
  control::Reset();
  // Two successes come first again, which shows that call counting restarted and the store's rule
  // was picked up once more.
  EXPECT_EQ(AllocationOutcomes(), "ok ok -650 -650 ");
}

// A faulted change reaches neither the store nor the schema in memory.
TEST_F(FaultsTest, FaultedCallDoesNothingElse) {
  const NdsContext context = Connect();
  control::AddFault("NWDSDefineAttr", 1, false, -601);
  // One snapshot serves both comparisons below: the store's schema and the client's own copy must
  // still equal it.
  const std::string before = StoreSchemaText();
  NdsAttrInfo info{};
  info.syntax = 3;
  EXPECT_EQ(NWDSDefineAttr(context, "Beta", &info), -601);
  EXPECT_EQ(StoreSchemaText(), before);
  EXPECT_EQ(ClientSchemaText(context), before);
  // Same arguments as the faulted call, so the planned fault was the sole reason for the failure.
  EXPECT_EQ(NWDSDefineAttr(context, "Beta", &info), kNdsOk);  // the second call runs

  control::AddFault("NWDSFreeContext", 1, false, -601);
  EXPECT_EQ(NWDSFreeContext(context), -601);
  // A faulted free leaves the context live, so it still has to be freed for real.
  EXPECT_EQ(control::Live().contexts, 1);
  EXPECT_EQ(NWDSFreeContext(context), kNdsOk);
}

TEST_F(FaultsTest, ContextAndServerCallsReturnThePlannedValue) {
  control::AddFault("NWIsDSServer", 1, false, 0);
  control::AddFault("NWDSCreateContext", 1, false, kNoContext);
  control::AddFault("NWGetPreferredDSServer", 1, false, 1);
  NdsConnHandle conn = 0;
  EXPECT_EQ(NWGetPreferredDSServer(&conn), 1);
  // The rule covered call 1, so this one runs and supplies the connection used below.
  ASSERT_EQ(NWGetPreferredDSServer(&conn), kNdsOk);
  char tree[kNdsNameAreaSize] = "untouched";
  EXPECT_EQ(NWIsDSServer(conn, tree), 0);
  // The planned 0 says nothing about whether the call ran; the unchanged buffer shows that it did
  // not.
  EXPECT_STREQ(tree, "untouched");
  ASSERT_EQ(NWInitUnicodeTables(1, 437), kNdsOk);
  EXPECT_EQ(NWDSCreateContext(), kNoContext);
  EXPECT_EQ(control::Live().contexts, 0);
  const NdsContext context = NWDSCreateContext();
  EXPECT_NE(context, kNoContext);
  for (const char* call : {"NWIsDSServer", "NWDSCreateContext", "NWGetPreferredDSServer"}) {
    EXPECT_EQ(control::FaultsFired(call), 1u) << call;
  }
  EXPECT_EQ(NWDSFreeContext(context), kNdsOk);
  NWFreeUnicodeTables();
}

}  // namespace
}  // namespace nds::testing
