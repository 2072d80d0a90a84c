/*
 * Builds a tree store on disk for a test, connects the client to it, and turns a schema into text
 * so that two views of it can be compared. MakeTree writes the definitions and then sets NDS_TREE.
 * After that, StoreSchemaText loads them straight from the store, while ClientSchemaText pages
 * through them with client calls. Both paths end in AttrText and ClassText, attributes before
 * classes, so equal schemas in equal order give equal strings. Environment variables and client
 * state are process-wide, so SetUp and TearDown both clear them.
 */
#include "client/test_tree.h"

#include <cstdio>
#include <cstring>

namespace nds::testing {

namespace fs = std::filesystem;

// The bounds are fixed at 1 and 64; a test that needs others changes the returned definition.
AttrDef Attr(std::string name, std::uint32_t flags, std::uint32_t syntax) {
  AttrDef def;
  def.name = std::move(name);
  def.flags = flags;
  def.syntax = syntax;
  def.lower = 1;
  def.upper = 64;
  return def;
}

ClassDef Class(std::string name, std::vector<std::string> supers,
               std::vector<std::string> optional) {
  ClassDef def;
  def.name = std::move(name);
  def.items[kSuperClasses] = std::move(supers);
  def.items[kOptionalAttrs] = std::move(optional);
  return def;
}

void ClientTest::SetUp() {
  ASSERT_FALSE(dir_.empty());
  tree_ = Path("office.tree");
  unsetenv("NDS_TRACE");
  unsetenv("NDS_TREE");
  control::Reset();
}

void ClientTest::TearDown() {
  control::Reset();
  unsetenv("NDS_TREE");
  unsetenv("NDS_TRACE");
}

// A failed ASSERT returns from this function only, so the calling test runs on unless it checks
// for fatal failures. NDS_TREE is set last and thus never names a store whose writing failed here.
void ClientTest::MakeTree(const std::vector<AttrDef>& attrs, const std::vector<ClassDef>& classes,
                          const TreeSettings& settings) {
  control::Reset();
  // Removing a file that does not exist is no error, so the first call in a test passes here too.
  fs::remove(tree_);
  std::string error;
  std::unique_ptr<TreeStore> store = TreeStore::Create(tree_, &error);
  ASSERT_NE(store, nullptr) << error;
  ASSERT_TRUE(store->WriteSettings(settings)) << store->error();
  ASSERT_TRUE(store->AddDefinitions(attrs, classes)) << store->error();
  setenv("NDS_TREE", tree_.c_str(), 1);
  control::Reset();
}

// Returns null after recording a failure; callers must check before using the store.
std::unique_ptr<TreeStore> ClientTest::OpenStore() {
  std::string error;
  std::unique_ptr<TreeStore> store = TreeStore::Open(tree_, &error);
  EXPECT_NE(store, nullptr) << error;
  return store;
}

NdsContext ClientTest::Connect() {
  NdsLocaleInfo locale{};
  NWQueryLocale(&locale);
  EXPECT_EQ(NWInitUnicodeTables(locale.countryId, locale.codePage), kNdsOk);
  const NdsContext context = NWDSCreateContext();
  EXPECT_NE(context, kNoContext);
  return context;
}

std::string ClientTest::StoreSchemaText() {
  std::unique_ptr<TreeStore> store = OpenStore();
  // Failures come back as text, so a comparison with the expected schema fails and shows the
  // reason.
  if (store == nullptr) return "no store";
  std::vector<AttrDef> attrs;
  std::vector<ClassDef> classes;
  if (!store->LoadSchema(&attrs, &classes)) return "unreadable: " + store->error();
  std::string text;
  for (const AttrDef& def : attrs) text += AttrText(def);
  for (const ClassDef& def : classes) text += ClassText(def);
  return text;
}

namespace {

int Failed(std::string* text, const char* what) {
  *text += std::string("failure: ") + what + "\n";
  return -1;
}

// Reads every definition of one kind with full reads and appends it to text;
// returns the number of portions, or -1 with the failure in *text.
int Portions(NdsContext context, bool classes, std::size_t bufferSize, std::string* text) {
  Buffer result(bufferSize);
  // -1 means both "start" and "no more portions", so the loop must test it after the read, not
  // before.
  NdsIteration iteration = -1;
  int portions = 0;
  do {
    const NdsStatus read =
        classes ? NWDSReadClassDef(context, kInfoFull, true, nullptr, &iteration, result.get())
                : NWDSReadAttrDef(context, kInfoFull, true, nullptr, &iteration, result.get());
    if (read != kNdsOk) return Failed(text, ("read " + std::to_string(read)).c_str());
    ++portions;
    std::uint32_t count = 0;
    if ((classes ? NWDSGetClassDefCount(context, result.get(), &count)
                 : NWDSGetAttrCount(context, result.get(), &count)) != kNdsOk) {
      return Failed(text, "count failed");
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      char name[kNdsMaxNameLength + 1];
      if (!classes) {
        NdsAttrInfo info{};
        if (NWDSGetAttrDef(context, result.get(), name, &info) != kNdsOk)
          return Failed(text, "get failed");
        AttrDef def{name,
                    info.flags,
                    info.syntax,
                    info.lower,
                    info.upper,
                    std::vector<std::uint8_t>(info.asn1Bytes, info.asn1Bytes + info.asn1Length)};
        *text += AttrText(def);
        continue;
      }
      NdsClassInfo info{};
      if (NWDSGetClassDef(context, result.get(), name, &info) != kNdsOk)
        return Failed(text, "get failed");
      ClassDef def;
      // Copied now because the item loop below reuses the name array.
      def.name = name;
      def.flags = info.flags;
      def.asn1.assign(info.asn1Bytes, info.asn1Bytes + info.asn1Length);
      // The item calls take no list index: position in the result buffer alone tells the lists
      // apart. Each list's count and items must therefore be read in full, in this order, even
      // when the count is 0.
      for (auto& list : def.items) {
        std::uint32_t items = 0;
        if (NWDSGetClassItemCount(context, result.get(), &items) != kNdsOk)
          return Failed(text, "items failed");
        for (std::uint32_t k = 0; k < items; ++k) {
          if (NWDSGetClassItem(context, result.get(), name) != kNdsOk)
            return Failed(text, "item failed");
          list.push_back(name);
        }
      }
      *text += ClassText(def);
    }
  } while (iteration != -1);
  return portions;
}

}  // namespace

std::string ClientTest::ClientSchemaText(NdsContext context, int* attrPortions, int* classPortions,
                                         std::size_t bufferSize) {
  std::string text;
  const int attrs = Portions(context, false, bufferSize, &text);
  // After a failed attribute read the classes are skipped and also count as -1, which keeps the
  // failure line last.
  const int classes = attrs < 0 ? -1 : Portions(context, true, bufferSize, &text);
  if (attrPortions != nullptr) *attrPortions = attrs;
  if (classPortions != nullptr) *classPortions = classes;
  return text;
}

// If allocation fails, the test is marked failed but the object still exists, possibly holding
// null, which the destructor allows for.
Buffer::Buffer(std::size_t size) { EXPECT_EQ(NWDSAllocBuf(size, &buffer_), kNdsOk); }

Buffer::~Buffer() {
  if (buffer_ != nullptr) NWDSReleaseBuf(buffer_);
}

namespace {

// Two lowercase digits a byte, so {10, 255} gives "0aff"; no bytes give "-", which keeps the field
// visible in the line.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char digits[3];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(digits, sizeof(digits), "%02x", byte);
    text += digits;
  }
  return text.empty() ? "-" : text;
}

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
  return text;
}

}  // namespace

// Attr("CN") gives "CN 0 3 1 64 -" and a line end.
std::string AttrText(const AttrDef& def) {
  return def.name + " " + std::to_string(def.flags) + " " + std::to_string(def.syntax) + " " +
         std::to_string(def.lower) + " " + std::to_string(def.upper) + " " + Hex(def.asn1) + "\n";
}

std::string ClassText(const ClassDef& def) {
  std::string text = def.name + " " + std::to_string(def.flags) + " " + Hex(def.asn1);
  // An empty list still adds its bar, so a list's place in the line identifies it.
  for (const auto& list : def.items) text += " | " + Join(list);
  return text + "\n";
}

}  // namespace nds::testing
