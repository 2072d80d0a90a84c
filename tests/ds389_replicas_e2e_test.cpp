// The wait for the other suppliers of a 389 Directory Server, called as a
// restore calls it: asked before the first change, the schema changed over
// LDAP, then the wait, which sends the schema with a change of the
// supplier's keep-alive entry and returns once the other supplier serves
// every definition the schema gained. Its lines and statuses are compared
// whole, and what the other supplier serves after.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/ldap/connection.h"
#include "client/ldap/ds389_replicas.h"
#include "client/ldap/ds389_test_server.h"
#include "client/ldap/replicas.h"
#include "client/ldap/test_server.h"
#include "client/notices.h"
#include "tests/ds389_servers.h"
#include "tests/harness.h"
#include "tests/site_lines.h"

namespace e2e {
namespace {

using nds::ldap::Connection;
using nds::ldap::ConnectOptions;
using nds::ldap::Ds389Server;
using nds::ldap::LdapEntry;
using nds::ldap::ServedSchema;

constexpr char kAddTypeAndClass[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: attributeTypes\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.3.1 NAME 'kestrovaDesk' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-ORIGIN 'Kestrova site' )\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.3.2 NAME 'kestrovaFloor' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )\n"
    "-\n"
    "add: objectClasses\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.4.1 NAME 'kestrovaOffice' SUP top AUXILIARY "
    "MAY kestrovaDesk )\n"
    "-\n";

// The same class with one more optional attribute: the server takes the
// add as the class's new definition.
constexpr char kClassGainsOptional[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: objectClasses\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.4.1 NAME 'kestrovaOffice' SUP top AUXILIARY "
    "MAY ( kestrovaDesk $ kestrovaFloor ) )\n"
    "-\n";

// A site's schema on a third instance, archived and restored into the first
// supplier.
constexpr char kSiteSchema[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: attributeTypes\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.5.1 NAME 'kestrovaBadge' DESC 'Badge number' "
    "EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE "
    "X-ORIGIN 'Kestrova site' )\n"
    "-\n"
    "add: objectClasses\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.6.1 NAME 'kestrovaStaff' SUP top AUXILIARY "
    "MAY kestrovaBadge )\n"
    "-\n";

// Console text without the lines of the server's own definitions
// (" Skipped  Base     ..."), which differ with the server's version.
std::string WithoutBaseLines(const std::string& text) {
  return WithoutLinesStarting(text, " Skipped  Base     ");
}

class Ds389ReplicasE2eTest : public Ds389ServersTest {
 protected:
  // A slapd named as a replica is stopped, checked and started again too.
  void TearDown() override {
    if (slapd_ != nullptr && slapd_->running()) {
      EXPECT_EQ(slapd_->RestartCheck(), "");
    }
    Ds389ServersTest::TearDown();
  }

  // What the client says while it waits: "check STATUS", its notices, then
  // (when the check let the run go on) ldif made on supplier as the peer
  // root, "wait STATUS" and its notices. The wait binds to each replica as
  // options do on the supplier.
  std::string Waited(const Ds389Server& supplier, const ConnectOptions& options,
                     const std::vector<std::string>& replicas, const std::string& ldif) {
    return Waited(options, replicas, [&]() -> std::string {
      return ldif.empty() ? "" : ModifyAsRoot(supplier, ldif, ws_.dir());
    });
  }

  // As above, the change made by change ("" or what went wrong), the wait
  // binding to the replicas as identity says.
  std::string Waited(const ConnectOptions& options, const std::vector<std::string>& replicas,
                     const std::function<std::string()>& change,
                     const nds::ldap::ReplicaIdentity& identity = {}) {
    std::string error;
    std::unique_ptr<Connection> connection = Connection::Open(options, &error);
    if (connection == nullptr) return "no connection: " + error;
    nds::ldap::ReplicaWait wait(replicas, options, identity,
                                nds::ldap::WatchFor(nds::ldap::ServerKind::kDs389));
    const NdsStatus checked = wait.Check(*connection);
    std::string said = "check " + std::to_string(checked) + "\n" + Notices();
    if (checked != 0) return said;
    const std::string changed = change();
    if (!changed.empty()) return said + changed;
    const NdsStatus waited = wait.Wait(*connection);
    return said + "wait " + std::to_string(waited) + "\n" + Notices();
  }

  // Tries to leave second holding the schema CSN of first without first's
  // last change: a change on first, sent by a change of its keep-alive
  // entry, then another within the same second, up to five times, each at
  // the start of a second. *reached says whether it did (a loaded machine
  // may send the schema too late in the second); "" or what went wrong.
  std::string SentWithinTheSecond(const Ds389Server& first, const Ds389Server& second,
                                  bool* reached) {
    *reached = false;
    for (int attempt = 1; attempt <= 5 && !*reached; ++attempt) {
      const auto now = std::chrono::system_clock::now();
      std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) +
                                    std::chrono::milliseconds(10));
      const std::string n = std::to_string(attempt);
      std::string failed =
          ModifyAsRoot(first, AttributeLdif("7." + n, "kestrovaEarly" + n), ws_.dir());
      if (failed.empty()) failed = ModifyAsRoot(first, KeepAliveLdif(), ws_.dir());
      if (!failed.empty()) return failed;
      for (int look = 0; look < 100 && Compared(second).count(Key("7." + n)) == 0; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      failed = ModifyAsRoot(first, AttributeLdif("8." + n, "kestrovaLate" + n), ws_.dir());
      if (!failed.empty()) return failed;
      *reached =
          Compared(second).count(Key("7." + n)) == 1 && SchemaCsn(first) == SchemaCsn(second);
    }
    return "";
  }

  static std::string AttributeLdif(const std::string& arc, const std::string& name) {
    return "dn: cn=schema\nchangetype: modify\nadd: attributeTypes\nattributeTypes: ( "
           "1.3.6.1.4.1.99999." +
           arc + " NAME '" + name + "' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n-\n";
  }

  static std::string Key(const std::string& arc) {
    return "attributeTypes 1.3.6.1.4.1.99999." + arc;
  }

  static std::string KeepAliveLdif() {
    return "dn: cn=repl keep alive 1,dc=kestrova,dc=test\nchangetype: modify\nreplace: "
           "keepalivetimestamp\nkeepalivetimestamp: " +
           nds::ldap::GeneralizedTime(std::chrono::system_clock::now()) + "\n-\n";
  }

  static std::string SchemaCsn(const Ds389Server& server) {
    std::string error;
    std::unique_ptr<Connection> connection = Connection::Open(AsRoot(server), &error);
    if (connection == nullptr) return error;
    std::vector<LdapEntry> found;
    const int rc =
        connection->Search("cn=schema", Connection::Scope::kBase, {"nsSchemaCSN"}, &found);
    if (rc != 0 || found.empty()) return connection->Describe(rc);
    const std::vector<std::string> values = found[0].Values("nsSchemaCSN");
    return values.empty() ? "" : values[0];
  }

  static std::string Notices() {
    std::string lines, line;
    while (nds::TakeNotice(&line)) lines += line + "\n";
    return lines;
  }

  static ConnectOptions AsRoot(const Ds389Server& server) {
    ConnectOptions options;
    options.url = server.LdapUrl();
    options.bindDn = Ds389Server::RootDn();
    options.passwordFile = server.RootPasswordFile();
    return options;
  }

  // The definitions server serves, as the wait compares them.
  static ServedSchema Compared(const Ds389Server& server) {
    std::string error;
    std::unique_ptr<Connection> connection = Connection::Open(AsRoot(server), &error);
    EXPECT_NE(connection, nullptr) << error;
    if (connection == nullptr) return {};
    std::vector<LdapEntry> found;
    EXPECT_EQ(connection->Search("cn=schema", Connection::Scope::kBase,
                                 {"attributeTypes", "objectClasses"}, &found),
              0);
    return found.empty() ? ServedSchema() : nds::ldap::ServedSchemaOf(found[0]);
  }

  // What second serves otherwise than first, one definition a line.
  static std::string Differences(const Ds389Server& first, const Ds389Server& second) {
    const ServedSchema a = Compared(first);
    const ServedSchema b = Compared(second);
    std::string lines;
    for (const auto& [key, text] : a) {
      const auto found = b.find(key);
      if (found == b.end()) {
        lines += "lacks " + text + "\n";
      } else if (found->second != text) {
        lines += "serves " + found->second + "\n  for " + text + "\n";
      }
    }
    for (const auto& [key, text] : b) {
      if (a.count(key) == 0) lines += "also serves " + text + "\n";
    }
    return lines;
  }

  Workspace ws_;
  std::unique_ptr<nds::ldap::TestServer> slapd_;
};

// Cases in order on one pair of suppliers: schrest into the first, naming
// the second; then each change made on the first reaches the second by the
// wait's own replicated change, and the second then serves every definition
// of the first (a class that gained an optional attribute too, and a change
// within the second the second was last sent the schema); a run that
// changed nothing waits for nothing; a replica that is the supplier itself
// or a slapd, and an identity that cannot see which suffixes the supplier
// sends, stop the run before its first change.
TEST_F(Ds389ReplicasE2eTest, TheOtherSupplierServesEveryDefinitionOfTheRun) {
  Ds389Server* first = nullptr;
  Ds389Server* second = nullptr;
  if (!Suppliers(&first, &second)) return;
  const std::string a = first->LdapUrl();
  const std::string b = second->LdapUrl();
  const std::string holds = "Replica " + b + " holds every change of " + a + "\n";
  ConnectOptions anonymous;
  anonymous.url = a;

  // schrest into the first supplier, naming the second: the run's lines end
  // with the wait's, and the second serves every definition after. First,
  // while the first supplier has been sent no schema by the second: a 389
  // server that has been sent one marks every definition it serves as
  // 'user defined', the server's own types too, and the restore's check of
  // super types then refuses its shipped ones.
  Ds389Server* source = Server();
  ASSERT_NE(source, nullptr);
  ASSERT_EQ(ModifyAsRoot(*source, kSiteSchema, ws_.dir()), "");
  ExpectCleanExit(ws_.Run("scharch", "", RootEnv(*source)));
  RunOptions env = RootEnv(*first);
  env.env.push_back("NDS_LDAP_REPLICAS=" + b);
  const RunResult restored = ws_.Run("schrest", "", env);
  ExpectCleanExit(restored);
  EXPECT_EQ(WithoutBaseLines(ws_.Normalize(restored.console)),
            "Kestrova NDS Schema Restore\n"
            "Copyright (c) 2026 Kestrova. All rights reserved.\n"
            "\n"
            "Logging output to <$DIR/SCHREST.LOG>\n"
            "\n"
            "- Run at TIME ------------------------------------------\n"
            "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n"
            "NDS server is <127.0.0.1:" +
                std::to_string(first->port()) +
                ">\n"
                "Tree is <dc=kestrova,dc=test>\n"
                "Restoring NDS Schema attributes...\n"
                " Restored Extended attribute: <kestrovaBadge>\n"
                "Restoring NDS Schema classes (pass 1)...\n"
                " Restored Extended class: <kestrovaStaff>\n"
                "Restoring non-base optional attributes to base NDS Schema classes...\n" +
                holds +
                "\n"
                "<$DIR/SCHEMA.DAT> closed\n"
                "<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(Differences(*first, *second), "");
  EXPECT_EQ(Compared(*second).count("objectClasses 1.3.6.1.4.1.99999.6.1"), 1u);

  const struct {
    const char* what;
    ConnectOptions options;
    std::vector<std::string> replicas;
    std::string ldif;
    std::string said;
  } cases[] = {
      {"nothing changed", AsRoot(*first), {b}, "", "check 0\nwait 0\n"},
      {"two types and a class", AsRoot(*first), {b}, kAddTypeAndClass, "check 0\nwait 0\n" + holds},
      {"a class gains an optional attribute",
       AsRoot(*first),
       {b},
       kClassGainsOptional,
       "check 0\nwait 0\n" + holds},
      {"the supplier itself",
       AsRoot(*first),
       {b, a},
       kAddTypeAndClass,
       "check -669\nReplica " + a + " is the provider " + a + " itself, not a consumer of it\n"},
      {"an identity that sees no replica",
       anonymous,
       {b},
       kAddTypeAndClass,
       "check -669\n" + a +
           ": cannot tell whether the replicas hold the changes: it supplies no replicated "
           "suffix that this identity can see (no supplier replica under cn=mapping "
           "tree,cn=config)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Waited(*first, c.options, c.replicas, c.ldif), c.said);
    EXPECT_EQ(Differences(*first, *second), "");
  }

  // A server of another kind, which the wait's identity may read, is no
  // replica of a 389 supplier.
  std::string error;
  slapd_ = nds::ldap::TestServer::Start({}, &error);
  ASSERT_NE(slapd_, nullptr) << error;
  const std::string other = slapd_->LdapUrl();
  EXPECT_EQ(Waited(AsRoot(*first), {other}, [] { return std::string(); },
                   {nds::ldap::TestServer::ReaderDn(), slapd_->ReaderPasswordFile()}),
            "check -669\nReplica " + other + " is not a consumer of " + a +
                ": it is not a 389 Directory Server\n");

  // The server stamps its schema to the second: the second supplier, sent
  // the schema within the second of the run's last change, holds that
  // second's stamp, and would never be sent that change but for the wait.
  bool reached = false;
  EXPECT_EQ(
      Waited(AsRoot(*first), {b}, [&] { return SentWithinTheSecond(*first, *second, &reached); }),
      "check 0\nwait 0\n" + holds);
  EXPECT_EQ(Differences(*first, *second), "");
  if (!reached) {
    std::cerr << "The second supplier was never sent the schema within the second of a change "
                 "(a loaded machine): the wait was checked without that case\n";
  }
}

}  // namespace
}  // namespace e2e
