// schdiff against schrest on private slapd servers: for seeded random
// archives, every create, skip, pass, never, optional addition and failure
// that schdiff predicts is what schrest's lines then report, and schdiff
// after the restore finds only what was left. Besides the shapes of the tree
// store suite, the archives hold what only a server refuses: a name or an
// OID the server already has, two names that are one LDAP name, optional
// attributes for a core class of a server that was not prepared, names that
// differ only in the letter case of the code page. Each shard has a prepared
// server, whose first entry for attribute types is nearly full, and an
// unprepared one; every archive's own names carry its seed's tag, so the
// archives of a shard share the servers without meeting. The comparison
// keeps to the archive's definitions: the servers' base schema is large.
// Then the client's reasons, each plan whole, on one server, and the plan's
// questions to the client's checks, which send the server nothing that writes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/attribute_fill.h"
#include "tests/counting_relay.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"
#include "tests/schdiff_agreement.h"

namespace e2e {
namespace {

using agreement::Dice;
using agreement::Join;
using nds::ldap::TestServer;

constexpr int kShards = 2;
constexpr int kSeedsPerShard = 10;
constexpr int kWideAttributes = 70;
// Values left in the prepared server's first entry for attribute types.
constexpr int kRoomLeft = 10;

// What every server of a shard holds before the archives: core, with an
// attribute and a class of ours.
constexpr char kTreeExtensions[] =
    "[Attributes]\n"
    "Badge,2,3,1,16,0,\n"
    "[Classes]\n"
    "Known,2,0,\ntop\norganization\ncn\ncn\n\n"
    "[EOF]\n";

// The blocks of core's classes and the lines of its attributes, as scharch
// writes them, without line ends.
struct Core {
  std::string top, person, organization;
  std::string cn;
};

std::string BlockOf(const std::vector<std::string>& lines, const std::string& name) {
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "[Classes]") ++i;
  for (++i; i + 5 < lines.size(); i += 6) {
    if (lines[i].substr(0, lines[i].find(',')) != name) continue;
    std::string block;
    for (std::size_t k = 0; k < 6; ++k) block += lines[i + k] + "\n";
    return block;
  }
  ADD_FAILURE() << "no class " << name << " in the archive";
  return {};
}

Core ReadCore(const std::string& archive) {
  const std::vector<std::string> lines = Lines(archive);
  Core core{BlockOf(lines, "top"), BlockOf(lines, "person"), BlockOf(lines, "organization"), {}};
  for (std::size_t i = 1; i < lines.size() && lines[i] != "[Classes]"; ++i) {
    if (lines[i].starts_with("cn,")) core.cn = lines[i] + "\n";
  }
  EXPECT_NE(core.cn, "") << "no attribute cn in the archive";
  return core;
}

// A block with more optional attributes: its last line is the optional list.
std::string WithOptional(std::string block, const std::vector<std::string>& extra) {
  if (extra.empty()) return block;
  block.pop_back();  // the line end of the optional list
  const bool empty = block.ends_with("\n");
  return block + (empty ? "" : ",") + Join(extra) + "\n";
}

struct Scenario {
  bool unprepared = false;
  std::string archive;
};

// An archive whose own names start with tag.
Scenario Generate(unsigned seed, const std::string& tag, const Core& core) {
  Dice dice(seed);
  Scenario s;
  s.unprepared = dice.Chance(35);
  // Some archives have nothing wrong with them, so that plans of work that
  // succeeds are among those compared.
  const bool noisy = dice.Chance(60);
  const auto odd = [&](int percent) { return noisy && dice.Chance(percent); };

  std::vector<std::string> attrs;  // extended attributes of the file, for the lists
  std::string fileAttrs;
  if (dice.Chance(50)) fileAttrs += core.cn;
  const auto attrLine = [&](const std::string& name, const std::string& id) {
    const int syntax = odd(4) ? 40 : dice.Below(28);
    fileAttrs += name + ",2," + std::to_string(syntax) + ",1," + std::to_string(8 + dice.Below(3)) +
                 "," + id + "\n";
    attrs.push_back(name);
  };
  const int attrCount = 1 + dice.Below(5);
  for (int k = 0; k < attrCount; ++k) {
    std::string name = tag + " Attr" + std::to_string(k);
    if (odd(12)) name = dice.Chance(50) ? "Badge" : "badge";
    attrLine(name, "0,");
  }
  if (odd(8)) attrLine("commonName", "0,");          // the second NAME of core's cn
  if (odd(8)) attrLine(tag + " Clash", "3,550403");  // cn's OID, 2.5.4.3
  if (odd(10)) {
    attrLine(tag + " Alpha Beta", "0,");
    attrLine(tag + " Alpha-Beta", "0,");  // the same LDAP name
  }
  if (odd(8)) {
    attrLine(tag + " \x84rger", "0,");  // the same name in code page 437's letter case
    attrLine(tag + " \x8Erger", "0,");
  }
  const std::vector<std::string> knownAttrs = {"cn", "description", "sn"};
  const auto someAttr = [&]() -> std::string {
    if (odd(4)) return "Typo" + std::to_string(dice.Below(3));
    return dice.Chance(60) ? dice.Pick(attrs) : dice.Pick(knownAttrs);
  };

  const int classCount = 2 + dice.Below(7);
  std::vector<std::string> names;
  for (int k = 0; k < classCount; ++k) {
    names.push_back(k > 0 && odd(8) ? tag + " c" + std::to_string(dice.Below(k))
                                    : tag + " C" + std::to_string(k));
  }
  if (odd(10)) {
    names.push_back(tag + " Alpha Beta");
    names.push_back(tag + " Alpha-Beta");  // the same LDAP name
  }
  // A class the file makes, of those after `after` when the archive must
  // not hold a cycle.
  const auto fileClass = [&](std::size_t after) -> std::string {
    if (noisy) return dice.Pick(names);
    if (after + 1 >= names.size()) return "top";
    return names[after + 1 +
                 static_cast<std::size_t>(dice.Below(static_cast<int>(names.size() - after - 1)))];
  };
  const auto prerequisite = [&](std::size_t of) -> std::string {
    const int roll = dice.Below(100);
    if (roll < 30) return "top";
    if (roll < 40) return dice.Chance(50) ? "organization" : "person";
    if (roll < 85) return fileClass(of);
    if (roll < 90 && noisy) return tag + " Ghost" + std::to_string(dice.Below(2));
    return "Known";
  };
  std::vector<std::string> blocks;
  for (std::size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    // Now and then a class of core's person's OID, 2.5.6.6.
    const std::string head = name + (odd(6) ? ",2,3,550606" : ",2,0,");
    std::vector<std::string> supers = {prerequisite(k)};
    if (dice.Chance(15)) supers.push_back(prerequisite(k));
    std::vector<std::string> containers;
    for (int c = dice.Below(3); c > 0; --c) containers.push_back(prerequisite(k));
    std::vector<std::string> optional;
    for (int o = dice.Below(3); o > 0; --o) optional.push_back(someAttr());
    const std::string naming = dice.Chance(80) ? "cn" : someAttr();
    blocks.push_back(agreement::ClassLines(head, supers, containers, naming, {naming}, optional));
  }
  const auto insert = [&](const std::string& block) {
    blocks.insert(blocks.begin() + dice.Below(static_cast<int>(blocks.size()) + 1), block);
  };
  if (dice.Chance(15)) {
    insert(agreement::ClassLines(odd(50) ? "known,2,0," : "Known,2,0,", {"top"},
                                 {odd(50) ? "person" : "organization"}, "cn", {"cn"}, {}));
  }
  if (dice.Chance(60)) {
    // Core's person gains attributes: ours, another of core, the tree's
    // Badge, or one defined nowhere. Only core's own attributes may go into
    // core's classes of a server that was not prepared.
    std::vector<std::string> optional;
    for (int o = dice.Below(4); o > 0; --o) {
      const int roll = dice.Below(100);
      if (s.unprepared && !noisy) {
        optional.push_back("title");
      } else {
        optional.push_back(roll < 60             ? dice.Pick(attrs)
                           : roll < 75           ? "title"
                           : roll < 90 || !noisy ? "Badge"
                                                 : "Typo9");
      }
    }
    insert(WithOptional(core.person, optional));
  }
  // top is built into the server: none is ever added to it.
  if (dice.Chance(25)) {
    insert(WithOptional(core.top,
                        odd(50) ? std::vector{dice.Pick(attrs)} : std::vector<std::string>{}));
  }
  if (dice.Chance(20)) insert(core.organization);
  if (dice.Chance(4)) {
    // A class of many long names: one request must carry it whole.
    std::vector<std::string> wide;
    for (int w = 0; w < kWideAttributes; ++w) {
      std::string name = tag + " Wide " + std::to_string(w);
      wide.push_back(name + std::string(32 - name.size(), 'x'));  // 32 characters
      fileAttrs += wide.back() + ",2,3,1,8,0,\n";
    }
    insert(agreement::ClassLines(tag + " Wide,2,0,", {"top"}, {}, "cn", {"cn"}, wide));
  }
  std::string classes;
  for (const std::string& block : blocks) classes += block;
  s.archive = "[Attributes]\n" + fileAttrs + "[Classes]\n" + classes + "[EOF]\n";
  return s;
}

class SchdiffLdapAgreementE2e : public LdapServersTest, public ::testing::WithParamInterface<int> {
 protected:
  static RunOptions Writer(const TestServer& server) { return Env(server, Who::kWriter); }

  // A server of core, prepared or not, that holds kTreeExtensions.
  TestServer* ShardServer(bool prepared) {
    std::string error;
    std::unique_ptr<TestServer> server = TestServer::Start({{"core"}, prepared, 2}, &error);
    EXPECT_NE(server, nullptr) << error;
    if (server == nullptr) return nullptr;
    servers_.push_back(std::move(server));
    TestServer* made = servers_.back().get();
    ws_.Write("SCHEMA.DAT", DatText(kTreeExtensions));
    const RunResult restore = ws_.Run("schrest", "", Writer(*made));
    ExpectCleanExit(restore);
    EXPECT_EQ(restore.console.find("Error"), std::string::npos) << restore.console;
    // The first entry for attribute types nearly full: archives go on into the second.
    if (prepared) {
      EXPECT_EQ(ModifyAsRoot(*made,
                             FillerAttributeTypes("cn={0}nds-attributes,cn=schema,cn=config",
                                                  kEntryCap - kRoomLeft - 1),
                             ws_.dir()),
                "");
    }
    return made;
  }

  Workspace ws_;
};

TEST_P(SchdiffLdapAgreementE2e, PlanIsWhatTheRestoreDoes) {
  TestServer* prepared = ShardServer(true);
  TestServer* unprepared = ShardServer(false);
  ASSERT_NE(prepared, nullptr);
  ASSERT_NE(unprepared, nullptr);
  ExpectCleanExit(ws_.Run("scharch", "", Writer(*prepared)));
  const Core core = ReadCore(ws_.Read("SCHEMA.DAT"));
  ASSERT_FALSE(HasFailure());

  const int perShard = agreement::SeedsPerShard(kSeedsPerShard);
  for (int n = 0; n < perShard; ++n) {
    const unsigned seed = static_cast<unsigned>(GetParam() * 1000003 + n);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Scenario scenario = Generate(seed, "S" + std::to_string(n), core);
    const RunOptions env = Writer(scenario.unprepared ? *unprepared : *prepared);
    ws_.Write("SCHEMA.DAT", DatText(scenario.archive));
    agreement::Runs runs;
    runs.plan = ws_.RunWithArgs("schdiff", {}, "", env);
    runs.restore = ws_.Run("schrest", "", env);
    runs.after = ws_.RunWithArgs("schdiff", {}, "", env);
    agreement::ExpectAgreement(std::string(scenario.unprepared ? "unprepared" : "prepared") +
                                   " server\n" + scenario.archive,
                               runs);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, SchdiffLdapAgreementE2e, ::testing::Range(0, kShards));

// The reasons a plan gives on a server are the client's too, asked through
// its check-only calls, and the restore meets each where the plan says; a
// failing plan is a restore that changes no value of the server.
class SchdiffLdapReasonsE2e : public LdapServersTest {};

TEST_F(SchdiffLdapReasonsE2e, EachReasonIsTheClientsAndTheRestoreMeetsIt) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  Workspace ws;
  ExpectCleanExit(ws.Run("scharch", "", Env(*server, Who::kWriter)));
  const Core core = ReadCore(ws.Read("SCHEMA.DAT"));
  ASSERT_FALSE(HasFailure());
  const struct {
    const char* what;
    const char* codePage;
    std::string archive;
    std::string plan;  // schdiff's console, whole
  } cases[] = {
      {"a name the tree's code page cannot hold", "932",
       "[Attributes]\nR1 Room,2,3,1,8,0,\nBad\xFFName,2,3,1,8,0,\n"
       "[Classes]\nR1 Shed,2,0,\ntop\n\ncn\ncn\nBad\xFFName\n[EOF]\n",
       "Attributes:\n"
       "create   attribute <R1 Room>\n"
       "fail     attribute <Bad\xFFName>: <Bad\xFFName> holds a character that the tree's code "
       "page cannot hold (NWDSPutAttrName() = <-658>)\n"
       "Classes:\n"
       "later    class <R1 Shed> (not reached: the restore stops before it)\n"
       "         problem: <Bad\xFFName> holds a character that the tree's code page cannot hold\n"
       "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
       "the restore would fail\n"},
      {"an attribute nothing defines", "437",
       "[Attributes]\nR2 Shelf,2,3,1,8,0,\n[Classes]\n"
       "R2 Locker,2,0,\ntop\n\ncn\ncn\nLoker Code\n"
       "R2 Rack,2,0,\ntop\n\ncn\ncn\nLoker Code,Sheff,R2 Shelf\n[EOF]\n",
       "Attributes:\n"
       "create   attribute <R2 Shelf>\n"
       "Classes:\n"
       "fail     class <R2 Locker> (pass 1): attribute <Loker Code> is not in the tree "
       "(NWDSDefineClass() = <-613>)\n"
       "later    class <R2 Rack> (not reached: the restore stops before it)\n"
       "         problem: attribute <Loker Code> is not in the tree\n"
       "         problem: attribute <Sheff> is not in the tree\n"
       "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 0 never created, 0 differ; "
       "the restore would fail\n"},
      {"an optional attribute the class lists already", "437",
       "[Attributes]\nR4 Room,2,3,1,8,0,\n[Classes]\n" +
           WithOptional(core.person, {"R4 Room", "r4 room"}) + "[EOF]\n",
       "Attributes:\n"
       "create   attribute <R4 Room>\n"
       "Classes:\n"
       "skip     class <person> (base)\n"
       "fail     optional attribute <R4 Room> to base class <person>: the class lists it already "
       "as <R4 Room> (NWDSModifyClassDef() = <-614>)\n"
       "add      optional attribute <r4 room> to base class <person>\n"
       "Summary: 1 to create, 1 optional attributes to add, 1 skipped, 0 never created, 0 differ; "
       "the restore would fail\n"},
      {"a prerequisite class nothing makes", "437",
       "[Attributes]\n[Classes]\n"
       "R3 Drawer,2,0,\ntop\nR3 Cabinet\ncn\ncn\n\n"
       "R3 Cabinet,2,0,\nR3 Furniture\norganization,R3 Yard\ncn\ncn\n\n"
       "R3 Desk,2,0,\ntop\norganization\ncn\ncn\n\n[EOF]\n",
       "Attributes:\n"
       "Classes:\n"
       "never    class <R3 Drawer>: it waits for <R3 Cabinet>, never created\n"
       "never    class <R3 Cabinet>: super class <R3 Furniture> is not in the tree; containment "
       "class <R3 Yard> is not in the tree\n"
       "create   class <R3 Desk> (pass 1)\n"
       "Summary: 1 to create, 0 optional attributes to add, 0 skipped, 2 never created, 0 "
       "differ\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunOptions env = Env(*server, Who::kWriter, c.codePage);
    ws.Write("SCHEMA.DAT", DatText(c.archive));
    const std::set<std::string> before = Served(*server);
    agreement::Runs runs;
    runs.plan = ws.RunWithArgs("schdiff", {}, "", env);
    EXPECT_EQ(runs.plan.console, c.plan);
    EXPECT_EQ(runs.plan.exitStatus, 2);
    runs.restore = ws.Run("schrest", "", env);
    runs.after = ws.RunWithArgs("schdiff", {}, "", env);
    agreement::ExpectAgreement(c.archive, runs);
    if (c.plan.ends_with("the restore would fail\n")) {
      EXPECT_NE(runs.restore.console.find(
                    "Nothing was restored: the restore, tried first without changing the tree, "
                    "stops there.\n"),
                std::string::npos)
          << runs.restore.console;
      EXPECT_EQ(Served(*server), before);
    }
  }
}

// The plan's questions to the client's checks send the server nothing that
// writes: a plan whose every step is explained, culprits and all, asks for
// the same writes as the plan of an archive of nothing, the rights probe's
// (a value the schema holds already, which the server refuses) alone.
TEST_F(SchdiffLdapReasonsE2e, TheChecksAskTheServerNothingThatWrites) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  Workspace ws;
  const std::string archives[] = {
      "[Attributes]\n[Classes]\n[EOF]\n",
      "[Attributes]\nW Shelf,2,3,1,8,0,\n[Classes]\n"
      "W Locker,2,0,\ntop\n\ncn\ncn\nLoker Code\n"
      "W Rack,2,0,\nW Furniture\n\ncn\ncn\nLoker Code,Sheff,W Shelf\n[EOF]\n",
  };
  const std::set<std::string> before = Served(*server);
  std::vector<std::string> writes;
  for (const std::string& archive : archives) {
    ws.Write("SCHEMA.DAT", DatText(archive));
    CountingRelay relay(server->port());
    RunOptions env = Env(*server, Who::kWriter);
    env.env[0] = "NDS_TREE=" + relay.Url();
    const RunResult plan = ws.RunWithArgs("schdiff", {}, "", env);
    EXPECT_EQ(plan.errors, "");
    writes.push_back(relay.Writes());
  }
  EXPECT_EQ(writes[0], "66 ");
  EXPECT_EQ(writes[1], writes[0]);
  EXPECT_EQ(Served(*server), before);
}

// What slapd would refuse of a served text, from what it publishes: a
// matching rule it lacks, a syntax, a super type, an optional attribute named
// by an OID it lacks (that of an older version of a type the tree holds under
// the same name), an LDAP name it has under another of our names, a super
// class of a kind the class's cannot be under. The step
// the restore reaches fails in the plan as in the restore; each step it never
// reaches, after that failure, has the same reason as a problem, which is the
// restore's when that step comes first. The plan's checks of them ask the
// server nothing that writes.
TEST_F(SchdiffLdapReasonsE2e, WhatTheServerWouldRefuseIsPlannedWhereverItStands) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  Workspace ws;
  const RunOptions env = Env(*server, Who::kWriter);
  ws.Write("SCHEMA.DAT", DatText("[Attributes]\nS Old,2,3,1,8,0,\n[Classes]\n[EOF]\n"));
  ExpectCleanExit(ws.Run("schrest", "", env));

  const std::string ours = "X-NDS-FLAGS '2' X-NDS-ID '' X-NDS-SYNTAX '3' X-NDS-BOUNDS '1 8' )";
  const std::string text = "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{8} ";
  const struct Attr {
    const char* name;
    std::string served;
  } old{"S Old",
        "( 1.3.6.1.4.1.99999.7.1 NAME 'S-Old' EQUALITY caseIgnoreMatch SUBSTR "
        "caseIgnoreSubstringsMatch " +
            text + "X-NDS-NAME 'S Old' " + ours},
      rule{"S Code", "( 1.3.6.1.4.1.99999.7.2 NAME 'S-Code' EQUALITY noSuchMatch " + text +
                         "X-NDS-NAME 'S Code' " + ours},
      syntax{"S Tag",
             "( 1.3.6.1.4.1.99999.7.3 NAME 'S-Tag' SYNTAX 1.3.6.1.4.1.99999.9.9{8} "
             "X-NDS-NAME 'S Tag' " +
                 ours},
      // Our name is new, its LDAP name is S Old's.
      clash{"S-Old", "( 1.3.6.1.4.1.99999.7.5 NAME 'S-Old' " + text + ours},
      sup{"S Sub",
          "( 1.3.6.1.4.1.99999.7.4 NAME 'S-Sub' SUP nowhereType EQUALITY caseIgnoreMatch " + text +
              "X-NDS-NAME 'S Sub' " + ours};
  const std::string loads =
      ", which would not load before it in cn={0}nds-attributes,cn=schema,cn=config; the server "
      "would not start again";
  const std::string ruleReason =
      "cannot define attribute <S Code>: EQUALITY noSuchMatch: the server has no such matching "
      "rule";
  const std::string syntaxReason =
      "cannot define attribute <S Tag>: it names SYNTAX 1.3.6.1.4.1.99999.9.9" + loads;
  const std::string clashReason =
      "cannot define attribute <S-Old>: the server has an attribute type named S-Old or of OID "
      "1.3.6.1.4.1.99999.7.5";
  const std::string supReason = "cannot define attribute <S Sub>: it names SUP nowhereType" + loads;
  const std::string mayReason =
      "cannot define class <S Box>: it names MAY 1.3.6.1.4.1.99999.7.1, which would not load "
      "before it in a new entry of ours; the server would not start again";
  // An archive of old and the attributes, then the class.
  const auto archive = [&](const std::vector<const Attr*>& attrs, bool box = true) {
    std::string lines = "[Attributes]\n";
    std::string served = "[Served definitions]\n";
    for (const Attr* attr : attrs) {
      lines += std::string(attr->name) + ",2,3,1,8,0,\n";
      served += "attributeTypes," + std::string(attr->name) + "," + attr->served + "\n";
    }
    if (box) {
      lines += "[Classes]\nS Box,2,0,\ntop\n\ncn\ncn\nS Old\n";
      served +=
          "objectClasses,S Box,( 1.3.6.1.4.1.99999.8.1 NAME 'S-Box' SUP top STRUCTURAL MUST cn "
          "MAY 1.3.6.1.4.1.99999.7.1 X-NDS-NAME 'S Box' X-NDS-FLAGS '2' X-NDS-ID '' "
          "X-NDS-NAMING 'cn' )\n";
    } else {
      lines += "[Classes]\n";
    }
    // A structural class under the server's auxiliary extensibleObject.
    return lines + "S Crate,2,0,\nextensibleObject\n\ncn\ncn\n\n[EOF]\n" + served +
           "objectClasses,S Crate,( 1.3.6.1.4.1.99999.8.2 NAME 'S-Crate' SUP extensibleObject "
           "STRUCTURAL MUST cn X-NDS-NAME 'S Crate' X-NDS-FLAGS '2' X-NDS-ID '' "
           "X-NDS-NAMING 'cn' )\n";
  };
  const std::string skipOld =
      "Attributes:\n"
      "skip     attribute <S Old> (already in the tree)\n"
      "         differs in OID: file 1.3.6.1.4.1.99999.7.1, tree "
      "2.25.291013471582406787837698911185716517091\n";
  const auto later = [](const char* kind, const char* name, const std::string& reason) {
    return std::string("later    ") + kind + " <" + name +
           "> (not reached: the restore stops before it)\n         problem: " + reason + "\n";
  };
  const std::string kindReason =
      "cannot define class <S Crate>: SUP extensibleObject: the server's class is AUXILIARY, "
      "which a class of kind STRUCTURAL cannot have as its super class";
  const std::string laterBox =
      "Classes:\n" + later("class", "S Box", mayReason) + later("class", "S Crate", kindReason);
  const std::string fails =
      "Summary: 0 to create, 0 optional attributes to add, 1 skipped, 0 "
      "never created, 1 differ; the restore would fail\n";
  const struct {
    const char* what;
    std::string archive;
    std::string plan;     // schdiff's console, whole
    std::string failure;  // schrest's failure line and reason
  } cases[] = {
      {"a matching rule reached", archive({&old, &rule, &syntax, &sup, &clash}),
       skipOld + "fail     attribute <S Code>: " + ruleReason + " (NWDSDefineAttr() = <-661>)\n" +
           later("attribute", "S Tag", syntaxReason) + later("attribute", "S Sub", supReason) +
           later("attribute", "S-Old", clashReason) + laterBox + fails,
       " Error on Extended attribute: <S Code>\nNWDSDefineAttr() = <-661>\n" + ruleReason + "\n"},
      {"a syntax reached", archive({&old, &syntax, &sup, &rule}),
       skipOld + "fail     attribute <S Tag>: " + syntaxReason + " (NWDSDefineAttr() = <-668>)\n" +
           later("attribute", "S Sub", supReason) + later("attribute", "S Code", ruleReason) +
           laterBox + fails,
       " Error on Extended attribute: <S Tag>\nNWDSDefineAttr() = <-668>\n" + syntaxReason + "\n"},
      {"a super type reached", archive({&old, &sup, &rule, &syntax}),
       skipOld + "fail     attribute <S Sub>: " + supReason + " (NWDSDefineAttr() = <-668>)\n" +
           later("attribute", "S Code", ruleReason) + later("attribute", "S Tag", syntaxReason) +
           laterBox + fails,
       " Error on Extended attribute: <S Sub>\nNWDSDefineAttr() = <-668>\n" + supReason + "\n"},
      {"an optional attribute reached", archive({&old}),
       skipOld + "Classes:\nfail     class <S Box> (pass 1): " + mayReason +
           " (NWDSDefineClass() = <-668>)\n" + later("class", "S Crate", kindReason) + fails,
       " Error on Extended class: <S Box>\nNWDSDefineClass() = <-668>\n" + mayReason + "\n"},
      {"a super class of another kind reached", archive({&old}, false),
       skipOld + "Classes:\nfail     class <S Crate> (pass 1): " + kindReason +
           " (NWDSDefineClass() = <-661>)\n" + fails,
       " Error on Extended class: <S Crate>\nNWDSDefineClass() = <-661>\n" + kindReason + "\n"},
  };
  const std::set<std::string> before = Served(*server);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ws.Write("SCHEMA.DAT", DatText(c.archive));
    agreement::Runs runs;
    runs.plan = ws.RunWithArgs("schdiff", {}, "", env);
    EXPECT_EQ(runs.plan.console, c.plan);
    runs.restore = ws.Run("schrest", "", env);
    EXPECT_NE(
        runs.restore.console.find(
            c.failure + "Nothing was restored: the restore, tried first without changing the tree, "
                        "stops there.\n"),
        std::string::npos)
        << runs.restore.console;
    runs.after = ws.RunWithArgs("schdiff", {}, "", env);
    agreement::ExpectAgreement(c.archive, runs);
    EXPECT_EQ(Served(*server), before);
  }

  // Every step of the first case explained, through a relay: the rights
  // probe is the one request that writes.
  ws.Write("SCHEMA.DAT", DatText(cases[0].archive));
  CountingRelay relay(server->port());
  RunOptions relayed = env;
  relayed.env[0] = "NDS_TREE=" + relay.Url();
  const RunResult plan = ws.RunWithArgs("schdiff", {}, "", relayed);
  EXPECT_EQ(plan.console, cases[0].plan);
  EXPECT_EQ(relay.Writes(), "66 ");
}

}  // namespace
}  // namespace e2e
