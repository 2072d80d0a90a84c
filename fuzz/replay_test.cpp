// Replays every seed and every kept fuzz finding through the restore stages
// and checks what each run must hold: no client resource left, and no change
// to the tree from a last line cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/store.h"
#include "fuzz/restore_driver.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// The regular files of a folder of the source tree, sorted; README files aside.
std::vector<fs::path> InputsOf(const std::string& folder) {
  std::vector<fs::path> inputs;
  const fs::path dir = fs::path(KESTROVA_SOURCE_DIR) / "fuzz" / folder;
  if (!fs::is_directory(dir)) return inputs;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().filename() != "README") {
      inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ExpectCleanRuns(const std::vector<fs::path>& inputs) {
  for (const fs::path& input : inputs) {
    const std::string bytes = Bytes(input);
    EXPECT_EQ(RestoreAndCheck(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
              "")
        << "input " << input.filename();
  }
}

TEST(ReplayTest, EverySeedRunsCleanAndReleasesEverything) {
  const std::vector<fs::path> seeds = InputsOf("seeds");
  ASSERT_FALSE(seeds.empty());
  ExpectCleanRuns(seeds);
}

TEST(ReplayTest, EveryKeptFindingRunsCleanAndReleasesEverything) {
  ExpectCleanRuns(InputsOf("regressions"));
}

// The names of the attributes in the tree that NDS_TREE names.
std::vector<std::string> TreeAttrNames() {
  std::string error;
  std::unique_ptr<nds::TreeStore> store = nds::TreeStore::Open(std::getenv("NDS_TREE"), &error);
  EXPECT_NE(store, nullptr) << error;
  std::vector<std::string> names;
  if (store == nullptr) return names;
  std::vector<nds::AttrDef> attrs;
  std::vector<nds::ClassDef> classes;
  EXPECT_TRUE(store->LoadSchema(&attrs, &classes)) << store->error();
  for (const nds::AttrDef& attr : attrs) names.push_back(attr.name);
  return names;
}

// The stages really reach the tree, and each input starts from the template:
// what one input defined is gone for the next.
TEST(ReplayTest, EachInputDefinesIntoAFreshCopyOfTheTemplateTree) {
  const std::string archive = "[Attributes]\r\nReplay Probe,2,3,1,8,0,\r\n[Classes]\r\n[EOF]\r\n";
  const std::vector<std::uint8_t> bytes(archive.begin(), archive.end());
  EXPECT_EQ(DescribeLeftovers(RestoreArchiveBytes(bytes.data(), bytes.size())),
            DescribeLeftovers(RunLeftovers{}));
  const std::vector<std::string> after = TreeAttrNames();
  EXPECT_EQ(std::count(after.begin(), after.end(), "Replay Probe"), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), "Locker Code"), 1);

  RestoreArchiveBytes(nullptr, 0);
  const std::vector<std::string> fresh = TreeAttrNames();
  EXPECT_EQ(std::count(fresh.begin(), fresh.end(), "Replay Probe"), 0);
  EXPECT_EQ(fresh.size() + 1, after.size());
}

}  // namespace
}  // namespace fuzz
