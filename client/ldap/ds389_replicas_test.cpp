/*
 * Checks the functions that the schema watch rests on, with entries built in memory and no server.
 * One test follows a run: two subschema entries are read into maps, their difference is taken, and
 * replicas are held against it. The others cover the keys of definitions, the choice of suffixes
 * and the handling of times.
 */
#include "client/ldap/ds389_replicas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nds::ldap {
namespace {

LdapEntry Schema(std::vector<std::string> types, std::vector<std::string> classes) {
  return {"cn=schema",
          {{"attributeTypes", std::move(types)}, {"objectClasses", std::move(classes)}}};
}

constexpr char kDesk[] =
    "( 1.3.6.1.4.1.99999.3.1 NAME 'kestrovaDesk' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 "
    "X-ORIGIN 'Kestrova site' )";
// The class as it stood before the run: the same OID as the gained one, but a MAY without
// description, so a replica that serves it must not count as up to date.
constexpr char kOffice[] =
    "( 1.3.6.1.4.1.99999.4.1 NAME 'kestrovaOffice' SUP top AUXILIARY MAY kestrovaDesk )";

// What a run changed is what the provider's schema gained or now holds
// otherwise; a replica holds it when it serves each of those by OID with the
// same fields, whatever X-ORIGIN and spacing it gives them.
TEST(Ds389SchemaWatch, TheRunsDefinitionsByOidAsideFromTheirOrigin) {
  const ServedSchema before = ServedSchemaOf(Schema({kDesk}, {}));
  const ServedSchema after = ServedSchemaOf(
      Schema({kDesk}, {"( 1.3.6.1.4.1.99999.4.1 NAME 'kestrovaOffice' SUP top AUXILIARY MAY "
                       "( kestrovaDesk $ description ) X-ORIGIN 'user defined' )"}));
  // The attribute type has equal text in both maps and drops out, so just the class is left of the
  // two definitions in after.
  const ServedSchema gained = SchemaGained(before, after);
  ASSERT_EQ(gained.size(), 1u);
  EXPECT_EQ(gained.begin()->first, "objectClasses 1.3.6.1.4.1.99999.4.1");
  EXPECT_TRUE(SchemaGained(after, after).empty());
  const std::string office = gained.begin()->second;

  // The last case shows that the kind is part of the key: the class text served under
  // attributeTypes cannot answer for a key that starts with objectClasses.
  const struct {
    const char* what;
    LdapEntry replica;
    bool holds;
  } cases[] = {
      {"the same values", Schema({kDesk}, {office}), true},
      {"another origin and spacing",
       Schema({}, {"( 1.3.6.1.4.1.99999.4.1  NAME 'kestrovaOffice' SUP top AUXILIARY MAY ( "
                   "kestrovaDesk $ description ) X-ORIGIN ( 'user defined' 'user defined' ) )"}),
       true},
      {"no origin",
       Schema({}, {"( 1.3.6.1.4.1.99999.4.1 NAME 'kestrovaOffice' SUP top AUXILIARY MAY ( "
                   "kestrovaDesk $ description ) )"}),
       true},
      {"the class as it was", Schema({kDesk}, {kOffice}), false},
      {"no such class", Schema({kDesk}, {}), false},
      {"an attribute type of that OID", Schema({office}, {}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServesAll(ServedSchemaOf(c.replica), gained), c.holds) << c.what;
  }
}

TEST(Ds389SchemaWatch, NamesUsedAsOidsAreKeysInLowerCase) {
  const ServedSchema served = ServedSchemaOf(Schema(
      {"( kestrovaSeal-OID NAME 'kestrovaSeal' SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 )"}, {}));
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served.begin()->first, "attributeTypes kestrovaseal-oid");
}

// Only a replica that takes changes and sends them on (type 3) has a
// keep-alive entry whose change reaches the other suppliers.
TEST(Ds389SchemaWatch, SuppliedSuffixesAndTheirKeepAliveEntries) {
  // o=read only fails by its type 2; o=no id has type 3 but no replica id, and the keep-alive
  // entry's name cannot be formed without one.
  const std::vector<LdapEntry> replicas = {
      {"cn=replica,cn=a",
       {{"nsDS5ReplicaRoot", {"dc=kestrova,dc=test"}},
        {"nsDS5ReplicaId", {"4"}},
        {"nsDS5ReplicaType", {"3"}}}},
      {"cn=replica,cn=b",
       {{"nsDS5ReplicaRoot", {"o=read only"}},
        {"nsDS5ReplicaId", {"65535"}},
        {"nsDS5ReplicaType", {"2"}}}},
      {"cn=replica,cn=c", {{"nsDS5ReplicaRoot", {"o=no id"}}, {"nsDS5ReplicaType", {"3"}}}},
  };
  EXPECT_EQ(SuppliedSuffixes(replicas),
            (std::vector<SuppliedSuffix>{
                {"dc=kestrova,dc=test", "cn=repl keep alive 4,dc=kestrova,dc=test"}}));
}

TEST(Ds389SchemaWatch, TimesAndCsnSeconds) {
  EXPECT_EQ(GeneralizedTime(std::chrono::system_clock::time_point(std::chrono::seconds(0))),
            "19700101000000Z");
  // The 999 milliseconds are cut off, not rounded: the result ends in 29, where rounding would
  // give 30.
  EXPECT_EQ(GeneralizedTime(std::chrono::system_clock::time_point(std::chrono::seconds(0x6b3b89a1) +
                                                                  std::chrono::milliseconds(999))),
            "20270104115929Z");
  EXPECT_EQ(CsnSeconds("6b3b89a1000000000000"), 0x6b3b89a1);
  EXPECT_EQ(CsnSeconds("6B3B89A1000000000000"), 0x6b3b89a1);
  // Six digits are too few for the time field, and in the next case the x in the seventh place
  // makes the whole value unreadable, not just its tail.
  EXPECT_EQ(CsnSeconds("6b3b89"), std::nullopt);
  EXPECT_EQ(CsnSeconds("6b3b89x1000000000000"), std::nullopt);
  EXPECT_EQ(CsnSeconds(""), std::nullopt);
}

}  // namespace
}  // namespace nds::ldap
