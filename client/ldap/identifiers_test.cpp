/*
 * Checks the conversions between BER bytes and OIDs in both directions, the name-based OIDs, and
 * the LDAP names made from ours. The cases lean on the edges: the largest arc of 128 bits,
 * truncated or padded encodings, and characters of several bytes.
 */
#include "client/ldap/identifiers.h"

#include <gtest/gtest.h>

namespace nds::ldap {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(OidFromBer, EncodingsThatAreOids) {
  // The first number packs two arcs: hex 27 is 39 and gives 0.39, 28 is 40 and gives 1.0, and 88
  // 37 is 1079, which less 80 gives 2.999. The last row is the largest arc, 2^128 - 1, in 19
  // bytes.
  const struct {
    Bytes bytes;
    const char* oid;
  } cases[] = {
      {{0x55, 0x04, 0x03}, "2.5.4.3"},
      {{0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d}, "1.2.840.113549"},
      {{0x00}, "0.0"},
      {{0x27}, "0.39"},
      {{0x28}, "1.0"},
      {{0x88, 0x37}, "2.999"},
      {{0x69, 0x83, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
       "2.25.340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OidFromBer(c.bytes), std::optional<std::string>(c.oid));
    EXPECT_EQ(BerFromOid(c.oid), std::optional<Bytes>(c.bytes)) << c.oid;
  }
}

TEST(OidFromBer, BytesThatAreNoOid) {
  const Bytes cases[] = {
      {},                  // nothing
      {0x55, 0x84},        // ends inside an arc
      {0x55, 0x80, 0x04},  // padded arc: not the shortest form
      {0x69, 0x84, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
       0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},  // an arc of 2^129
      {0xa5, 0x4d, 0xca},                                            // a tree store's made-up bytes
  };
  for (const Bytes& bytes : cases) EXPECT_EQ(OidFromBer(bytes), std::nullopt) << bytes.size();
}

TEST(BerFromOid, TextThatIsNoOid) {
  // Among these, 2.05 has a leading zero, 1.40 would share its encoding with 2.0, and the last arc
  // is 2^128, one more than fits.
  for (const char* text : {"", "2", "3.1", "1.40", "2.05", "2..5", "2.5.", "cn", "2.5.x",
                           "2.25.340282366920938463463374607431768211456"}) {
    EXPECT_EQ(BerFromOid(text), std::nullopt) << text;
  }
}

// Checked against an independent implementation of RFC 9562 name-based UUIDs.
TEST(NameBasedOid, UuidOfTheNameInTheUrlNamespace) {
  EXPECT_EQ(NameBasedOid(DefinitionKind::kAttribute, "Locker Code"),
            "2.25.16234868417353561056078494731594825490");
  EXPECT_EQ(NameBasedOid(DefinitionKind::kClass, "Equipment Locker"),
            "2.25.290614511241487423380372529228554509711");
}

TEST(IdentifierFor, BerBytesGiveTheirOidOtherBytesANameBasedOne) {
  const LdapIdentifier ber = IdentifierFor(DefinitionKind::kAttribute, "cn", {0x55, 0x04, 0x03});
  EXPECT_EQ(ber.oid, "2.5.4.3");
  EXPECT_FALSE(ber.carryBytes);
  // Empty bytes and bytes that are no OID give the same result, since the fallback depends on the
  // kind and name alone.
  for (const Bytes& bytes : {Bytes{}, Bytes{0xa5, 0x4d, 0xca}}) {
    const LdapIdentifier named = IdentifierFor(DefinitionKind::kAttribute, "Locker Code", bytes);
    EXPECT_EQ(named.oid, "2.25.16234868417353561056078494731594825490");
    EXPECT_TRUE(named.carryBytes);
  }
}

TEST(LdapName, EveryOtherCharacterADashAndALetterFirst) {
  // Three spaces give "x----": the prefix "x-" and a dash for each space. A leading dash is kept
  // but is no letter, so "-x" becomes "x--x".
  const struct {
    const char* ours;
    const char* ldap;
  } cases[] = {
      {"cn", "cn"},
      {"Locker Code", "Locker-Code"},
      {"Given-Name2", "Given-Name2"},
      {"1st Floor", "x-1st-Floor"},
      {"   ", "x----"},
      {"-x", "x--x"},
      {"Caf\xc3\xa9 \xe2\x82\xac", "Caf---"},  // one dash per character, not per byte
      {"\xc3\x84rger", "x--rger"},
      {"a_b.c", "a-b-c"},
  };
  for (const auto& c : cases) EXPECT_EQ(LdapName(c.ours), c.ldap) << c.ours;
}

}  // namespace
}  // namespace nds::ldap
