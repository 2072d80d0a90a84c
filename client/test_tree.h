// Test support for the client's unit tests: a tree store in a scratch folder
// that NDS_TREE names, a connected context, and the schema as readable text,
// seen both by the store and through the client's reads.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "client/control.h"
#include "client/store.h"
#include "common/nwclient.h"
#include "tests/scratch_folder.h"

namespace nds::testing {

nds::AttrDef Attr(std::string name, std::uint32_t flags = 0, std::uint32_t syntax = 3);
nds::ClassDef Class(std::string name, std::vector<std::string> supers = {},
                    std::vector<std::string> optional = {});

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // Makes the tree store and points NDS_TREE at it; the client starts afresh.
  void MakeTree(const std::vector<AttrDef>& attrs, const std::vector<ClassDef>& classes,
                const TreeSettings& settings = TreeSettings{});
  std::unique_ptr<TreeStore> OpenStore();
  // Loads the tables of the tree's code page and makes a context.
  NdsContext Connect();

  // The schema as text lines, one definition a line, in the tree's order.
  std::string StoreSchemaText();
  // The same, read through the client with full reads of every portion into
  // a result buffer of bufferSize bytes (the numbers of portions in the two
  // out-arguments); a failed call ends the text with a "failure:" line.
  std::string ClientSchemaText(NdsContext context, int* attrPortions = nullptr,
                               int* classPortions = nullptr,
                               std::size_t bufferSize = kNdsBufferSize);

  ::testing_support::ScratchFolder scratch_{"client-test"};
  const std::string& dir_ = scratch_.dir();
  std::string tree_;
};

// One buffer from NWDSAllocBuf, released at the end of the scope.
class Buffer {
 public:
  explicit Buffer(std::size_t size = kNdsBufferSize);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  NdsBuffer* get() const { return buffer_; }

 private:
  NdsBuffer* buffer_ = nullptr;
};

// Definitions as text: "name flags syntax lower upper id" and
// "name flags id | supers | containment | naming | mandatory | optional".
std::string AttrText(const AttrDef& def);
std::string ClassText(const ClassDef& def);

}  // namespace nds::testing
