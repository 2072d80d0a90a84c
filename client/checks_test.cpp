// The size of the programs' buffers against the largest definition an archive
// can hold: it fits one result exactly, and nothing larger does.
#include "client/checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/results.h"
#include "common/archive_format.h"

namespace nds {
namespace {

// The names of an item line of exactly kMaxLineLength bytes that cost a
// buffer the most: one-character names (8 bytes for 2 bytes of the line, the
// name and its comma) and one name of two characters (12 for 3), which use
// the line to its last byte.
std::vector<std::string> CostliestList() {
  constexpr std::size_t kShort = (archive_format::kMaxLineLength - 2) / 2;
  std::vector<std::string> names(kShort, "a");
  names.push_back("bb");
  return names;
}

std::size_t LineLength(const std::vector<std::string>& names) {
  std::size_t length = names.size() - 1;  // the commas
  for (const std::string& name : names) length += name.size();
  return length;
}

TEST(FitsOneResultTest, LargestDefinitionAnArchiveHoldsFillsOneBufferExactly) {
  ClassDef def;
  // 32 characters outside the basic plane: 64 UTF-16 units, the costliest name.
  for (int i = 0; i < 32; ++i) def.name += "\U0001F600";
  def.asn1.assign(kNdsMaxIdLength, 0x2a);
  const std::vector<std::string> list = CostliestList();
  ASSERT_EQ(LineLength(list), archive_format::kMaxLineLength);
  for (auto& items : def.items) items = list;

  SchemaClass largest = SchemaClass::From(def);
  EXPECT_EQ(kResultHeader + EntrySize(largest, kInfoFull), kNdsBufferSize);
  EXPECT_TRUE(FitsOneResult(largest));
  largest.AppendOptional("c");
  EXPECT_FALSE(FitsOneResult(largest));
}

}  // namespace
}  // namespace nds
