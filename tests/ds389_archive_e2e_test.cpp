// scharch of a 389 Directory Server instance: the lines of a site's
// extensions, told from the server's own definitions by the server's mark,
// and every definition as the server serves it.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "client/ldap/ds389_test_server.h"
#include "tests/ds389_servers.h"
#include "tests/harness.h"
#include "tests/site_lines.h"

namespace e2e {
namespace {

using nds::ldap::Ds389Server;

// A site's extensions, added over LDAP as an administrator would: a bound the
// server drops, an alias and X-DEPRECATED, a name used as the OID, a class
// without a kind (made structural), origins of the site's own.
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
    "-\n"
    "add: objectClasses\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.2.1 NAME 'kestrovaStaff' SUP person AUXILIARY "
    "MAY ( kestrovaBadge $ locker ) )\n"
    "objectClasses: ( 1.3.6.1.4.1.99999.2.2 NAME 'kestrovaGuard' SUP top MUST kestrovaSeal "
    "X-ORIGIN 'Kestrova site' )\n"
    "-\n";
constexpr std::size_t kSiteAttrs = 3;
constexpr std::size_t kSiteClasses = 2;

// Text without its " Base     attribute: <...>" and " Base     class: <...>"
// lines, which it counts into *attrs and *classes: the server's own
// definitions differ with its version, and the site's come between them in
// the server's hash order.
std::string WithoutBaseLines(const std::string& text, std::size_t* attrs, std::size_t* classes) {
  return WithoutLinesStarting(WithoutLinesStarting(text, " Base     attribute: <", attrs),
                              " Base     class: <", classes);
}

// The served section's lines (after "[Served definitions]"), without CR LF.
std::vector<std::string> ServedLines(const std::string& archive) {
  const std::vector<std::string> lines = Lines(archive);
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "[Served definitions]") ++i;
  if (i == lines.size()) return {};
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i) + 1, lines.end());
}

std::size_t CountOfKind(const std::set<std::string>& served, const std::string& kind) {
  std::size_t count = 0;
  for (const std::string& value : served) count += value.rfind(kind + ": ", 0) == 0 ? 1 : 0;
  return count;
}

class Ds389ArchiveE2e : public Ds389ServersTest {
 protected:
  Workspace ws_;
};

TEST_F(Ds389ArchiveE2e, ExtensionsByTheServersMarkAndEveryDefinitionAsServed) {
  Ds389Server* server = Server();
  ASSERT_NE(server, nullptr);
  ASSERT_EQ(ModifyAsRoot(*server, kSiteSchema, ws_.dir()), "");
  const std::set<std::string> served = Served(*server);

  const RunResult archived = ws_.Run("scharch", "", RootEnv(*server));
  ExpectCleanExit(archived);
  const std::string lines =
      "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n"
      "NDS server is <127.0.0.1:" +
      std::to_string(server->port()) +
      ">\n"
      "Tree is <dc=kestrova,dc=test>\n"
      "Backing up NDS Schema attributes...\n"
      " Extended attribute: <kestrovaSeal>\n"
      " Extended attribute: <kestrovaBadge>\n"
      " Extended attribute: <kestrovaLocker>\n"
      "Backing up NDS Schema classes...\n"
      " Extended class: <kestrovaStaff>\n"
      " Extended class: <kestrovaGuard>\n"
      "Backing up NDS Schema definitions as the directory serves them...\n";
  const std::string run = "- Run at TIME ------------------------------------------\n";
  std::size_t baseAttrs = 0, baseClasses = 0;
  EXPECT_EQ(WithoutBaseLines(ws_.Normalize(archived.console), &baseAttrs, &baseClasses),
            "Kestrova NDS Schema Archive\nCopyright (c) 2026 Kestrova. All rights reserved.\n\n"
            "Logging output to <$DIR/SCHARCH.LOG>\n\n" +
                run + lines + "\n<$DIR/SCHEMA.DAT> closed\n<$DIR/SCHARCH.LOG> closed\n");
  EXPECT_EQ(baseAttrs, CountOfKind(served, "attributeTypes") - kSiteAttrs);
  EXPECT_EQ(baseClasses, CountOfKind(served, "objectClasses") - kSiteClasses);
  std::size_t loggedAttrs = 0, loggedClasses = 0;
  EXPECT_EQ(WithoutBaseLines(ws_.Normalize(ws_.Read("SCHARCH.LOG")), &loggedAttrs, &loggedClasses),
            run + lines + "<$DIR/SCHEMA.DAT> closed\n");
  EXPECT_EQ(loggedAttrs, baseAttrs);
  EXPECT_EQ(loggedClasses, baseClasses);

  // The server dropped the bound, replaced the alias by the first name and
  // made the kindless class structural (an effective class, flags 2); the
  // lines hold what it serves.
  const std::string archive = ws_.Read("SCHEMA.DAT");
  EXPECT_EQ(SiteLines(archive, "\r\n"), DatText("kestrovaSeal,0,9,0,0,0,\n"
                                                "kestrovaBadge,1,3,0,0,10,2b06010401868d1f0101\n"
                                                "kestrovaLocker,0,8,0,0,10,2b06010401868d1f0102\n"
                                                "kestrovaStaff,8,10,2b06010401868d1f0201\n"
                                                "person\n"
                                                "\n"
                                                "\n"
                                                "\n"
                                                "kestrovaBadge,kestrovaLocker\n"
                                                "kestrovaGuard,2,10,2b06010401868d1f0202\n"
                                                "top\n"
                                                "\n"
                                                "\n"
                                                "kestrovaSeal\n"
                                                "\n"));

  // Every definition as served, byte for byte, once; the site's in the
  // server's order, with their origins, deprecations and the name for an OID.
  const std::vector<std::string> servedLines = ServedLines(archive);
  std::set<std::string> archivedTexts;
  std::string site;
  for (const std::string& line : servedLines) {
    const std::size_t kindEnd = line.find(',');
    const std::size_t nameEnd = line.find(',', kindEnd + 1);
    ASSERT_NE(nameEnd, std::string::npos) << line;
    archivedTexts.insert(line.substr(0, kindEnd) + ": " + line.substr(nameEnd + 1));
    if (IsSite(line.substr(kindEnd + 1, nameEnd - kindEnd - 1))) site += line + "\n";
  }
  EXPECT_EQ(servedLines.size(), served.size());
  EXPECT_EQ(archivedTexts, served);
  EXPECT_EQ(site,
            "attributeTypes,kestrovaSeal,( kestrovaSeal-oid NAME 'kestrovaSeal'  "
            "SYNTAX 1.3.6.1.4.1.1466.115.121.1.40 X-ORIGIN 'user defined' )\n"
            "attributeTypes,kestrovaBadge,( 1.3.6.1.4.1.99999.1.1 NAME 'kestrovaBadge' "
            "DESC 'Badge number' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 "
            "SINGLE-VALUE X-ORIGIN ( 'Kestrova site' 'user defined' ) )\n"
            "attributeTypes,kestrovaLocker,( 1.3.6.1.4.1.99999.1.2 NAME ( 'kestrovaLocker' "
            "'locker' )  SYNTAX 1.3.6.1.4.1.1466.115.121.1.27 X-DEPRECATED 'locker' "
            "X-ORIGIN 'user defined' )\n"
            "objectClasses,kestrovaStaff,( 1.3.6.1.4.1.99999.2.1 NAME 'kestrovaStaff' SUP person "
            "AUXILIARY MAY ( kestrovaBadge $ kestrovaLocker ) X-ORIGIN 'user defined' )\n"
            "objectClasses,kestrovaGuard,( 1.3.6.1.4.1.99999.2.2 NAME 'kestrovaGuard' SUP top "
            "STRUCTURAL MUST kestrovaSeal X-ORIGIN ( 'Kestrova site' 'user defined' ) )\n");
  // The server's own marks stay in the texts of its shipped definitions too.
  EXPECT_EQ(served.count("attributeTypes: ( 2.5.4.10 NAME ( 'o' 'organizationname' )  SUP name "
                         "EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch "
                         "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 X-ORIGIN 'RFC 4519' "
                         "X-DEPRECATED 'organizationname' )"),
            1u);
}

}  // namespace
}  // namespace e2e
