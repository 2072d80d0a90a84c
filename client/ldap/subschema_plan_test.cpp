/*
 * Exercises the plan without a server: values are recorded as a dry run would, then followed,
 * batched and marked by hand. The batch tests check the returned end, which is one past the last
 * step, so a batch from step 2 that ends at 4 holds steps 2 and 3.
 */
#include "client/ldap/subschema_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nds::ldap {
namespace {

// The OID sits at offset 2 of the text, right after "( ", which the size test relies on when it
// swaps OIDs in place.
SubschemaValue Type(const std::string& oid, const std::string& name) {
  return {"attributeTypes", "( " + oid + " NAME '" + name + "' )", name, {}, "define " + name};
}

// mayAdded changes only that field and not the text, so two values can share an OID and still
// differ as plan steps.
SubschemaValue Class(const std::string& oid, const std::string& name,
                     const std::string& mayAdded = {}) {
  return {"objectClasses", "( " + oid + " NAME '" + name + "' )", name, mayAdded, "class " + name};
}

// A batch is the planned values of one attribute from a step on, each
// definition once.
TEST(SubschemaPlan, ABatchHoldsTheNextValuesOfOneAttributeEachDefinitionOnce) {
  SubschemaPlan plan;
  plan.Start();
  const std::vector<SubschemaValue> values = {
      Type("1.1", "a"),  Type("1.2", "b"),       Class("2.1", "c"),
      Class("2.2", "d"), Class("2.1", "c", "a"), Class("2.3", "e"),
  };
  for (const SubschemaValue& value : values) plan.Record(value);
  EXPECT_EQ(plan.BatchEnd(0), 2u);  // the types
  EXPECT_EQ(plan.BatchEnd(1), 2u);
  // Step 4 has the OID 2.1 that step 2 already put in the batch, so the batch stops before it
  // though the attribute is the same.
  EXPECT_EQ(plan.BatchEnd(2), 4u);  // c and d: c's optional attribute starts the next
  EXPECT_EQ(plan.BatchEnd(4), 6u);
  plan.Made(5);
  EXPECT_EQ(plan.BatchEnd(4), 5u);  // a value made already ends a batch
}

TEST(SubschemaPlan, TheRealRunFollowsItUntilAChangeItDoesNotHold) {
  SubschemaPlan plan;
  plan.Start();
  plan.Record(Type("1.1", "a"));
  plan.Record(Type("1.2", "b"));
  plan.Record(Type("1.3", "c"));
  // A start value that no step has, so the 0 below can only come from Follow.
  std::size_t step = 99;
  ASSERT_TRUE(plan.Follow(Type("1.1", "a"), &step));
  EXPECT_EQ(step, 0u);
  EXPECT_FALSE(plan.Follow(Type("1.9", "z"), &step));
  // This is the value at the cursor and would match, but the mismatch before it has already left
  // the plan.
  EXPECT_FALSE(plan.Follow(Type("1.2", "b"), &step));  // left for good
  plan.Start();                                        // a new dry run
  EXPECT_FALSE(plan.Follow(Type("1.1", "a"), &step));  // that planned nothing
}

TEST(SubschemaPlan, ABatchStaysWithinItsBounds) {
  SubschemaPlan plan;
  plan.Start();
  for (std::size_t i = 0; i < kMaxBatchValues + 5; ++i) {
    plan.Record(Type("1." + std::to_string(i), "t" + std::to_string(i)));
  }
  // These texts are about twenty bytes each, far below kMaxBatchBytes in total, so the count alone
  // ends the batch.
  EXPECT_EQ(plan.BatchEnd(0), kMaxBatchValues);
  EXPECT_EQ(plan.BatchEnd(kMaxBatchValues), kMaxBatchValues + 5);

  SubschemaPlan large;
  large.Start();
  SubschemaValue big = Type("1.1", "big");
  big.text = "( 1.1 NAME 'big' DESC '" + std::string(kMaxBatchBytes / 2, 'x') + "' )";
  large.Record(big);
  // Each copy gets an OID of its own, so that size and not a repeated definition ends the batch.
  // One text is 524288 + 26 bytes, and two make 1048628, just over the limit of 1048576.
  big.text.replace(2, 3, "1.2");
  large.Record(big);
  big.text.replace(2, 3, "1.3");
  large.Record(big);
  EXPECT_EQ(large.BatchEnd(0), 1u);
  SubschemaValue huge = Type("1.4", "huge");
  huge.text = "( 1.4 NAME 'huge' DESC '" + std::string(kMaxBatchBytes, 'x') + "' )";
  large.Record(huge);
  EXPECT_EQ(large.BatchEnd(3), 4u);  // one value alone however large
}

TEST(SubschemaPlan, ARefusedStepKeepsItsStatusAndLine) {
  SubschemaPlan plan;
  plan.Start();
  plan.Record(Class("2.1", "c"));
  plan.Record(Class("2.2", "d"));
  plan.Made(0);
  plan.Refused(1, kDuplicateDefinition, "class d: refused");
  EXPECT_EQ(plan.state(0), SubschemaPlan::State::kMade);
  EXPECT_EQ(plan.state(1), SubschemaPlan::State::kRefused);
  EXPECT_EQ(plan.refusal(1), kDuplicateDefinition);
  EXPECT_EQ(plan.refusalLine(1), "class d: refused");
}

}  // namespace
}  // namespace nds::ldap
