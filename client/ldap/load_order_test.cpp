#include "client/ldap/load_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nds::ldap {
namespace {

// The syntaxes built into the server, as far as these cases use them.
const std::vector<std::string> kBuiltIn = {"1.3.6.1.4.1.1466.115.121.1.15",
                                           "1.3.6.1.4.1.1466.115.121.1.38"};

// The faults of a configuration, one line each.
std::vector<std::string> Faults(const std::vector<ConfigEntryValues>& entries) {
  std::vector<std::string> lines;
  const LoadOrder order(entries, kBuiltIn);
  for (const LoadFault& fault : order.faults()) {
    lines.push_back(fault.dn + " | " + fault.value + " | " + fault.missing);
  }
  return lines;
}

ConfigEntryValues Root() {
  ConfigEntryValues root;
  root.dn = "cn=schema,cn=config";
  root.types = {"( 2.5.4.41 NAME 'name' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )"};
  root.classes = {"( 2.5.6.0 NAME 'top' ABSTRACT MUST objectClass )"};
  root.types.push_back("( 2.5.4.0 NAME 'objectClass' SYNTAX 1.3.6.1.4.1.1466.115.121.1.38 )");
  return root;
}

TEST(LoadOrderTest, EachValueNamesOnlyWhatLoadsBeforeIt) {
  const struct {
    const char* what;
    std::vector<ConfigEntryValues> entries;  // after cn=schema,cn=config
    std::vector<std::string> faults;
  } cases[] = {
      {"in order",
       {{"cn={0}a",
         {},
         {"( 1.9.1 DESC 'x' X-SUBST '1.3.6.1.4.1.1466.115.121.1.15' )"},
         {"( 1.9.2 NAME 'a1' SYNTAX 1.9.1 )", "( 1.9.3 NAME 'a2' SUP a1 )"},
         {"( 1.9.4 NAME 'c1' SUP top AUXILIARY MAY ( a1 $ A2 ) )"}},
        {"cn={1}b", {}, {}, {}, {"( 1.9.5 NAME 'c2' SUP c1 MUST a2 )"}}},
       {}},
      {"a syntax of a later entry",
       {{"cn={0}nds-attributes", {}, {}, {"( 1.9.2 NAME 'badge' SYNTAX 1.9.1{32} )"}, {}},
        {"cn={1}site", {}, {"( 1.9.1 DESC 'site badge' )"}, {}, {}}},
       {"cn={0}nds-attributes | attribute type badge | SYNTAX 1.9.1"}},
      {"a super type of a later attribute entry",
       {{"cn={0}nds-attributes", {}, {}, {"( 1.9.3 NAME 'subOfX' SUP superX )"}, {}},
        {"cn={1}nds-attributes-2", {}, {}, {"( 1.9.2 NAME 'superX' SYNTAX 1.9.9 )"}, {}}},
       {"cn={0}nds-attributes | attribute type subOfX | SUP superX",
        "cn={1}nds-attributes-2 | attribute type superX | SYNTAX 1.9.9"}},
      {"a later value of its own entry, and a class's attribute",
       {{"cn={0}a",
         {},
         {},
         {"( 1.9.3 NAME 'sub' SUP later )", "( 1.9.2 NAME 'later' SUP name )"},
         {"( 1.9.4 NAME 'c' SUP top MAY ( later $ nowhere ) )"}}},
       {"cn={0}a | attribute type sub | SUP later", "cn={0}a | object class c | MAY nowhere"}},
      {"OID macros, defined before and after",
       {{"cn={0}m",
         {"MyOID 1.9", "MyAttrs MyOID:1", "Late LaterOID:1"},
         {},
         {"( MyAttrs:1 NAME 'm1' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
          "( Other:2 NAME 'm2' SUP MyAttrs:1 )"},
         {}},
        {"cn={1}n", {"LaterOID 1.8"}, {}, {}, {}}},
       {"cn={0}m | macro Late LaterOID:1 | the macro LaterOID",
        "cn={0}m | attribute type m2 | the macro Other"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ConfigEntryValues> entries = {Root()};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    EXPECT_EQ(Faults(entries), c.faults);
  }
}

// Without the server, what nothing in the files defines counts as built in;
// a name that a later value defines is still a fault.
TEST(LoadOrderTest, OfflineTakesWhatNothingDefinesForBuiltIn) {
  const std::vector<ConfigEntryValues> entries = {
      {"cn=schema,cn=config", {}, {}, {}, {}},
      {"cn={0}nds-attributes",
       {"OurOID 1.9"},
       {},
       {"( OurOID:1 NAME 'early' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )",
        "( 1.9.3 NAME 'sub' SUP later )", "( 1.9.4 NAME 'late' SUP name SYNTAX 1.9.9 )"},
       {}},
      {"cn={1}core",
       {"Moved 1.8"},
       {"( 1.9.9 DESC 'later' )"},
       {"( Moved:1 NAME 'later' SUP name )"},
       {"( 1.9.5 NAME 'c' SUP top MAY ( early $ sub ) )"}},
  };
  std::vector<std::string> lines;
  for (const LoadFault& fault : CheckLoadOrderOffline(entries)) lines.push_back(fault.Line());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "cn={0}nds-attributes: the attribute type sub names SUP later, which does "
                       "not load before it; the server would not start again",
                       "cn={0}nds-attributes: the attribute type late names SYNTAX 1.9.9, which "
                       "does not load before it; the server would not start again",
                   }));
}

// A value about to be added is judged where it would stand, by where the
// entries load now.
TEST(LoadOrderTest, MissingJudgesANewValueWhereItWouldStand) {
  const std::vector<ConfigEntryValues> entries = {
      Root(),
      {"cn={0}nds-attributes", {}, {}, {"( 1.9.2 NAME 'superX' SYNTAX 1.9.1 )"}, {}},
      {"cn={1}site", {}, {"( 1.9.1 DESC 'site' )"}, {}, {}},
  };
  LoadOrder order(entries, kBuiltIn);
  ASSERT_EQ(order.faults().size(), 1u);  // superX itself
  const std::vector<long> now = {0, 1};
  const std::string badge = "( 1.9.3 NAME 'badge' SYNTAX 1.9.1 SUP superX )";
  EXPECT_EQ(order.Missing(badge, {0, kType, 1}, now), std::vector<std::string>{"SYNTAX 1.9.1"});
  EXPECT_EQ(order.Missing(badge, {1, kType, 0}, now), std::vector<std::string>{});
  // A new entry of ours, after every other.
  EXPECT_EQ(order.Missing(badge, {2, kType, 0}, now), std::vector<std::string>{});
  // The site's entry moved before the attribute entry meanwhile.
  EXPECT_EQ(order.Missing(badge, {0, kType, 1}, {1, 0}), std::vector<std::string>{});
  order.Add(badge, {2, kType, 0});
  EXPECT_EQ(order.Missing("( 1.9.4 NAME 'c' SUP top MAY badge )", {1, kClass, 0}, now),
            std::vector<std::string>{"MAY badge"});
}

// A new entry is appended after the last {n} the server holds. Entries that
// another administrator added after the configuration was read are not among
// the walk's, so the {n} of an entry made since can pass the number of
// entries listed: a new entry still loads after it.
TEST(LoadOrderTest, ANewEntryLoadsAfterEveryListedOneWhateverTheirNumbers) {
  const std::vector<ConfigEntryValues> entries = {
      Root(),
      {"cn={0}nds-attributes", {}, {}, {"( 1.9.2 NAME 'tag' SUP name )"}, {}},
      {"cn={1}core", {}, {}, {}, {"( 2.5.6.6 NAME 'person' SUP top MAY tag )"}},
      {"cn={2}nds-schema-a", {}, {}, {}, {"( 1.9.3 NAME 'full' SUP person )"}},
  };
  const LoadOrder order(entries, kBuiltIn);
  ASSERT_EQ(order.faults().size(), 0u);
  const std::string next = "( 1.9.4 NAME 'next' SUP full MAY tag )";
  const struct {
    const char* what;
    std::vector<long> now;  // where the three entries load now
  } cases[] = {
      {"nothing added meanwhile", {0, 1, 2}},
      {"four entries added by hand before ours", {0, 1, 6}},
      {"five", {0, 1, 7}},
      {"many, and one before the first", {1, 2, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // In a new entry of ours, after every other.
    EXPECT_EQ(order.Missing(next, {3, kClass, 0}, c.now), std::vector<std::string>{});
    // In core, before the entry that holds its super class.
    EXPECT_EQ(order.Missing(next, {1, kClass, 1}, c.now), std::vector<std::string>{"SUP full"});
  }
}

}  // namespace
}  // namespace nds::ldap
