// LDAP names longer than the archive's 32 characters: scharch archives them
// under a short name derived from the LDAP name alone, the archive reads back,
// and two definitions that would get one name are refused, naming both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

// Each test loads this entry into a running server, has scharch write SCHEMA.DAT from it in the
// shared workspace, and judges the run by console text and file bytes. The first test then feeds
// that archive to schrest, against a tree built from the archive's own base definitions, so the
// long-named ones have to be created there. The second adds a definition that clashes and expects
// the earlier SCHEMA.DAT to survive.
constexpr char kLongNames[] =
    "dn: cn=grid,cn=schema,cn=config\nchangetype: add\nobjectClass: olcSchemaConfig\ncn: grid\n"
    "olcAttributeTypes: ( 1.3.6.1.4.1.99999.3.1 NAME 'GLUE2ComputingManagerTotalLogicalCPUs' "
    "SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 SINGLE-VALUE )\n"
    "olcObjectClasses: ( 1.3.6.1.4.1.99999.3.2 NAME 'GLUE2ComputingManagerWithALongName' "
    "SUP top AUXILIARY MAY GLUE2ComputingManagerTotalLogicalCPUs )\n";

// The base definitions of an archive, as an archive: a tree of them is the
// tree the archive's extensions go into.
std::string BasePart(const std::string& dat) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < dat.size();) {
    // Archive lines end in CRLF; a last piece without one is dropped.
    const std::size_t end = dat.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(dat.substr(at, end - at));
    at = end + 2;
  }
  const auto base = [](const std::string& line) {
    const std::size_t comma = line.find(',');
    // The number after the first comma holds the flags, and bit 4 marks a base definition:
    // "top,4,0," passes, while "GLUE2ComputingManagerTo-beee8d68,1,8,..." gives 1 & 4 = 0 and is
    // left out. stoul stops at the next comma, but throws if no number follows the first.
    return comma != std::string::npos && (std::stoul(line.substr(comma + 1)) & 4) != 0;
  };
  std::string text = "[Attributes]\n";
  std::size_t i = 1;
  for (; i < lines.size() && lines[i] != "[Classes]"; ++i) {
    if (base(lines[i])) text += lines[i] + "\n";
  }
  text += "[Classes]\n";
  // A class takes six lines, its header and five lists that may be empty, so the step is 6 and
  // blank lines count. The bound i + 5 keeps the copy below inside the vector, and stopping at
  // "[EOF]" leaves out what the archive holds after it.
  for (++i; i + 5 < lines.size() && lines[i] != "[EOF]"; i += 6) {
    if (!base(lines[i])) continue;
    for (std::size_t j = i; j < i + 6; ++j) text += lines[j] + "\n";
  }
  return text + "[EOF]\n";
}

class LdapLongNamesE2eTest : public LdapServersTest {
 protected:
  Workspace ws_;
};

TEST_F(LdapLongNamesE2eTest, ArchivedUnderShortNamesThatReadBack) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(ModifyAsRoot(*server, kLongNames, ws_.dir()), "");
  const RunResult archive = ws_.Run("scharch", "", Env(*server, Who::kWriter));
  ExpectCleanExit(archive);
  EXPECT_NE(archive.console.find(" Extended attribute: <GLUE2ComputingManagerTo-beee8d68>\n"),
            std::string::npos)
      << archive.console;
  const std::string dat = ws_.Read("SCHEMA.DAT");
  // The short name fills the 32 characters exactly: the first 23 of the LDAP name, a hyphen and
  // eight hex digits. The line ends with the OID's length, 10 bytes, and its encoding, where 99999
  // becomes 868d1f.
  EXPECT_NE(dat.find("\r\nGLUE2ComputingManagerTo-beee8d68,1,8,0,0,10,2b06010401868d1f0301\r\n"),
            std::string::npos)
      << dat;
  EXPECT_NE(dat.find("\r\nGLUE2ComputingManagerWi-"), std::string::npos);
  // A line break on both sides matches only the class's list, since the attribute's own line goes
  // on with a comma.
  EXPECT_NE(dat.find("\r\nGLUE2ComputingManagerTo-beee8d68\r\n"), std::string::npos)
      << "the class's optional list names the attribute by its short name";
  // The archive reads back whole: a restore into a tree store of its base
  // definitions takes both.
  ws_.CreateTreeFromText("copy.tree", BasePart(dat));
  const RunResult restore = ws_.Run("schrest", "copy.tree");
  ExpectCleanExit(restore);
  EXPECT_EQ(restore.console.find("Unable"), std::string::npos) << restore.console;
  EXPECT_NE(
      restore.console.find(" Restored Extended attribute: <GLUE2ComputingManagerTo-beee8d68>"),
      std::string::npos);
  EXPECT_NE(restore.console.find(" Restored Extended class: <GLUE2ComputingManagerWi-"),
            std::string::npos)
      << restore.console;
}

TEST_F(LdapLongNamesE2eTest, TwoDefinitionsOfOneNameAreBothNamed) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  // The added line has no dn of its own, so it joins the same entry. Its name is already 32
  // characters long and needs no shortening, yet equals the short name of the first type; the
  // server accepts both, as their LDAP names differ.
  ASSERT_EQ(
      ModifyAsRoot(*server,
                   std::string(kLongNames) + "olcAttributeTypes: ( 1.3.6.1.4.1.99999.3.3 NAME "
                                             "'GLUE2ComputingManagerTo-beee8d68' "
                                             "SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 )\n",
                   ws_.dir()),
      "");
  // A recognizable earlier archive, so that the last check can tell a file left alone from one
  // emptied or half written.
  const std::string before = "[Attributes]\r\n";
  ws_.Write("SCHEMA.DAT", before);
  const RunResult archive = ws_.Run("scharch", "", Env(*server, Who::kWriter));
  ExpectExit(archive, kExitFailed);
  const std::string console = ws_.Normalize(archive.console);
  EXPECT_EQ(console.substr(console.find("Tree is <")),
            "Tree is <dc=kestrova,dc=test>\n"
            "NWDSCreateContext() = <-328>\n"
            "cannot read the schema: the attributeTypes GLUE2ComputingManagerTotalLogicalCPUs and "
            "GLUE2ComputingManagerTo-beee8d68 would both be named "
            "<GLUE2ComputingManagerTo-beee8d68> in an archive\n"
            "\n"
            "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"
            "<$DIR/SCHEMA.DAT> closed\n"
            "<$DIR/SCHARCH.LOG> closed\n");
  EXPECT_EQ(ws_.Read("SCHEMA.DAT"), before);
}

}  // namespace
}  // namespace e2e
