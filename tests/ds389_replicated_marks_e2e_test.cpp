// A 389 Directory Server that took its schema from another supplier by
// replication marks every definition 'user defined', its shipped ones too:
// scharch of it keeps the last SCHEMA.DAT, schdiff says why it cannot
// compare, schrest changes nothing; the supplier the schema was changed on
// archives its extensions as before.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "client/ldap/ds389_test_server.h"
#include "tests/ds389_servers.h"
#include "tests/harness.h"
#include "tests/site_lines.h"

namespace e2e {
namespace {

using nds::ldap::Ds389Server;

constexpr char kSiteSchema[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: attributeTypes\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.7.1 NAME 'kestrovaBadge' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-ORIGIN 'Kestrova site' )\n"
    "-\n"
    "add: objectClasses\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.8.1 NAME 'kestrovaStaff' SUP top AUXILIARY "
    "MAY kestrovaBadge )\n"
    "-\n";

// A change of a replicated entry: the supplier sends its schema with it.
constexpr char kReplicatedChange[] =
    "dn: dc=kestrova,dc=test\n"
    "changetype: modify\n"
    "replace: description\n"
    "description: schema sent\n"
    "-\n";

// Made on the first supplier after the push, and sent nowhere: a schema
// change alone is not replicated.
constexpr char kLaterType[] =
    "dn: cn=schema\n"
    "changetype: modify\n"
    "add: attributeTypes\n"
    "attributeTypes: ( 1.3.6.1.4.1.99999.7.2 NAME 'kestrovaDesk' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"
    "-\n";

constexpr char kBadgeType[] =
    "attributeTypes: ( 1.3.6.1.4.1.99999.7.1 NAME 'kestrovaBadge'  "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-ORIGIN ( 'Kestrova site' 'user defined' ) )";

// Text without the lines of the server's own definitions, which differ with
// its version.
std::string WithoutBaseLines(const std::string& text) {
  return WithoutLinesStarting(text, " Base     ");
}

class Ds389ReplicatedMarksE2e : public Ds389ServersTest {
 protected:
  // Whether server serves value within a minute; the push takes well under a second.
  bool Serves(const Ds389Server& server, const std::string& value) {
    for (int tries = 0; tries < 600; ++tries) {
      if (Served(server).contains(value)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  Workspace supplier_;  // the first supplier's archive folder
  Workspace receiver_;  // the second's
};

TEST_F(Ds389ReplicatedMarksE2e, TheReceivingSupplierIsNeitherArchivedNorChanged) {
  Ds389Server* first = nullptr;
  Ds389Server* second = nullptr;
  ASSERT_TRUE(Suppliers(&first, &second));

  // A sound archive of the second, before anything was sent to it.
  ExpectCleanExit(receiver_.Run("scharch", "", RootEnv(*second)));
  const std::string before = receiver_.Read("SCHEMA.DAT");
  ASSERT_NE(before, "");
  receiver_.Remove("SCHARCH.LOG");

  ASSERT_EQ(ModifyAsRoot(*first, kSiteSchema, supplier_.dir()), "");
  ASSERT_EQ(ModifyAsRoot(*first, kReplicatedChange, supplier_.dir()), "");
  ASSERT_TRUE(Serves(*second, kBadgeType));
  ASSERT_EQ(ModifyAsRoot(*first, kLaterType, supplier_.dir()), "");

  const std::string url = second->LdapUrl();
  const std::string refusal =
      url +
      ": the schema this server serves came to it by replication, and it then marks every "
      "definition 'user defined', the ones it ships too, so they cannot be told base or "
      "extension; archive, compare and restore on the supplier the schema is changed on\n";
  const std::string server = "NDS server is <127.0.0.1:" + std::to_string(second->port()) +
                             ">\nTree is <dc=kestrova,dc=test>\n";

  const std::string header = "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n" + server;
  const std::string run = "- Run at TIME ------------------------------------------\n";
  const RunResult archived = receiver_.Run("scharch", "", RootEnv(*second));
  ExpectExit(archived, 1);
  const std::string failed = "NdsCheckWholeSchema() = <-667>\n" + refusal;
  const std::string kept = "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n";
  EXPECT_EQ(receiver_.Normalize(archived.console),
            "Kestrova NDS Schema Archive\nCopyright (c) 2026 Kestrova. All rights reserved.\n\n"
            "Logging output to <$DIR/SCHARCH.LOG>\n\n" +
                run + header + failed + "\n" + kept +
                "<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHARCH.LOG> closed\n");
  EXPECT_EQ(receiver_.Normalize(receiver_.Read("SCHARCH.LOG")),
            run + header + failed + kept + "<$DIR/SCHEMA.DAT> closed\n");
  EXPECT_EQ(receiver_.Read("SCHEMA.DAT"), before);

  // The first supplier archives its extensions, the one made after the push
  // too, and every definition it ships as base.
  const RunResult source = supplier_.Run("scharch", "", RootEnv(*first));
  ExpectCleanExit(source);
  const std::string console = supplier_.Normalize(source.console);
  EXPECT_EQ(WithoutBaseLines(console),
            "Kestrova NDS Schema Archive\nCopyright (c) 2026 Kestrova. All rights reserved.\n\n"
            "Logging output to <$DIR/SCHARCH.LOG>\n\n" +
                run + "Storing NDS Schema in <$DIR/SCHEMA.DAT>\nNDS server is <127.0.0.1:" +
                std::to_string(first->port()) +
                ">\nTree is <dc=kestrova,dc=test>\n"
                "Backing up NDS Schema attributes...\n"
                " Extended attribute: <kestrovaDesk>\n"
                " Extended attribute: <kestrovaBadge>\n"
                "Backing up NDS Schema classes...\n"
                " Extended class: <kestrovaStaff>\n"
                "Backing up NDS Schema definitions as the directory serves them...\n\n"
                "<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHARCH.LOG> closed\n");
  EXPECT_EQ(Lines(console).size() - Lines(WithoutBaseLines(console)).size(),
            Served(*first).size() - 3);

  const RunResult compared =
      receiver_.RunWithArgs("schdiff", {supplier_.dir() + "/SCHEMA.DAT"}, "", RootEnv(*second));
  ExpectExit(compared, 3);
  EXPECT_EQ(compared.console, "");
  EXPECT_EQ(compared.errors, "schdiff: cannot read the tree: " + failed);

  // The archive names kestrovaDesk, which was sent nowhere.
  const std::set<std::string> served = Served(*second);
  receiver_.Write("SCHEMA.DAT", supplier_.Read("SCHEMA.DAT"));
  const RunResult restored = receiver_.Run("schrest", "", RootEnv(*second));
  ExpectExit(restored, 1);
  const std::string read = "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n" + server +
                           "NdsCheckReplicas() = <-667>\n" + refusal;
  EXPECT_EQ(receiver_.Normalize(restored.console),
            "Kestrova NDS Schema Restore\nCopyright (c) 2026 Kestrova. All rights reserved.\n\n"
            "Logging output to <$DIR/SCHREST.LOG>\n\n" +
                run + read + "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHREST.LOG> closed\n");
  EXPECT_EQ(receiver_.Normalize(receiver_.Read("SCHREST.LOG")),
            run + read + "<$DIR/SCHEMA.DAT> closed\n");
  EXPECT_EQ(Served(*second), served);
}

}  // namespace
}  // namespace e2e
