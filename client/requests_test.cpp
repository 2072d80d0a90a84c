// Request buffers: verbs, sizes, names across the code page, release.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "client/control.h"
#include "client/test_tree.h"
#include "common/nwclient.h"

namespace nds::testing {
namespace {

class BuffersTest : public ClientTest {
 protected:
  void Start(std::uint16_t codePage) {
    TreeSettings settings;
    settings.codePage = codePage;
    // The attribute of 32 letters is the name the buffer-filling tests below ask for again and
    // again.
    MakeTree({Attr("Locker Code"), Attr(std::string(32, 'L'))}, {Class("Top")}, settings);
    context_ = Connect();
  }
  // Stays kNoContext until Start, or the test itself, connects.
  NdsContext context_ = kNoContext;
};

TEST_F(BuffersTest, PutsRefuseWhatTheBufferOrTheNameCannotTake) {
  Start(1252);
  // 32 characters is the longest attribute or class name; the pair tests both sides of that limit.
  const std::string name32(32, 'n');
  const std::string name33(33, 'n');
  struct Case {
    const char* what;
    std::uint32_t verb;  // 0: never bound
    std::function<NdsStatus(NdsContext, NdsBuffer*)> put;
    NdsStatus status;
  };
  // The returned function keeps the pointer and not a copy of the text, so name32 and name33 have
  // to outlive the cases.
  const auto attr = [](const char* name) {
    return [name](NdsContext c, NdsBuffer* b) { return NWDSPutAttrName(c, b, name); };
  };
  const auto cls = [](const char* name) {
    return [name](NdsContext c, NdsBuffer* b) { return NWDSPutClassName(c, b, name); };
  };
  const auto begin = [](NdsContext c, NdsBuffer* b) { return NWDSBeginClassItem(c, b); };
  // Code page 1252 assigns no character to the byte 0x81, which is why that name is refused here;
  // in code page 850 the same byte is a letter.
  const Case cases[] = {
      {"attribute name, read verb", kVerbReadAttrDef, attr("Locker Code"), kNdsOk},
      {"attribute name, modify verb", kVerbModifyClassDef, attr("Locker Code"), kNdsOk},
      {"attribute name of 32", kVerbReadAttrDef, attr(name32.c_str()), kNdsOk},
      {"attribute name of 33", kVerbReadAttrDef, attr(name33.c_str()), kNameTooLong},
      {"class name of 33", kVerbReadClassDef, cls(name33.c_str()), kNameTooLong},
      {"byte the code page lacks", kVerbReadAttrDef, attr("Locker\x81"), kNotInCodePage},
      {"null name", kVerbReadAttrDef, attr(nullptr), kBadArgument},
      {"attribute name, class verb", kVerbReadClassDef, attr("Locker Code"), kWrongVerb},
      {"attribute name, define verb", kVerbDefineClass, attr("Locker Code"), kWrongVerb},
      {"class name, attribute verb", kVerbReadAttrDef, cls("Top"), kWrongVerb},
      {"class name, unbound buffer", 0, cls("Top"), kWrongVerb},
      {"item group, class read verb", kVerbReadClassDef, begin, kWrongVerb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own buffer, so neither a verb nor a name carries over from the case
    // before.
    Buffer buffer;
    // A case with verb 0 skips the binding and so meets the buffer as it was allocated.
    if (c.verb != 0) {
      ASSERT_EQ(NWDSInitBuf(context_, c.verb, buffer.get()), kNdsOk);
    }
    EXPECT_EQ(c.put(context_, buffer.get()), c.status);
  }
  Buffer buffer;
  EXPECT_EQ(NWDSInitBuf(context_, 13, buffer.get()), kWrongVerb);
}

TEST_F(BuffersTest, ReleasedBufferIsRefusedEverywhere) {
  Start(437);
  NdsBuffer* buffer = nullptr;
  ASSERT_EQ(NWDSAllocBuf(kNdsBufferSize, &buffer), kNdsOk);
  ASSERT_EQ(NWDSReleaseBuf(buffer), kNdsOk);
  NdsIteration iteration = -1;
  std::uint32_t count = 0;
  // The context is still good in these calls, so the released buffer alone accounts for the
  // refusals.
  EXPECT_EQ(NWDSInitBuf(context_, kVerbReadAttrDef, buffer), kNoBuffer);
  EXPECT_EQ(NWDSPutAttrName(context_, buffer, "Locker Code"), kNoBuffer);
  EXPECT_EQ(NWDSBeginClassItem(context_, buffer), kNoBuffer);
  EXPECT_EQ(NWDSReadAttrDef(context_, kInfoNames, true, nullptr, &iteration, buffer), kNoBuffer);
  EXPECT_EQ(NWDSGetAttrCount(context_, buffer, &count), kNoBuffer);
  // A second release is refused like the other calls and leaves the count of live buffers at zero.
  EXPECT_EQ(NWDSReleaseBuf(buffer), kNoBuffer);
  EXPECT_EQ(NWDSReleaseBuf(nullptr), kNoBuffer);
  EXPECT_EQ(control::Live().buffers, 0);
}

TEST_F(BuffersTest, NamesNeedTheTablesLoaded) {
  Start(437);
  Buffer buffer;
  // The buffer is bound while the tables are still loaded, so the put below can fail only for want
  // of them.
  ASSERT_EQ(NWDSInitBuf(context_, kVerbReadAttrDef, buffer.get()), kNdsOk);
  // The tables go after the connection is made: the context stays live, but names can no longer be
  // converted in either direction, into a request or out to the caller.
  NWFreeUnicodeTables();
  EXPECT_EQ(NWDSPutAttrName(context_, buffer.get(), "Locker Code"), kNoUnicodeTables);
  char name[kNdsMaxDnLength + 1];
  EXPECT_EQ(NWDSWhoAmI(context_, name), kNoUnicodeTables);
}

// A full buffer refuses the next name and keeps every name it took.
TEST_F(BuffersTest, FullBufferRefusesTheNextNameAndKeepsTheRest) {
  Start(437);
  const std::string longName(32, 'L');
  Buffer names;
  ASSERT_EQ(NWDSInitBuf(context_, kVerbReadAttrDef, names.get()), kNdsOk);
  std::uint32_t accepted = 0;
  NdsStatus status = kNdsOk;
  // The same name is put each time: a request may hold duplicates, and each one counts.
  while ((status = NWDSPutAttrName(context_, names.get(), longName.c_str())) == kNdsOk) {
    ++accepted;
  }
  EXPECT_EQ(status, kBufferFull);
  EXPECT_GT(accepted, 50u);
  // A name of 32 characters takes more than 32 bytes with its length, so fewer than size / 32 can
  // fit.
  EXPECT_LT(accepted, kNdsBufferSize / 32);

  Buffer result;
  NdsIteration iteration = -1;
  std::uint32_t read = 0;
  int portions = 0;
  // The request buffer is passed again with each portion. Every duplicate is answered by an entry
  // of its own, so the counts must add up to the names accepted.
  do {
    ASSERT_EQ(NWDSReadAttrDef(context_, kInfoNames, false, names.get(), &iteration, result.get()),
              kNdsOk);
    std::uint32_t count = 0;
    ASSERT_EQ(NWDSGetAttrCount(context_, result.get(), &count), kNdsOk);
    read += count;
    ++portions;
  } while (iteration != -1);
  EXPECT_EQ(read, accepted);
  // A result entry puts a four-byte length before the name, so names that fill a request take more
  // than one result of the same size.
  EXPECT_GT(portions, 1);
}

// A buffer sized for exactly three names (the count field, then 72 bytes for
// each name of 32 characters) takes all three and refuses a fourth.
TEST_F(BuffersTest, NamesThatFillTheBufferExactlyAreTaken) {
  Start(437);
  const std::string longName(32, 'L');
  // The size is 220 bytes. The puts bring the buffer to 76, 148 and 220; a fourth would need 292.
  constexpr std::size_t kExactSize = 4 + 3 * 72;
  NdsBuffer* names = nullptr;
  ASSERT_EQ(NWDSAllocBuf(kExactSize, &names), kNdsOk);
  ASSERT_EQ(NWDSInitBuf(context_, kVerbReadAttrDef, names), kNdsOk);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(NWDSPutAttrName(context_, names, longName.c_str()), kNdsOk) << "name " << i + 1;
  }
  EXPECT_EQ(NWDSPutAttrName(context_, names, longName.c_str()), kBufferFull);

  Buffer result;
  NdsIteration iteration = -1;
  // The read shows that the name ending on the buffer's last byte is whole and that the refused
  // put did not disturb the count.
  ASSERT_EQ(NWDSReadAttrDef(context_, kInfoNames, false, names, &iteration, result.get()), kNdsOk);
  std::uint32_t count = 0;
  ASSERT_EQ(NWDSGetAttrCount(context_, result.get(), &count), kNdsOk);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(iteration, -1);
  EXPECT_EQ(NWDSReleaseBuf(names), kNdsOk);
}

TEST_F(BuffersTest, NamesComeOutInTheCodePageOrAreRefused) {
  TreeSettings settings;
  settings.codePage = 850;
  // Code page 850 has every letter of the first name but lacks the first and last letters of the
  // second.
  MakeTree({Attr("B\u00FCcherei"), Attr("\u0141\u00F3d\u017A")}, {}, settings);
  context_ = Connect();
  Buffer result;
  NdsIteration iteration = -1;
  // The read itself succeeds, because names meet the code page only when they are taken from the
  // result.
  ASSERT_EQ(NWDSReadAttrDef(context_, kInfoNames, true, nullptr, &iteration, result.get()), kNdsOk);
  std::uint32_t count = 0;
  ASSERT_EQ(NWDSGetAttrCount(context_, result.get(), &count), kNdsOk);
  ASSERT_EQ(count, 2u);
  char name[kNdsMaxNameLength + 1] = "";
  ASSERT_EQ(NWDSGetAttrDef(context_, result.get(), name, nullptr), kNdsOk);
  // The literal is split because a hex escape takes every hex digit after it, and the "c" that
  // follows would become part of it.
  EXPECT_STREQ(name,
               "B\x81"
               "cherei");
  // The second name is refused as a whole and not handed over with substitute characters.
  EXPECT_EQ(NWDSGetAttrDef(context_, result.get(), name, nullptr), kNotInCodePage);
}

}  // namespace
}  // namespace nds::testing
