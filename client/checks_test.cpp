// The size of the programs' buffers against the largest definition an archive
// can hold: it fits one result exactly, and nothing larger does; and the
// lines of an archive against the readers' limit.
#include "client/checks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/codepage.h"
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

// A list of an archive line at the readers' limit is archived; one byte
// more is refused, counted in the workstation's code page: in 437 an "\u00E9"
// is one byte of the line, in UTF-8 two.
TEST(FitsArchiveLinesTest, ListsUpToTheReadersLimitInTheCodePage) {
  const std::unique_ptr<CodePage> cp437 = CodePage::Load(437);
  ASSERT_NE(cp437, nullptr);
  const std::string name32(32, 'n');
  const std::size_t names = (archive_format::kMaxLineLength + 1) / 33;  // each with its comma
  const std::size_t rest = archive_format::kMaxLineLength - (names * 33 - 1) - 1;
  const struct {
    const char* what;
    std::string last;  // after `names` names of 32 characters and a comma
    bool fits437;
    bool fitsUtf8;
  } cases[] = {
      {"at the limit", std::string(rest, 'x'), true, true},
      {"one past it", std::string(rest + 1, 'x'), false, false},
      {"at it in 437, past it in UTF-8", std::string(rest - 1, 'x') + "\u00E9", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const ItemList list : {kSuperClasses, kOptionalAttrs}) {
      ClassDef def;
      def.name = "Wide";
      def.items[list].assign(names, name32);
      def.items[list].push_back(c.last);
      const SchemaClass cls = SchemaClass::From(def);
      EXPECT_EQ(FitsArchiveLines(cls, cp437.get()), c.fits437);
      EXPECT_EQ(FitsArchiveLines(cls, nullptr), c.fitsUtf8);
    }
  }
}

}  // namespace
}  // namespace nds
