/*
 * Compares Sha1 with known digests, written as lower-case hex so that a failure can be read.
 */
#include "client/ldap/sha1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace nds::ldap {
namespace {

std::string Hex(const Sha1Digest& digest) {
  std::string text;
  char pair[3];
  for (std::uint8_t byte : digest) {
    // Two digits and the closing null fill pair exactly; the zero in %02x keeps a byte such as 7
    // at two digits.
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

// The standard's examples, and lengths around the padding's block edge.
TEST(Sha1, KnownDigests) {
  // 55 bytes are the longest input whose padding fits one block, 56 the shortest that needs a
  // second, and 64 leave a block of padding alone.
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
      {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
      {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Sha1(c.input)), c.digest) << c.input.size() << " bytes";
  }
}

}  // namespace
}  // namespace nds::ldap
