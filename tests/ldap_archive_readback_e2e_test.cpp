// No archive that its own reader refuses: a server's definition whose name
// breaks the archive's name rules fails scharch's read of the schema, naming
// it (and the other of a collision), and a served value whose line the
// reader refuses fails the read back of the new archive, naming it and the
// line; either way the last archive stays byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

constexpr char kEntry[] = "dn: cn={0}nds-attributes,cn=schema,cn=config\nchangetype: modify\n";

std::string AttributeType(int number, const std::string& name, const std::string& rest = "") {
  return "olcAttributeTypes: ( 1.3.6.1.4.1.99999.26." + std::to_string(number) + " NAME '" + name +
         "' " + rest + "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n";
}

struct Case {
  const char* what;
  std::string values;  // olcAttributeTypes lines added to cn={0}nds-attributes
  std::string from;    // where the expected console text starts
  std::string tail;    // the console from there, normalised
};

class LdapArchiveReadBackE2eTest : public LdapServersTest {
 protected:
  Workspace ws_;
};

TEST_F(LdapArchiveReadBackE2eTest, RefusedArchivesLeaveTheLastOneAsItWas) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  ExpectCleanExit(ws_.Run("scharch", "", Env(*server, Who::kWriter)));
  const std::string before = ws_.Read("SCHEMA.DAT");
  ASSERT_NE(before.find("[Served definitions]"), std::string::npos);

  const std::string schemaRead = "Tree is <dc=kestrova,dc=test>\nNWDSCreateContext() = <-328>\n";
  const std::string leftAsItWas =
      "\n<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"
      "<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHARCH.LOG> closed\n";
  const std::string served = "Backing up NDS Schema definitions as the directory serves them...\n";
  const Case cases[] = {
      {"an X-NDS-NAME of 33 characters",
       AttributeType(1, "longOurName", "X-NDS-NAME 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg' "),
       "Tree is <",
       schemaRead +
           "cannot read the schema: the attributeTypes longOurName would be named "
           "<ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefg> in an archive, which is longer than 32 "
           "characters\n" +
           leftAsItWas},
      {"a short name that is another's real name in another letter case",
       AttributeType(2, "advCollisionNameThatIsVeryLongIndeed") +
           AttributeType(3, "advCollisionNameThatIsV-B0241DE6"),
       "Tree is <",
       schemaRead +
           "cannot read the schema: the attributeTypes advCollisionNameThatIsVeryLongIndeed and "
           "advCollisionNameThatIsV-B0241DE6 would be named <advCollisionNameThatIsV-b0241de6> "
           "and <advCollisionNameThatIsV-B0241DE6> in an archive, one name in another letter "
           "case\n" +
           leftAsItWas},
      {"a DESC of more than 1 MiB",
       AttributeType(4, "bigDesc", "DESC '" + std::string(1048600, 'd') + "' "), served,
       served +
           " Unable to archive attribute: <bigDesc> (line <692> of the new archive would not "
           "read back: line longer than 1048576 characters)\n" +
           leftAsItWas},
      {"backslashes that their escapes grow past the line's bound",
       AttributeType(5, "backslashes", "DESC '" + std::string(400000, '\\') + "' "), served,
       served +
           " Unable to archive attribute: <backslashes> (line <692> of the new archive would "
           "not read back: line longer than 1048576 characters)\n" +
           leftAsItWas},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ModifyAsRoot(*server, kEntry + std::string("add: olcAttributeTypes\n") + c.values,
                           ws_.dir()),
              "");
    const std::string logBefore = ws_.Read("SCHARCH.LOG");
    const RunResult archive = ws_.Run("scharch", "", Env(*server, Who::kWriter));
    ExpectExit(archive, kExitFailed);
    const std::string console = ws_.Normalize(archive.console);
    const std::size_t from = console.find(c.from);
    ASSERT_NE(from, std::string::npos) << console.substr(0, 2000);
    EXPECT_EQ(console.substr(from), c.tail);
    EXPECT_EQ(ws_.Read("SCHEMA.DAT"), before);
    EXPECT_EQ(ws_.NamesStartingWith("SCHEMA.DAT"), std::vector<std::string>{"SCHEMA.DAT"});
    // The run log holds the same lines, without the console's empty line.
    const std::string log = ws_.Normalize(ws_.Read("SCHARCH.LOG").substr(logBefore.size()));
    const std::string failure = c.tail.substr(0, c.tail.find("\n\n") + 1);
    EXPECT_NE(
        log.find(failure + "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"),
        std::string::npos)
        << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    ASSERT_EQ(ModifyAsRoot(*server, kEntry + std::string("delete: olcAttributeTypes\n"), ws_.dir()),
              "");
  }
  // Nothing of the cases is left: the server archives as before.
  ExpectCleanExit(ws_.Run("scharch", "", Env(*server, Who::kWriter)));
  EXPECT_EQ(ws_.Read("SCHEMA.DAT"), before);
}

}  // namespace
}  // namespace e2e
