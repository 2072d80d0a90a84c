// schrest into a 389 Directory Server instance: a site's schema archived
// from one instance and restored into another, which then serves the
// site's definitions as the first did, keeps a base class it gave an
// optional attribute as base, and starts again with them; a second restore
// only skips. A custom attribute type whose super type is another custom
// one is refused before any change (the server could not start again), and
// such a pair added by other means fails the load check after a restore; a
// batch the server refuses in the middle of a stage leaves what it made
// before the refused value, said so in the failure line; schdiff's plan is
// what the restore does.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "client/ldap/ds389_test_server.h"
#include "tests/counting_relay.h"
#include "tests/ds389_servers.h"
#include "tests/harness.h"
#include "tests/schdiff_agreement.h"
#include "tests/site_lines.h"

namespace e2e {
namespace {

using nds::ldap::Ds389Server;

// A site's extensions, added over LDAP as an administrator would: a bound the
// server drops, an alias and X-DEPRECATED, a name used as the OID, a super
// type the server ships, a class without a kind (made structural) and a
// class of the site's under another.
constexpr char kSiteSchema[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: attributeTypes\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.1.1 NAME 'kestrovaBadge' DESC 'Badge number' "
    "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{16} SINGLE-VALUE "
    "X-ORIGIN 'Kestrova site' )\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.1.2 NAME ( 'kestrovaLocker' 'locker' ) "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 X-DEPRECATED 'locker' )\n"
    "attributeTypes: ( kestrovaSeal-oid NAME 'kestrovaSeal' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 )\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.1.4 NAME 'kestrovaCode' SUP name )\n"
    "-\n"
    "add: objectClasses\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.2.1 NAME 'kestrovaStaff' SUP person AUXILIARY "
    "MAY ( kestrovaBadge $ locker ) )\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.2.2 NAME 'kestrovaGuard' SUP top MUST kestrovaSeal "
    "X-ORIGIN 'Kestrova site' )\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.2.3 NAME 'kestrovaWarden' SUP kestrovaGuard "
    "STRUCTURAL MAY kestrovaCode )\n"
    "-\n";

const std::string kRun = "- Run at TIME ------------------------------------------\n";

// A restore's lines without those of the server's own definitions
// (" Skipped  Base     ..."), which it counts into *count: they differ with
// the server's version and come in its hash order.
std::string WithoutBaseLines(const std::string& text, std::size_t* count) {
  return WithoutLinesStarting(text, " Skipped  Base     ", count);
}

// A plan without its "skip" lines, which it counts into *count.
std::string WithoutSkips(const std::string& plan, std::size_t* count) {
  return WithoutLinesStarting(plan, "skip     ", count);
}

// The class block (six lines, CR LF) of name in an archive.
std::string ClassBlock(const std::string& archive, const std::string& name) {
  const std::vector<std::string> lines = Lines(archive);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "[Classes]") ++i;
  for (++i; i + 5 < lines.size() && lines[i] != "[EOF]"; i += 6) {
    if (FirstField(lines[i]) != name) continue;
    std::string block;
    for (std::size_t k = 0; k < 6; ++k) block += lines[i + k] + "\r\n";
    return block;
  }
  return "";
}

// The served values of the site's definitions.
std::set<std::string> SiteValues(const std::set<std::string>& served) {
  std::set<std::string> site;
  for (const std::string& value : served) {
    if (value.find("NAME 'kestrova") != std::string::npos ||
        value.find("NAME ( 'kestrova") != std::string::npos) {
      site.insert(value);
    }
  }
  return site;
}

// The archive with attr at the end of the optional list of the base class
// person, in its line and its served text alike: an archive of a server
// where person had gained it.
std::string WithOptionalOnPerson(std::string archive, const std::string& attr) {
  const std::string block = ClassBlock(archive, "person");
  std::vector<std::string> lines = Lines(block);
  lines[5] += (lines[5].empty() ? "" : ",") + attr;
  std::string changed;
  for (const std::string& line : lines) changed += line + "\r\n";
  archive.replace(archive.find(block), block.size(), changed);
  const std::string served =
      "objectClasses,person,( 2.5.6.6 NAME 'person' SUP top STRUCTURAL "
      "MUST ( sn $ cn ) MAY ( userPassword $ telephoneNumber $ seeAlso $ "
      "description";
  const std::size_t at = archive.find(served);
  if (at != std::string::npos) archive.insert(at + served.size(), " $ " + attr);
  return archive;
}

class Ds389RestoreE2e : public Ds389ServersTest {
 protected:
  // The console of a run without its banner, log and closing lines, which
  // it checks, and the run log, which must hold the same lines.
  std::string Lines389(const RunResult& run, const std::string& logName) {
    const std::string console = ws_.Normalize(run.console);
    const std::string head =
        "Kestrova NDS Schema Restore\nCopyright (c) 2026 Kestrova. All "
        "rights reserved.\n\nLogging output to <$DIR/" +
        logName + ">\n\n" + kRun;
    const std::string tail = "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/" + logName + "> closed\n";
    EXPECT_EQ(console.substr(0, head.size()), head);
    EXPECT_GE(console.size(), head.size() + tail.size());
    if (console.size() < head.size() + tail.size()) return console;
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
    const std::string lines =
        console.substr(head.size(), console.size() - head.size() - tail.size());
    EXPECT_EQ(ws_.Normalize(ws_.Read(logName)), kRun + lines + "<$DIR/SCHEMA.DAT> closed\n");
    return lines;
  }

  // schrest into server, with a new run log.
  RunResult Restore(const Ds389Server& server) {
    ws_.Remove("SCHREST.LOG");
    return ws_.Run("schrest", "", RootEnv(server));
  }

  std::string Head(const Ds389Server& server) const {
    return "Reading NDS Schema from <$DIR/SCHEMA.DAT>\nNDS server is <127.0.0.1:" +
           std::to_string(server.port()) + ">\nTree is <dc=kestrova,dc=test>\n";
  }

  Workspace ws_;
};

TEST_F(Ds389RestoreE2e, SiteSchemaBetweenTwoInstancesAndASecondRestoreOnlySkips) {
  Ds389Server* source = Server();
  ASSERT_NE(source, nullptr);
  Ds389Server* target = Server();
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(ModifyAsRoot(*source, kSiteSchema, ws_.dir()), "");
  ExpectCleanExit(ws_.Run("scharch", "", RootEnv(*source)));
  const std::string archive = WithOptionalOnPerson(ws_.Read("SCHEMA.DAT"), "kestrovaCode");
  ws_.Write("SCHEMA.DAT", archive);
  const std::set<std::string> before = Served(*target);

  const RunResult plan = ws_.RunWithArgs("schdiff", {"SCHEMA.DAT"}, "", RootEnv(*target));
  EXPECT_EQ(plan.exitStatus, 1);
  std::size_t skipped = 0;
  const std::string planned = WithoutSkips(plan.console, &skipped);
  EXPECT_EQ(planned,
            "Attributes:\n"
            "create   attribute <kestrovaSeal>\n"
            "create   attribute <kestrovaCode>\n"
            "create   attribute <kestrovaBadge>\n"
            "create   attribute <kestrovaLocker>\n"
            "Classes:\n"
            "add      optional attribute <kestrovaCode> to base class <person>\n"
            "create   class <kestrovaStaff> (pass 1)\n"
            "create   class <kestrovaGuard> (pass 1)\n"
            "create   class <kestrovaWarden> (pass 1)\n"
            "Summary: 7 to create, 1 optional attributes to add, " +
                std::to_string(skipped) + " skipped, 0 never created, 0 differ\n");
  EXPECT_EQ(Served(*target), before);

  // The plan's lines, in the server's order, in as few changes as the kinds of value.
  CountingRelay relay(target->port());
  RunOptions throughRelay = RootEnv(*target);
  throughRelay.env[0] = "NDS_TREE=" + relay.Url();
  ws_.Remove("SCHREST.LOG");
  const RunResult restored = ws_.Run("schrest", "", throughRelay);
  ExpectCleanExit(restored);
  // One modify of the attribute types, one of the classes with person's new value.
  EXPECT_EQ(relay.Writes(), "66 66 ");
  std::size_t base = 0;
  EXPECT_EQ(WithoutBaseLines(Lines389(restored, "SCHREST.LOG"), &base),
            "Reading NDS Schema from <$DIR/SCHEMA.DAT>\nNDS server is <" +
                relay.Url().substr(std::string("ldap://").size()) +
                ">\nTree is <dc=kestrova,dc=test>\n" +
                "Restoring NDS Schema attributes...\n"
                " Restored Extended attribute: <kestrovaSeal>\n"
                " Restored Extended attribute: <kestrovaCode>\n"
                " Restored Extended attribute: <kestrovaBadge>\n"
                " Restored Extended attribute: <kestrovaLocker>\n"
                "Restoring NDS Schema classes (pass 1)...\n"
                " Restored Extended class: <kestrovaStaff>\n"
                " Restored Extended class: <kestrovaGuard>\n"
                " Restored Extended class: <kestrovaWarden>\n"
                "Restoring non-base optional attributes to base NDS Schema classes...\n"
                " Restored optional attribute: <kestrovaCode> to Base class: <person>\n");
  EXPECT_EQ(base, skipped);

  // The site's definitions as the source serves them; person as base.
  const std::set<std::string> after = Served(*target);
  EXPECT_EQ(SiteValues(after), SiteValues(Served(*source)));
  ExpectCleanExit(ws_.Run("scharch", "", RootEnv(*target)));
  const std::string copy = ws_.Read("SCHEMA.DAT");
  EXPECT_EQ(SiteLines(copy, "\r\n"), SiteLines(archive, "\r\n"));
  EXPECT_EQ(ClassBlock(copy, "person"), ClassBlock(archive, "person"));

  // Again from the source's archive: every definition is there already.
  ws_.Write("SCHEMA.DAT", archive);
  const RunResult again = Restore(*target);
  ExpectCleanExit(again);
  EXPECT_EQ(WithoutBaseLines(Lines389(again, "SCHREST.LOG"), &base),
            Head(*target) +
                "Restoring NDS Schema attributes...\n"
                " Skipped  Extended attribute: <kestrovaSeal> (already exists)\n"
                " Skipped  Extended attribute: <kestrovaCode> (already exists)\n"
                " Skipped  Extended attribute: <kestrovaBadge> (already exists)\n"
                " Skipped  Extended attribute: <kestrovaLocker> (already exists)\n"
                "Restoring NDS Schema classes (pass 1)...\n"
                " Skipped  Extended class: <kestrovaStaff> (already exists)\n"
                " Skipped  Extended class: <kestrovaGuard> (already exists)\n"
                " Skipped  Extended class: <kestrovaWarden> (already exists)\n"
                "Restoring non-base optional attributes to base NDS Schema classes...\n");
  EXPECT_EQ(base, skipped);
  EXPECT_EQ(Served(*target), after);
  const RunResult check = ws_.RunWithArgs("schdiff", {"SCHEMA.DAT"}, "", RootEnv(*target));
  EXPECT_EQ(check.exitStatus, 0) << check.console;
}

// A site's type under another of its own, and one under a type the server ships.
constexpr char kChainSchema[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: attributeTypes\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.3.1 NAME 'kestrovaParent' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.3.2 NAME 'kestrovaChild' SUP kestrovaParent )\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.3.3 NAME 'kestrovaCode' SUP name )\n"
    "-\n";

// The child taken off again, so that the source starts again at the test's end.
constexpr char kChainChildGone[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "delete: attributeTypes\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.3.2 NAME 'kestrovaChild' SUP kestrovaParent )\n"
    "-\n";

TEST_F(Ds389RestoreE2e, ATypeUnderAnotherTypeOfTheSitesIsRefusedBeforeAnyChange) {
  Ds389Server* source = Server();
  ASSERT_NE(source, nullptr);
  Ds389Server* target = Server();
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(ModifyAsRoot(*source, kChainSchema, ws_.dir()), "");
  ExpectCleanExit(ws_.Run("scharch", "", RootEnv(*source)));
  ASSERT_EQ(ModifyAsRoot(*source, kChainChildGone, ws_.dir()), "");
  const std::set<std::string> before = Served(*target);

  const std::string refusal =
      "cannot define attribute <kestrovaChild>: its super type <kestrovaParent> is added to the "
      "server, not shipped with it, and the server keeps such types in an order of its own: at "
      "its next start it could read <kestrovaChild> first and not start (Cannot find parent "
      "attribute type)";
  const RunResult restored = Restore(*target);
  ExpectExit(restored, kExitFailed);
  EXPECT_EQ(Lines389(restored, "SCHREST.LOG"),
            Head(*target) + " Error on Extended attribute: <kestrovaChild>\n" +
                "NWDSDefineAttr() = <-668>\n" + refusal + "\n" +
                "Nothing was restored: the restore, tried first without changing the tree, "
                "stops there.\n");
  EXPECT_EQ(Served(*target), before);

  // schdiff predicts it, from the same check.
  const RunResult plan = ws_.RunWithArgs("schdiff", {"SCHEMA.DAT"}, "", RootEnv(*target));
  EXPECT_EQ(plan.exitStatus, 2);
  std::size_t skipped = 0;
  const std::string planned = WithoutSkips(plan.console, &skipped);
  EXPECT_NE(planned.find("fail     attribute <kestrovaChild>: " + refusal +
                         " (NWDSDefineAttr() = <-668>)\n"),
            std::string::npos)
      << planned;
  EXPECT_NE(planned.find("; the restore would fail\n"), std::string::npos) << planned;
  EXPECT_EQ(Served(*target), before);

  // Such a pair added by other means: the load check after a restore names it.
  ASSERT_EQ(ModifyAsRoot(*target, kChainSchema, ws_.dir()), "");
  ws_.Write("SCHEMA.DAT", DatText("[Attributes]\nkestrovaPlain,2,3,1,16,0,\n[Classes]\n[EOF]\n"));
  const RunResult checked = Restore(*target);
  ExpectExit(checked, kExitFailed);
  EXPECT_EQ(WithoutBaseLines(Lines389(checked, "SCHREST.LOG"), &skipped),
            Head(*target) +
                "Restoring NDS Schema attributes...\n"
                " Restored Extended attribute: <kestrovaPlain>\n"
                "Restoring NDS Schema classes (pass 1)...\n"
                "NdsCheckLoadOrder() = <-668>\n" +
                target->LdapUrl() +
                ": the attribute type kestrovaChild has the super type kestrovaParent, and both "
                "were added to the server, which keeps such types in an order of its own: at "
                "its next start it could read kestrovaChild first and not start (Cannot find "
                "parent attribute type)\n");
  ASSERT_EQ(ModifyAsRoot(*target, kChainChildGone, ws_.dir()), "");
}

// Three classes in the order they were added, and the attribute they name.
constexpr char kThreeClasses[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: attributeTypes\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.9.10 NAME 'kestrovaTag' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "-\n"
    "add: objectClasses\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.9.1 NAME 'kestrovaFirst' SUP top AUXILIARY "
    "MAY kestrovaTag )\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.9.2 NAME 'kestrovaTaken' SUP top AUXILIARY "
    "MAY kestrovaTag )\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.9.3 NAME 'kestrovaLast' SUP top AUXILIARY "
    "MAY kestrovaTag )\n"
    "-\n";

// The target's own attribute type of the second class's OID: the server
// keeps one OID for one definition, which its published schema does not
// say of two kinds, so only its write refuses it.
constexpr char kTakenOid[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: attributeTypes\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.9.2 NAME 'kestrovaElsewhere' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "-\n";

TEST_F(Ds389RestoreE2e, ABatchRefusedInTheMiddleOfAStageKeepsWhatWasMadeAndSaysWhich) {
  Ds389Server* source = Server();
  ASSERT_NE(source, nullptr);
  Ds389Server* target = Server();
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(ModifyAsRoot(*source, kThreeClasses, ws_.dir()), "");
  ASSERT_EQ(ModifyAsRoot(*target, kTakenOid, ws_.dir()), "");
  ExpectCleanExit(ws_.Run("scharch", "", RootEnv(*source)));
  const std::set<std::string> before = Served(*target);

  const RunResult restored = Restore(*target);
  ExpectExit(restored, kExitFailed);
  std::size_t base = 0;
  EXPECT_EQ(WithoutBaseLines(Lines389(restored, "SCHREST.LOG"), &base),
            Head(*target) +
                "Restoring NDS Schema attributes...\n"
                " Restored Extended attribute: <kestrovaTag>\n"
                "Restoring NDS Schema classes (pass 1)...\n"
                " Restored Extended class: <kestrovaFirst>\n"
                " Error on Extended class: <kestrovaTaken>\n"
                "NWDSDefineClass() = <-645>\n"
                "cannot define class <kestrovaTaken>: " +
                target->LdapUrl() +
                ": Type or value exists (20): object class kestrovaTaken: The OID "
                "\"1.3.6.1.4.1.99999.9.2\" is also used by the attribute type "
                "\"kestrovaElsewhere\"; that change added 3 objectClasses values at once, and "
                "the server's schema, read again, holds <kestrovaFirst> and not <kestrovaTaken>, "
                "<kestrovaLast>\n");

  // What the server took: the attribute and the first class, as the source serves them.
  std::set<std::string> made = SiteValues(Served(*target));
  std::set<std::string> expected;
  for (const std::string& value : SiteValues(Served(*source))) {
    if (value.find("kestrovaTaken") == std::string::npos &&
        value.find("kestrovaLast") == std::string::npos) {
      expected.insert(value);
    }
  }
  expected.insert(*SiteValues(before).begin());  // the target's own kestrovaElsewhere
  EXPECT_EQ(made, expected);
}

// schdiff's plan on a 389 instance against what schrest then does, for
// archives of lines alone (as a tree store's archive is): every create,
// deferral, skip, never and optional attribute, and a failure the plan
// finds before any change. A class that names again what its super class
// requires (which the server drops from its own list) is no difference.
TEST_F(Ds389RestoreE2e, SchdiffsPlanIsWhatTheRestoreDoes) {
  Ds389Server* target = Server();
  ASSERT_NE(target, nullptr);
  ExpectCleanExit(ws_.Run("scharch", "", RootEnv(*target)));
  std::vector<std::string> personLines = Lines(ClassBlock(ws_.Read("SCHEMA.DAT"), "person"));
  ASSERT_EQ(personLines.size(), 6u);
  // person with more optional attributes.
  const auto person = [&](const std::string& extra) {
    std::string block;
    for (std::size_t k = 0; k < 5; ++k) block += personLines[k] + "\n";
    return block + personLines[5] + (personLines[5].empty() ? "" : ",") + extra + "\n";
  };
  using agreement::ClassLines;
  const struct {
    const char* name;
    std::string archive;
  } cases[] = {
      {"classes deferred and made, person gains two",
       "[Attributes]\nS1 Badge,2,3,1,16,0,\nS1 Locker,2,8,0,0,0,\n[Classes]\n" +
           ClassLines("S1 Guard,2,0,", {"S1 Post"}, {}, "cn", {"cn"}, {"S1 Badge"}) +
           ClassLines("S1 Post,2,0,", {"top"}, {"organization"}, "cn", {"cn"}, {"S1 Locker"}) +
           person("S1 Badge,S1 Locker") + "[EOF]\n"},
      {"a class whose super class never comes",
       "[Attributes]\nS2 Mark,2,3,1,16,0,\n[Classes]\n" +
           ClassLines("S2 Orphan,2,0,", {"S2 Ghost"}, {}, "cn", {"cn"}, {}) +
           ClassLines("S2 Kept,2,0,", {"top"}, {}, "cn", {"cn"}, {"S2 Mark"}) + "[EOF]\n"},
      {"an attribute of the OID of the server's cn",
       "[Attributes]\nS3 Fine,2,3,1,16,0,\nS3 Clash,2,3,1,16,3,550403\n[Classes]\n[EOF]\n"},
      {"the same archive again", ""},
  };
  std::string last;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = c.archive.empty() ? last : c.archive;
    last = archive;
    ws_.Write("SCHEMA.DAT", DatText(archive));
    agreement::Runs runs;
    runs.plan = ws_.RunWithArgs("schdiff", {}, "", RootEnv(*target));
    runs.restore = Restore(*target);
    runs.after = ws_.RunWithArgs("schdiff", {}, "", RootEnv(*target));
    agreement::ExpectAgreement(archive, runs);
  }
}

}  // namespace
}  // namespace e2e
