// The LDAP directory against private slapd instances. Every test ends by
// restarting its server and checking that it serves the same schema.
#include "client/ldap/ldap_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "client/ldap/definitions.h"
#include "client/ldap/test_server.h"
#include "common/nwclient.h"

namespace nds::ldap {
namespace {

// Changes the bytes a to z alone, with no locale, so the bytes of a UTF-8 letter pass through as
// they are. RightsProbe uses it to ask for an identity in another letter case: cn=writer becomes
// CN=WRITER.
std::string AsciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The notices queued since the last call, in order.
std::vector<std::string> TakeNotices() {
  // Taking a notice removes it from the queue, so a call whose result is dropped serves to empty
  // the queue before a step whose own notices are to be compared.
  std::vector<std::string> notices;
  std::string line;
  while (NdsNextNotice(&line)) notices.push_back(line);
  return notices;
}

// A sink that keeps a copy of each definition in the order LoadSchema gives them, which the order
// checks below rely on. It appends and never clears: loading twice into one Collected would hold
// both schemas, so a test that loads again starts with a new one.
struct Collected : SchemaSink {
  void Counts(std::size_t, std::size_t) override {}
  void Attr(const AttrDef& def) override { attrs.push_back(def); }
  void Class(const ClassDef& def) override { classes.push_back(def); }
  // Compares names byte for byte and gives the first match, or null. The pointer is into attrs, so
  // it holds only while this Collected lives and gets no further definition.
  const AttrDef* FindAttr(const std::string& name) const {
    const auto at = std::find_if(attrs.begin(), attrs.end(),
                                 [&name](const AttrDef& def) { return def.name == name; });
    return at == attrs.end() ? nullptr : &*at;
  }
  const ClassDef* FindClass(const std::string& name) const {
    const auto at = std::find_if(classes.begin(), classes.end(),
                                 [&name](const ClassDef& def) { return def.name == name; });
    return at == classes.end() ? nullptr : &*at;
  }
  std::vector<AttrDef> attrs;
  std::vector<ClassDef> classes;
};

// How a test reaches the server: the writer and the reader bind with a DN and a password file, the
// anonymous one gives neither, and kPeerRoot goes over the ldapi socket, where the server knows it
// by the user and group of the test process.
enum class Who { kWriter, kReader, kAnonymous, kPeerRoot };

class LdapDirectoryTest : public ::testing::Test {
 protected:
  // An ASSERT that fails here leaves this helper only, not the test that called it, and server_ is
  // then null. The new server is started before the assignment lets go of the old one, so a test
  // that changes servers stops and resets the old one first.
  void StartServer(TestServer::Options options = {}) {
    std::string error;
    server_ = TestServer::Start(options, &error);
    ASSERT_NE(server_, nullptr) << error;
  }
  // The true asks for a prepared server: its schema entries are then cn={0}nds-attributes,
  // cn={1}core and cn={2}cosine, the positions PlacementSurvivesRestart counts on. With false the
  // first entry is cn={0}core.
  void SetUp() override { StartServer({{"core", "cosine"}, true}); }
  // The check runs only on a server still running, so a test that stops its server has to start it
  // again to be covered. An empty text means the schema came back the same.
  void TearDown() override {
    if (server_ != nullptr && server_->running()) {
      EXPECT_EQ(server_->RestartCheck(), "");
    }
  }

  LdapOptions Options(Who who) const {
    LdapOptions options;
    options.connect.url = who == Who::kPeerRoot ? server_->LdapiUrl() : server_->LdapUrl();
    if (who == Who::kWriter || who == Who::kReader) {
      options.connect.bindDn =
          who == Who::kWriter ? TestServer::WriterDn() : TestServer::ReaderDn();
      options.connect.passwordFile =
          who == Who::kWriter ? server_->WriterPasswordFile() : server_->ReaderPasswordFile();
    }
    return options;
  }
  std::unique_ptr<LdapDirectory> Open(Who who) {
    std::string error;
    std::unique_ptr<LdapDirectory> directory = LdapDirectory::Open(Options(who), &error);
    EXPECT_NE(directory, nullptr) << error;
    return directory;
  }
  // A directory of who with its schema loaded into *schema.
  std::unique_ptr<LdapDirectory> Loaded(Who who, Collected* schema) {
    std::unique_ptr<LdapDirectory> directory = Open(who);
    if (directory != nullptr) {
      EXPECT_EQ(directory->LoadSchema(schema), kNdsOk) << directory->error();
    }
    return directory;
  }
  Collected Schema() {
    Collected schema;
    Loaded(Who::kPeerRoot, &schema);
    return schema;
  }
  // ldapmodify of ldif as the server's root over ldapi; "" or what went wrong.
  std::string ModifyAsRoot(const std::string& ldif) {
    const std::string file = server_->dir() + "/change.ldif";
    std::ofstream(file) << ldif;
    std::string output;
    const int status = RunProgram(
        {"/usr/bin/ldapmodify", "-Q", "-Y", "EXTERNAL", "-H", server_->LdapiUrl(), "-f", file}, {},
        &output);
    return status == 0 ? "" : "ldapmodify exit " + std::to_string(status) + ": " + output;
  }

  std::unique_ptr<TestServer> server_;
};

TEST_F(LdapDirectoryTest, SettingsOfEachIdentity) {
  // The last login is the one the server builds from the socket's peer credentials. It is put
  // together from getgid and getuid so that the test passes for whichever user runs it.
  const struct {
    Who who;
    std::string login;
  } cases[] = {
      {Who::kWriter, "cn=writer,dc=kestrova,dc=test"},
      {Who::kReader, "cn=reader,dc=kestrova,dc=test"},
      {Who::kAnonymous, ""},
      {Who::kPeerRoot, "gidNumber=" + std::to_string(getgid()) + "+uidNumber=" +
                           std::to_string(getuid()) + ",cn=peercred,cn=external,cn=auth"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<LdapDirectory> directory = Open(c.who);
    ASSERT_NE(directory, nullptr);
    TreeSettings settings;
    ASSERT_EQ(directory->ReadSettings(&settings), kNdsOk);
    // Over ldapi the server name is the socket's path, which can be longer than the field allows,
    // so the expected text is cut to kNdsMaxServerLength too. Over TCP it is the host and port.
    EXPECT_EQ(settings.server, c.who == Who::kPeerRoot
                                   ? (server_->dir() + "/ldapi").substr(0, kNdsMaxServerLength)
                                   : "127.0.0.1:" + std::to_string(server_->port()));
    EXPECT_EQ(settings.tree, "dc=kestrova,dc=test");
    EXPECT_TRUE(settings.directoryServer);
    EXPECT_EQ(settings.codePage, 437);
    EXPECT_EQ(settings.login, c.login);
  }
}

TEST_F(LdapDirectoryTest, RefusedConnectionsSayWhy) {
  const std::string url = server_->LdapUrl();
  // The rows fail at different points: a bind the server refuses (the writer's DN with the
  // reader's password), a password file that cannot be opened, a DN with no file named, a port
  // that does not answer, and a URL libldap cannot parse. The last carries no number in its text.
  const struct {
    std::string url;
    std::string bindDn;
    std::string passwordFile;
    std::string error;
  } cases[] = {
      {url, TestServer::WriterDn(), server_->ReaderPasswordFile(),
       url + ": Invalid credentials (49)"},
      {url, TestServer::WriterDn(), server_->dir() + "/none.pw",
       url + ": cannot read the password file " + server_->dir() +
           "/none.pw (No such file or directory)"},
      {url, TestServer::WriterDn(), "",
       url + ": NDS_BIND_DN is set without NDS_BIND_PASSWORD_FILE"},
      {"ldap://127.0.0.1:1", "", "", "ldap://127.0.0.1:1: Can't contact LDAP server (-1)"},
      {"ldap://[x", "", "", "ldap://[x: Bad parameter to an ldap routine"},
  };
  for (const auto& c : cases) {
    LdapOptions options;
    options.connect = {c.url, c.bindDn, c.passwordFile, false};
    std::string error;
    EXPECT_EQ(LdapDirectory::Open(options, &error), nullptr) << c.url;
    // The line is compared whole, so each one must start with the URL it was given and hold
    // nothing but the reason.
    EXPECT_EQ(error, c.error);
  }
}

// The probe changes nothing, whoever asks.
TEST_F(LdapDirectoryTest, RightsProbe) {
  // Read before the first probe and again after the last. As sets, they ignore the order of values
  // but show any value that a probe added or took away.
  std::set<std::string> before;
  std::string error;
  ASSERT_TRUE(server_->ReadSchema(&before, &error)) << error;
  // Not being allowed to write is an answer, not an error: the call still gives kNdsOk, with
  // rights 0. A bound identity that may write gets all 32 bits.
  const struct {
    Who who;
    std::uint32_t rights;
  } cases[] = {{Who::kWriter, 0xFFFFFFFFu},
               {Who::kPeerRoot, 0xFFFFFFFFu},
               {Who::kReader, 0},
               {Who::kAnonymous, 0}};
  for (const auto& c : cases) {
    std::unique_ptr<LdapDirectory> directory = Open(c.who);
    ASSERT_NE(directory, nullptr);
    // A value that is neither of the two answers, so a call that returns kNdsOk without setting
    // the rights fails the next check. It is put back before each later call for the same reason.
    std::uint32_t rights = 12345;
    EXPECT_EQ(directory->ReadRootRights(&rights), kNdsOk) << directory->error();
    EXPECT_EQ(rights, c.rights);
    // By name, only the bound identity can be asked for, in any letter case.
    TreeSettings settings;
    ASSERT_EQ(directory->ReadSettings(&settings), kNdsOk);
    // An anonymous bind has an empty login, so it is asked for under the public identity's name
    // instead.
    const std::string bound = settings.login.empty() ? kPublicIdentity : settings.login;
    rights = 12345;
    EXPECT_EQ(directory->ReadRootRightsOf(AsciiUpper(bound), &rights), kNdsOk) << bound;
    EXPECT_EQ(rights, c.rights);
    rights = 12345;
    // A name other than the bound identity is answered with kNoSuchObject, and the caller's value
    // must stay as it was.
    EXPECT_EQ(directory->ReadRootRightsOf("cn=someone else,dc=kestrova,dc=test", &rights),
              kNoSuchObject);
    EXPECT_EQ(rights, 12345u);
  }
  std::set<std::string> after;
  ASSERT_TRUE(server_->ReadSchema(&after, &error)) << error;
  EXPECT_EQ(before, after);
}

TEST_F(LdapDirectoryTest, ServerDefinitionsReadByTheSyntaxTable) {
  // Loaded with the default base schemas, core alone. That is why person, from core, must come
  // back with the base flag and account, from cosine, without it, though the server serves both
  // alike.
  const Collected schema = Schema();
  const AttrDef* cn = schema.FindAttr("cn");
  ASSERT_NE(cn, nullptr);
  EXPECT_EQ(*cn, (AttrDef{"cn", 6, 3, 0, 32768, {0x55, 0x04, 0x03}}));  // base, sized, via SUP name
  const AttrDef* objectClass = schema.FindAttr("objectClass");
  ASSERT_NE(objectClass, nullptr);
  EXPECT_EQ(objectClass->flags, kNdsBaseFlag);  // built in
  EXPECT_EQ(objectClass->syntax, 20u);
  const ClassDef* person = schema.FindClass("person");
  ASSERT_NE(person, nullptr);
  // Compared whole, so the order of names inside each list counts as well. The first list holds
  // the super classes and the last the optional attributes, the one other tests read as
  // items[kOptionalAttrs].
  EXPECT_EQ(*person, (ClassDef{"person",
                               6,
                               {0x55, 0x06, 0x06},
                               {{{"top"},
                                 {},
                                 {},
                                 {"sn", "cn"},
                                 {"userPassword", "telephoneNumber", "seeAlso", "description"}}}}));
  const ClassDef* account = schema.FindClass("account");  // cosine: not base
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->flags, kEffectiveFlag);
}

TEST_F(LdapDirectoryTest, OurDefinitionsComeBackWhole) {
  // Names and limits at the edges of what must survive the trip through schema text: a blank name,
  // UTF-8 letters, an apostrophe and a backslash (the two characters a quoted string there has to
  // escape), and bounds of 65535 and of all 32 bits. Counter sets every flag but base: base is
  // judged by the entry that holds a definition, so a new one would not read back with it.
  const std::vector<AttrDef> attrs = {
      {"Locker Code", 35, 3, 1, 32, {0x2a, 0x03, 0x04}},
      {"   ", 0, 9, 0, 0, {}},  // blank name, no identifier
      {"Caf\xc3\xa9 \xc3\x84rger's \\ Key", 1, 8, 0, 65535, {0xa5, 0x4d, 0xca}},
      {"Counter", 0xFFFFFFFFu & ~kNdsBaseFlag, 22, 0xFFFFFFFFu, 0xFFFFFFFFu, {}},
  };
  std::vector<AttrDef> all = attrs;
  // Adds one attribute for each syntax number from 0 up to and including kNdsMaxSyntax, so each
  // must have an LDAP form that reads back as the same number.
  for (std::uint32_t syntax = 0; syntax <= kNdsMaxSyntax; ++syntax) {  // each one the server takes
    all.push_back({"Syntax " + std::to_string(syntax), 0, syntax, 0, 0, {}});
  }
  ClassDef locker{"Equipment Locker",
                  3,
                  {},
                  {{{"person"},
                    {"organization", "Caf\xc3\xa9 Unit"},
                    {"Locker Code"},
                    {"cn", "Locker Code"},
                    {"   ", "description"}}}};
  ClassDef unit{"Caf\xc3\xa9 Unit", 0, {0x55, 0x06, 0x05}, {{{"top"}, {}, {}, {}, {}}}};
  unit.asn1 = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37};
  Collected before;
  std::unique_ptr<LdapDirectory> directory = Loaded(Who::kWriter, &before);
  ASSERT_NE(directory, nullptr);
  // Attributes go first because the locker names two of them, and a class that names an attribute
  // the server lacks is refused. The unit goes before the locker for the like reason: the locker
  // names it in its second list.
  for (const AttrDef& def : all)
    ASSERT_EQ(directory->DefineAttr(def), kNdsOk) << directory->error();
  ASSERT_EQ(directory->DefineClass(unit), kNdsOk) << directory->error();
  ASSERT_EQ(directory->DefineClass(locker), kNdsOk) << directory->error();

  const Collected after = Schema();
  // The exact count shows that each definition was added once and that nothing else came with it.
  EXPECT_EQ(after.attrs.size(), before.attrs.size() + all.size());
  for (const AttrDef& def : all) {
    const AttrDef* read = after.FindAttr(def.name);
    ASSERT_NE(read, nullptr) << def.name;
    // The whole definition must match, flags, syntax, bounds and identifier, not the name alone.
    EXPECT_EQ(*read, def);
  }
  for (const ClassDef& def : {unit, locker}) {
    const ClassDef* read = after.FindClass(def.name);
    ASSERT_NE(read, nullptr) << def.name;
    EXPECT_EQ(*read, def);
  }
  // New definitions come last, in the order made.
  EXPECT_EQ(after.classes.back().name, "Equipment Locker");
}

TEST_F(LdapDirectoryTest, OptionalAttributesOnABaseAndACosineClass) {
  Collected schema;
  std::unique_ptr<LdapDirectory> directory = Loaded(Who::kWriter, &schema);
  ASSERT_NE(directory, nullptr);
  // On this prepared server the attribute goes into cn={0}nds-attributes, which loads before core
  // and cosine, so classes of both may name it.
  ASSERT_EQ(directory->DefineAttr({"Badge Number", 0, 3, 0, 0, {}}), kNdsOk) << directory->error();
  for (const char* cls : {"person", "account"}) {
    ASSERT_EQ(directory->AddOptional(cls, "Badge Number"), kNdsOk) << directory->error();
  }
  // An attribute of a later entry cannot be named by organizationalPerson's entry; cn can.
  ASSERT_EQ(directory->AddOptional("account", "cn"), kNdsOk) << directory->error();
  // The class is named as the client's copy holds it, exactly.
  EXPECT_EQ(directory->AddOptional("Account", "cn"), kNoSuchClass);
  EXPECT_EQ(directory->error(), "cannot add <cn> to class <Account>: the server has no such class");
  const Collected after = Schema();
  // The expected list starts from the copy read before the changes: the new name must come last
  // and the older ones keep their order. For account that means Badge Number and then cn, in the
  // order of the calls.
  std::vector<std::string> personOptional = schema.FindClass("person")->items[kOptionalAttrs];
  personOptional.push_back("Badge Number");
  EXPECT_EQ(after.FindClass("person")->items[kOptionalAttrs], personOptional);
  std::vector<std::string> accountOptional = schema.FindClass("account")->items[kOptionalAttrs];
  accountOptional.push_back("Badge Number");
  accountOptional.push_back("cn");
  EXPECT_EQ(after.FindClass("account")->items[kOptionalAttrs], accountOptional);
  // Classes of person's entry that name it as their super class still load after it.
  std::string error;
  // A running server has already taken the change, so only a restart shows that its configuration
  // still loads in entry order with person's new value in place.
  ASSERT_TRUE(server_->Stop(&error)) << error;
  ASSERT_TRUE(server_->StartAgain(&error)) << error;
  EXPECT_EQ(Schema().FindClass("person")->items[kOptionalAttrs], personOptional);
}

// A second of our names that gives an LDAP name the server has is a duplicate,
// whether our copy knows of it or another program made it meanwhile.
TEST_F(LdapDirectoryTest, ErrorsMapToOurStatuses) {
  Collected schema;
  Collected ignored[3];
  std::unique_ptr<LdapDirectory> writer = Loaded(Who::kWriter, &schema);
  std::unique_ptr<LdapDirectory> other = Loaded(Who::kWriter, &ignored[0]);
  std::unique_ptr<LdapDirectory> reader = Loaded(Who::kReader, &ignored[1]);
  std::unique_ptr<LdapDirectory> anonymous = Loaded(Who::kAnonymous, &ignored[2]);
  ASSERT_TRUE(writer && other && reader && anonymous);
  ASSERT_EQ(other->DefineAttr({"Made Elsewhere", 0, 8, 0, 0, {}}), kNdsOk) << other->error();
  ASSERT_EQ(writer->DefineAttr({"A B", 0, 3, 0, 0, {}}), kNdsOk) << writer->error();
  const std::string url = server_->LdapUrl();
  const struct {
    LdapDirectory* directory;
    AttrDef attr;
    NdsStatus status;
    std::string error;
  } cases[] = {
      {writer.get(),
       {"A-B", 0, 3, 0, 0, {}},
       kDuplicateDefinition,
       "cannot define attribute <A-B>: the server has an attribute type named A-B or of OID "
       "2.25.282238049714280419069686353536329749078"},
      {writer.get(),
       {"Made Elsewhere", 0, 3, 0, 0, {}},
       kDuplicateDefinition,
       "cannot define attribute <Made Elsewhere>: " + url +
           ": Other (e.g., implementation specific) error (80): olcAttributeTypes: "
           "Duplicate attributeType: \"2.25.74251139877511299944218697398419705929\""},
      {reader.get(),
       {"Mine", 0, 3, 0, 0, {}},
       kNoAccess,
       "cannot define attribute <Mine>: " + url + ": Insufficient access (50)"},
      {anonymous.get(),
       {"Mine", 0, 3, 0, 0, {}},
       kNoAccess,
       "cannot define attribute <Mine>: no change is made on a partial view of the schema: " + url +
           ": 316 definitions are in no schema entry this identity can read, so they cannot be "
           "told base or extension and count as base; it needs read access to "
           "cn=schema,cn=config and every entry under it (" +
           url + ": No such object (32))"},
  };
  for (const auto& c : cases) {
    TakeNotices();
    EXPECT_EQ(c.directory->DefineAttr(c.attr), c.status) << c.attr.name;
    EXPECT_EQ(c.directory->error(), c.error);
    // The reason is queued for the operator once, as error() gives it.
    EXPECT_EQ(TakeNotices(), std::vector<std::string>{c.error});
  }
  const struct {
    ClassDef def;
    NdsStatus status;
    std::string error;
  } classes[] = {
      {{"X", 0, {}, {{{"nosuch"}, {}, {}, {}, {}}}},
       kMissingClass,
       "cannot define class <X>: the server has no class <nosuch>"},
      {{"X", 0, {}, {{{"top"}, {}, {}, {"Made Elsewhere"}, {}}}},
       kMissingAttribute,
       "cannot define class <X>: the server has no attribute <Made Elsewhere>"},
      {{"person", 0, {}, {{{"top"}, {}, {}, {}, {}}}},
       kDuplicateDefinition,
       "cannot define class <person>: the server has an object class named person or of OID "
       "2.25.230152955509504130448170845191093882273"},
  };
  for (const auto& c : classes) {
    EXPECT_EQ(writer->DefineClass(c.def), c.status) << c.def.name;
    EXPECT_EQ(writer->error(), c.error);
  }
  EXPECT_EQ(reader->AddOptional("person", "cn"), kNoAccess);
  EXPECT_EQ(reader->error(),
            "cannot add <cn> to class <person>: " + url + ": Insufficient access (50)");
  // Only a view of every schema entry tells base from extension: the
  // anonymous identity's is partial, and its reason is queued once.
  TakeNotices();
  EXPECT_EQ(writer->CheckWholeSchema(), kNdsOk);
  EXPECT_EQ(reader->CheckWholeSchema(), kNdsOk);
  EXPECT_EQ(TakeNotices(), std::vector<std::string>{});
  const std::string partial = url +
                              ": a partial view of the schema cannot tell base from extension; it "
                              "needs read access to cn=schema,cn=config and every entry under it";
  EXPECT_EQ(anonymous->CheckWholeSchema(), kPartialView);
  EXPECT_EQ(anonymous->error(), partial);
  EXPECT_EQ(TakeNotices(), std::vector<std::string>{partial});
  // Nothing of the refused changes reached the server.
  const Collected after = Schema();
  EXPECT_EQ(after.attrs.size(), schema.attrs.size() + 2);
  EXPECT_EQ(after.classes.size(), schema.classes.size());
}

// Classes fill entries of our own of at most kMaxEntryValues values, after every
// other entry, and the server starts again with all of them.
TEST_F(LdapDirectoryTest, PlacementSurvivesRestart) {
  Collected schema;
  std::unique_ptr<LdapDirectory> directory = Loaded(Who::kWriter, &schema);
  ASSERT_NE(directory, nullptr);
  ASSERT_EQ(directory->DefineAttr({"Tag", 0, 3, 0, 0, {}}), kNdsOk) << directory->error();
  std::vector<ClassDef> made;
  // Five more than one entry holds: with kMaxEntryValues at 300, classes 0 to 299 fill the first
  // entry and 300 to 304 go into a second. Class 300 then has its super class in the entry before
  // its own, which the restart below must load first.
  for (std::size_t i = 0; i < kMaxEntryValues + 5; ++i) {
    // Each names the one before: an entry may name its own earlier values.
    ClassDef def{"Class " + std::to_string(i),
                 2,
                 {},
                 {{{i == 0 ? "person" : made.back().name}, {}, {}, {}, {"Tag"}}}};
    ASSERT_EQ(directory->DefineClass(def), kNdsOk) << directory->error();
    made.push_back(def);
  }
  // Changes a value of core while entries of ours stand after it. Tag sits in
  // cn={0}nds-attributes, so core's person may name it.
  ASSERT_EQ(directory->AddOptional("person", "Tag"), kNdsOk) << directory->error();
  // Two entries of ours, each named so that no other run could give the name.
  std::vector<std::string> entries;
  // Looks at the server's configuration folder itself, where each schema entry is a file named for
  // its position and its name.
  for (const auto& file :
       std::filesystem::directory_iterator(server_->ConfigDir() + "/cn=config/cn=schema")) {
    entries.push_back(file.path().filename());
  }
  // A folder is listed in no set order. Sorting by name gives load order here because each
  // position is a single digit.
  std::sort(entries.begin(), entries.end());
  // The attribute entry, core, cosine and two of ours.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 3),
            (std::vector<std::string>{"cn={0}nds-attributes.ldif", "cn={1}core.ldif",
                                      "cn={2}cosine.ldif"}));
  const std::regex own(R"(cn=\{[34]\}nds-schema-[0-9a-f]{16}\.ldif)");
  EXPECT_TRUE(std::regex_match(entries[3], own)) << entries[3];
  EXPECT_TRUE(std::regex_match(entries[4], own)) << entries[4];
  // Skips the six characters of a prefix such as cn={3}, so it is the names themselves that must
  // differ and not just their positions.
  EXPECT_NE(entries[3].substr(6), entries[4].substr(6));
  std::string error;
  ASSERT_TRUE(server_->Stop(&error)) << error;
  ASSERT_TRUE(server_->StartAgain(&error)) << error;
  const Collected after = Schema();
  ASSERT_EQ(after.classes.size(), schema.classes.size() + made.size());
  for (std::size_t i = 0; i < made.size(); ++i) {
    // New classes follow every earlier one in the order made, across the border between our two
    // entries as well: i = 300 is the first value of the second.
    EXPECT_EQ(after.classes[schema.classes.size() + i], made[i]);
  }
}

// Without cn={0}nds-attributes an attribute goes with the classes, after core:
// core's classes cannot name it until the server is prepared.
TEST_F(LdapDirectoryTest, UnpreparedServerRefusesOptionalAttributesOnEarlierEntries) {
  std::string error;
  ASSERT_TRUE(server_->Stop(&error)) << error;
  server_.reset();
  StartServer({{"core"}, false});
  Collected schema;
  std::unique_ptr<LdapDirectory> directory = Loaded(Who::kWriter, &schema);
  ASSERT_NE(directory, nullptr);
  ASSERT_EQ(directory->DefineAttr({"Early", 0, 3, 0, 0, {}}), kNdsOk) << directory->error();
  ClassDef own{"Own", 2, {}, {{{"top"}, {}, {}, {}, {}}}};
  ASSERT_EQ(directory->DefineClass(own), kNdsOk) << directory->error();
  // The check part alone refuses it as the change does.
  std::vector<NdsCulprit> checked;
  directory->CheckAddOptional("person", "Early", &checked);
  EXPECT_EQ(directory->AddOptional("person", "Early"), kNotPlaceable);
  const std::string refusal = directory->error();
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0].status, kNotPlaceable);
  EXPECT_EQ(checked[0].reason, refusal);
  const std::size_t at = refusal.find("cn={1}nds-schema-");
  ASSERT_NE(at, std::string::npos) << refusal;
  EXPECT_EQ(refusal.substr(0, at) + refusal.substr(at + 33),
            "cannot add <Early> to class <person>: the attribute's schema entry "
            ",cn=schema,cn=config loads after the class's, cn={0}core,cn=schema,cn=config, so the "
            "server could not start again; stop the server, run scripts/ldap-server.sh prepare "
            "on its configuration folder (it adds cn={0}nds-attributes and moves the attribute "
            "types of ours there), start it and run again");
  // A class of the attribute's own entry may name it.
  checked.clear();
  directory->CheckAddOptional("Own", "Early", &checked);
  EXPECT_TRUE(checked.empty()) << checked[0].reason;
  EXPECT_EQ(directory->AddOptional("Own", "Early"), kNdsOk) << directory->error();
  directory.reset();

  ASSERT_TRUE(server_->Stop(&error)) << error;
  ASSERT_TRUE(server_->Script("prepare", {}, &error)) << error;
  ASSERT_TRUE(server_->StartAgain(&error)) << error;
  schema = Collected();
  directory = Loaded(Who::kWriter, &schema);
  ASSERT_NE(directory, nullptr);
  ASSERT_EQ(directory->DefineAttr({"Late", 0, 3, 0, 0, {}}), kNdsOk) << directory->error();
  EXPECT_EQ(directory->AddOptional("person", "Late"), kNdsOk) << directory->error();
  const Collected after = Schema();
  EXPECT_EQ(after.FindClass("person")->items[kOptionalAttrs].back(), "Late");
  EXPECT_EQ(after.FindClass("Own")->items[kOptionalAttrs], std::vector<std::string>{"Early"});
}

TEST_F(LdapDirectoryTest, ServerStoppedMidway) {
  Collected schema;
  std::unique_ptr<LdapDirectory> directory = Loaded(Who::kWriter, &schema);
  ASSERT_NE(directory, nullptr);
  ASSERT_EQ(directory->DefineAttr({"Before", 0, 3, 0, 0, {}}), kNdsOk) << directory->error();
  std::string error;
  // The directory keeps its connection and its loaded model, so the next change fails on the first
  // thing it asks of the server.
  ASSERT_TRUE(server_->Stop(&error)) << error;
  EXPECT_EQ(directory->DefineAttr({"After", 0, 3, 0, 0, {}}), kStoreUnreadable);
  EXPECT_EQ(directory->error(), "cannot define attribute <After>: " + server_->LdapUrl() +
                                    ": Can't contact LDAP server (-1)");
  std::uint32_t rights = 7;
  // A probe that gets no answer must not pass for "no rights": the status says so and the caller's
  // 7 is left alone.
  EXPECT_EQ(directory->ReadRootRights(&rights), kStoreUnreadable);
  EXPECT_EQ(rights, 7u);
  // Started again for the check in TearDown, and to show that the change made before the stop was
  // kept and that the failed one left nothing.
  ASSERT_TRUE(server_->StartAgain(&error)) << error;
  const Collected after = Schema();
  EXPECT_NE(after.FindAttr("Before"), nullptr);
  EXPECT_EQ(after.FindAttr("After"), nullptr);
}

// Another program changed the class since this copy was read: nothing is
// written, and the other program's change stays.
TEST_F(LdapDirectoryTest, StaleCopyWritesNothing) {
  Collected schema;
  std::unique_ptr<LdapDirectory> mine = Loaded(Who::kWriter, &schema);
  ASSERT_NE(mine, nullptr);
  // Made before the other directory loads, so that one knows the attribute and can add it to
  // person.
  ASSERT_EQ(mine->DefineAttr({"Mine", 0, 3, 0, 0, {}}), kNdsOk) << mine->error();
  Collected theirs;
  std::unique_ptr<LdapDirectory> other = Loaded(Who::kWriter, &theirs);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->AddOptional("person", "Mine"), kNdsOk) << other->error();
  // This copy still holds person's text from before the other's change. The modify deletes that
  // old text and adds the new one in a single request, so when the old text is no longer there,
  // neither part happens.
  EXPECT_EQ(mine->AddOptional("person", "Mine"), kStoreUnreadable);
  EXPECT_EQ(mine->error(),
            "cannot add <Mine> to class <person>: the server's schema was changed by another "
            "program since it was read");
  // The attribute appears once: the other program's addition stands and the refused one did not
  // add it again.
  std::vector<std::string> expected = schema.FindClass("person")->items[kOptionalAttrs];
  expected.push_back("Mine");
  EXPECT_EQ(Schema().FindClass("person")->items[kOptionalAttrs], expected);
}

// A class joining an entry of this run names an attribute of the first
// entry, cn={0}nds-attributes; another program then adds a second entry of
// that name. The fresh read before the change lists the name twice, so which
// entry the class relies on is unknown: nothing is written.
TEST_F(LdapDirectoryTest, FirstEntryListedTwiceMeanwhileWritesNothing) {
  Collected schema;
  std::unique_ptr<LdapDirectory> directory = Loaded(Who::kWriter, &schema);
  ASSERT_NE(directory, nullptr);
  ASSERT_EQ(directory->DefineAttr({"Tag", 0, 3, 0, 0, {}}), kNdsOk) << directory->error();
  ASSERT_EQ(directory->DefineClass({"Tagged", 2, {}, {{{"top"}, {}, {}, {}, {"Tag"}}}}), kNdsOk)
      << directory->error();
  ASSERT_EQ(ModifyAsRoot("dn: cn=nds-attributes,cn=schema,cn=config\nchangetype: add\n"
                         "objectClass: olcSchemaConfig\ncn: nds-attributes\n"),
            "");
  EXPECT_EQ(directory->DefineClass({"Also Tagged", 2, {}, {{{"top"}, {}, {}, {}, {"Tag"}}}}),
            kStoreUnreadable);
  EXPECT_EQ(directory->error(),
            "cannot define class <Also Tagged>: the server's schema entry nds-attributes is gone "
            "or no longer one of its name; its schema was changed by another program since it "
            "was read");
  const Collected after = Schema();
  EXPECT_NE(after.FindClass("Tagged"), nullptr);
  EXPECT_EQ(after.FindClass("Also Tagged"), nullptr);
}

// Schema entries added by hand after the schema was read, before this run
// made its first: the next entry this run makes, when its first is full,
// still loads after that one, so its classes may name the first's.
TEST_F(LdapDirectoryTest, EntriesAddedByHandBeforeOursLeaveOurNextEntryAfterOurFirst) {
  Collected schema;
  std::unique_ptr<LdapDirectory> directory = Loaded(Who::kWriter, &schema);
  ASSERT_NE(directory, nullptr);
  for (int i = 0; i < 5; ++i) {
    const std::string name = "byhand" + std::to_string(i);
    ASSERT_EQ(
        ModifyAsRoot("dn: cn=" + name +
                     ",cn=schema,cn=config\nchangetype: add\nobjectClass: olcSchemaConfig\n"
                     "cn: " +
                     name + "\nolcAttributeTypes: ( 1.3.6.1.4.1.99999.7." + std::to_string(i) +
                     " NAME '" + name + "' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n"),
        "");
  }
  std::vector<ClassDef> made;
  for (std::size_t i = 0; i <= kMaxEntryValues; ++i) {
    // Each names the one before; the last goes into a second entry of ours.
    ClassDef def{"Class " + std::to_string(i),
                 2,
                 {},
                 {{{i == 0 ? "person" : made.back().name}, {}, {}, {}, {}}}};
    ASSERT_EQ(directory->DefineClass(def), kNdsOk) << directory->error();
    made.push_back(def);
  }
  std::vector<std::string> entries;
  for (const auto& file :
       std::filesystem::directory_iterator(server_->ConfigDir() + "/cn=config/cn=schema")) {
    entries.push_back(file.path().filename());
  }
  std::sort(entries.begin(), entries.end());
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(
      std::vector<std::string>(entries.begin(), entries.begin() + 8),
      (std::vector<std::string>{"cn={0}nds-attributes.ldif", "cn={1}core.ldif", "cn={2}cosine.ldif",
                                "cn={3}byhand0.ldif", "cn={4}byhand1.ldif", "cn={5}byhand2.ldif",
                                "cn={6}byhand3.ldif", "cn={7}byhand4.ldif"}));
  EXPECT_TRUE(std::regex_match(entries[8], std::regex(R"(cn=\{8\}nds-schema-[0-9a-f]{16}\.ldif)")))
      << entries[8];
  EXPECT_TRUE(std::regex_match(entries[9], std::regex(R"(cn=\{9\}nds-schema-[0-9a-f]{16}\.ldif)")))
      << entries[9];
  EXPECT_EQ(directory->CheckLoadOrder(), kNdsOk) << directory->error();
  const Collected after = Schema();
  ASSERT_EQ(after.classes.size(), schema.classes.size() + made.size());
  EXPECT_EQ(std::vector<ClassDef>(after.classes.end() - static_cast<long>(made.size()),
                                  after.classes.end()),
            made);
}

// Runs of changes through a writer's directory, kept in memory or made.
class ChangesInMemoryTest : public LdapDirectoryTest {
 protected:
  // What a run of steps gave: each step a change of the directory.
  struct MemoryRun {
    std::string text;                 // each step's status and notices
    std::vector<NdsStatus> statuses;  // of the directory's changes
  };
  struct RunContext {
    Directory* directory;
    Collected loaded;
  };
  using MemoryStep = std::function<NdsStatus(RunContext*)>;

  static MemoryStep StepAttr(std::string name) {
    return [name](RunContext* run) { return run->directory->DefineAttr({name, 0, 3, 0, 0, {}}); };
  }
  static MemoryStep StepClass(std::string name, std::string super,
                              std::vector<std::string> optional) {
    return [=](RunContext* run) {
      return run->directory->DefineClass({name, 2, {}, {{{super}, {}, {}, {}, optional}}});
    };
  }
  static MemoryStep StepOptional(std::string cls, std::string attr) {
    return [=](RunContext* run) { return run->directory->AddOptional(cls, attr); };
  }
  // Fills cn={0}nds-attributes, as the server's root, to values values; "" or what went wrong.
  std::string FillAttributeEntry(std::size_t values) {
    std::string text;
    std::string error;
    if (!server_->ConfigSchemaText(&text, &error)) return error;
    const std::string dn = "dn: cn={0}nds-attributes,cn=schema,cn=config\n";
    const std::size_t at = text.find(dn);
    if (at == std::string::npos) return "no cn={0}nds-attributes";
    const std::string entry = text.substr(at, text.find("\n\n", at) - at);
    std::size_t held = 0;
    for (std::size_t p = entry.find("\nolcAttributeTypes:"); p != std::string::npos;
         p = entry.find("\nolcAttributeTypes:", p + 1)) {
      ++held;
    }
    std::string ldif = dn + "changetype: modify\nadd: olcAttributeTypes\n";
    for (std::size_t i = held; i < values; ++i) {
      ldif += "olcAttributeTypes: ( 2.25.7700" + std::to_string(i) + " NAME 'fill" +
              std::to_string(i) + "' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )\n";
    }
    return ModifyAsRoot(ldif);
  }

  // The steps through a writer's directory, in memory or not: each status
  // and the notices after it, our entries' random names masked.
  MemoryRun RunSteps(const std::vector<MemoryStep>& steps, bool inMemory) {
    MemoryRun result;
    std::string line;
    while (NdsNextNotice(&line)) {
    }
    std::unique_ptr<LdapDirectory> real = Open(Who::kWriter);
    if (real == nullptr) return result;
    std::unique_ptr<Directory> overlay = inMemory ? real->DryRun() : nullptr;
    Directory* directory = inMemory ? overlay.get() : real.get();
    RunContext run{directory, {}};
    EXPECT_EQ(directory->LoadSchema(&run.loaded), kNdsOk) << directory->error();
    const std::regex ownEntry("nds-schema-[0-9a-f]{16}");
    for (const MemoryStep& step : steps) {
      const NdsStatus status = step(&run);
      result.statuses.push_back(status);
      result.text += std::to_string(status) + "\n";
      while (NdsNextNotice(&line)) {
        result.text += "  " + std::regex_replace(line, ownEntry, "nds-schema-*") + "\n";
      }
    }
    return result;
  }
};

// A run of changes kept in memory meets every refusal the same run meets for
// real, with the same reasons, and leaves cn=config as it was. Each case runs
// in memory and then for real on the server as the cases before it left it.
TEST_F(ChangesInMemoryTest, MeetWhatRealChangesMeet) {
  struct Case {
    const char* what;
    bool prepared;    // on the fixture's server; otherwise one not prepared, with core only (last)
    bool nearlyFull;  // cn={0}nds-attributes filled first to one value short of its most
    std::vector<MemoryStep> steps;
    std::vector<NdsStatus> statuses;  // of the real run
  };
  const std::vector<std::string> none;
  // The order matters, since each real run leaves its definitions on the server. Names differ from
  // case to case for that reason; the case that fills the attribute entry comes after the others
  // that need room in it; the unprepared server, which replaces the fixture's, comes last.
  // commonName shows that any name the server gives a type counts, as it is another name of cn.
  const Case cases[] = {
      {"a plain attribute and class",
       true,
       false,
       {StepAttr("Plain Code"), StepClass("Plain Kind", "top", {"Plain Code"})},
       {kNdsOk, kNdsOk}},
      {"two names of one LDAP name",
       true,
       false,
       {StepAttr("Alpha Beta"), StepAttr("Alpha-Beta")},
       {kNdsOk, kDuplicateDefinition}},
      {"a name the server has", true, false, {StepAttr("commonName")}, {kDuplicateDefinition}},
      {"a super class made earlier in the run",
       true,
       false,
       {StepAttr("Kind Code"), StepAttr("Kind Tag"), StepClass("Base Kind", "top", none),
        StepClass("Sub Kind", "Base Kind", {"Kind Code"}), StepOptional("Sub Kind", "Kind Tag"),
        StepOptional("person", "Kind Tag")},
       {kNdsOk, kNdsOk, kNdsOk, kNdsOk, kNdsOk, kNdsOk}},
      {"room for one more attribute type",
       true,
       true,
       {StepAttr("Last Room"), StepAttr("No Room")},
       {kNdsOk, kNotPlaceable}},
      {"an optional attribute on a server not prepared",
       false,
       false,
       {StepAttr("Early"), StepClass("Own", "top", none), StepOptional("person", "Early"),
        StepOptional("Own", "Early")},
       {kNdsOk, kNdsOk, kNotPlaceable, kNdsOk}},
  };
  bool prepared = true;  // the fixture's server
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (prepared && !c.prepared) {
      // The server about to be dropped never reaches TearDown, so its restart is checked here,
      // with all the earlier cases' changes in it.
      EXPECT_EQ(server_->RestartCheck(), "");
      std::string error;
      ASSERT_TRUE(server_->Stop(&error)) << error;
      server_.reset();
      StartServer({{"core"}, false});
      prepared = false;
    }
    if (c.nearlyFull) {
      // One short of the limit, 299 of 300: Last Room takes the last place and No Room finds none.
      // Done before the text is read below, so the filling does not count as a change of the run.
      ASSERT_EQ(FillAttributeEntry(kMaxEntryValues - 1), "");
    }
    std::string before;
    std::string error;
    ASSERT_TRUE(server_->ConfigSchemaText(&before, &error)) << error;
    // In memory first: after the real run the names would be on the server, and the same steps
    // would be refused as duplicates.
    const MemoryRun inMemory = RunSteps(c.steps, true);
    std::string after;
    ASSERT_TRUE(server_->ConfigSchemaText(&after, &error)) << error;
    // The full text of the schema configuration must be the same, so an added entry, a moved value
    // or a changed class would show.
    EXPECT_EQ(after, before);
    const MemoryRun real = RunSteps(c.steps, false);
    // The table is checked against the real run alone. The run in memory is then held to the real
    // one, reasons included, so what the server did is the measure.
    EXPECT_EQ(real.statuses, c.statuses);
    EXPECT_EQ(inMemory.text, real.text);
  }
}

// New attribute types go only into the first entries for them, counted with
// every value they hold: cn={0}nds-attributes, holding one type short of its
// most and one LDAP syntax, is full; an entry of the next one's name that
// loads after core (added by hand) is no first entry. Kept in memory or
// made, the type is refused and cn=config is left as it was.
TEST_F(ChangesInMemoryTest, AttributeTypesGoOnlyIntoFirstEntriesWithRoom) {
  ASSERT_EQ(FillAttributeEntry(kMaxEntryValues - 1), "");
  ASSERT_EQ(ModifyAsRoot("dn: cn={0}nds-attributes,cn=schema,cn=config\nchangetype: modify\n"
                         "add: olcLdapSyntaxes\nolcLdapSyntaxes: ( 1.3.6.1.4.1.99999.77.1 "
                         "DESC 'Badge code' X-SUBST '1.3.6.1.4.1.1466.115.121.1.15' )\n\n"
                         "dn: cn=nds-attributes-2,cn=schema,cn=config\nchangetype: add\n"
                         "objectClass: olcSchemaConfig\ncn: nds-attributes-2\n"),
            "");
  std::string before;
  std::string error;
  ASSERT_TRUE(server_->ConfigSchemaText(&before, &error)) << error;
  const std::string noRoom =
      "cannot define attribute <No Room>: every entry of cn=schema,cn=config that loads first "
      "for attribute types (cn={0}nds-attributes and those after it) holds its most; stop the "
      "server, run scripts/ldap-server.sh prepare with NDS_LDAP_ATTRIBUTE_ENTRIES set higher, "
      "start it and run again";
  for (const bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "in memory" : "made");
    const MemoryRun run = RunSteps({StepAttr("No Room")}, inMemory);
    EXPECT_EQ(run.text, std::to_string(kNotPlaceable) + "\n  " + noRoom + "\n");
    std::string after;
    ASSERT_TRUE(server_->ConfigSchemaText(&after, &error)) << error;
    EXPECT_EQ(after, before);
  }
  // The check part alone finds no room either.
  Collected schema;
  std::unique_ptr<LdapDirectory> directory = Loaded(Who::kWriter, &schema);
  ASSERT_NE(directory, nullptr);
  std::vector<NdsCulprit> checked;
  directory->CheckDefineAttr({"No Room", 0, 3, 0, 0, {}}, &checked);
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0].status, kNotPlaceable);
  EXPECT_EQ(checked[0].reason, noRoom);
}

// A dry run made after the schema was read, then dropped (a restore's dry
// run before its real one): the server is as it was, and the directory's
// model as it was read, so the same changes made for real after them meet
// neither the dry run's names nor its count of the entry's values.
TEST_F(ChangesInMemoryTest, DroppedChangesLeaveTheModelAsItWasRead) {
  ASSERT_EQ(FillAttributeEntry(kMaxEntryValues - 2), "");
  std::string before;
  std::string error;
  ASSERT_TRUE(server_->ConfigSchemaText(&before, &error)) << error;
  std::unique_ptr<LdapDirectory> directory = Open(Who::kWriter);
  ASSERT_NE(directory, nullptr);
  Collected loaded;
  ASSERT_EQ(directory->LoadSchema(&loaded), kNdsOk) << directory->error();
  const ClassDef cls{"Tried Class", 2, {}, {{{"top"}, {}, {}, {}, {"Tried One"}}}};
  std::unique_ptr<Directory> dryRun = directory->DryRun();
  EXPECT_EQ(dryRun->DefineAttr({"Tried One", 0, 3, 0, 0, {}}), kNdsOk);
  EXPECT_EQ(dryRun->DefineAttr({"Tried Two", 0, 3, 0, 0, {}}), kNdsOk);
  EXPECT_EQ(dryRun->DefineAttr({"Tried Three", 0, 3, 0, 0, {}}), kNotPlaceable);
  EXPECT_EQ(dryRun->DefineClass(cls), kNdsOk);
  dryRun.reset();
  std::string after;
  ASSERT_TRUE(server_->ConfigSchemaText(&after, &error)) << error;
  EXPECT_EQ(after, before);
  EXPECT_EQ(directory->DefineAttr({"Tried One", 0, 3, 0, 0, {}}), kNdsOk) << directory->error();
  EXPECT_EQ(directory->DefineAttr({"Tried Two", 0, 3, 0, 0, {}}), kNdsOk) << directory->error();
  EXPECT_EQ(directory->DefineClass(cls), kNdsOk) << directory->error();
  ASSERT_TRUE(server_->ConfigSchemaText(&after, &error)) << error;
  for (const char* name : {"'Tried-One'", "'Tried-Two'", "'Tried-Class'"}) {
    EXPECT_NE(after.find(name), std::string::npos) << name;
  }
  std::string line;
  while (NdsNextNotice(&line)) {
  }
}

}  // namespace
}  // namespace nds::ldap

namespace nds::ldap {
namespace {

// The client's LDAP settings from its environment; a bad one is refused by name.
TEST(LdapOptionsTest, FromEnvironment) {
  const char* const names[] = {"NDS_BIND_DN",       "NDS_BIND_PASSWORD_FILE",
                               "NDS_LDAP_STARTTLS", "NDS_LDAP_BASE_SCHEMA",
                               "NDS_COUNTRY",       "NDS_CODEPAGE"};
  // The second row shows how a list is read: "core, Cosine,nis" loses its space and its capital.
  // 65536 is one more than 16 bits hold and is refused instead of wrapping to 0. In rows that are
  // not ok, the last three fields are not looked at.
  const struct {
    std::vector<std::string> values;  // in the order of names; "-" unset
    bool ok;
    std::string error;
    std::vector<std::string> bases;
    bool startTls;
    std::uint16_t codePage;
  } cases[] = {
      {{"-", "-", "-", "-", "-", "-"}, true, "", {"core"}, false, 437},
      {{"cn=a", "/p", "1", "core, Cosine,nis", "49", "850"},
       true,
       "",
       {"core", "cosine", "nis"},
       true,
       850},
      {{"-", "-", "yes", "-", "-", "-"},
       false,
       "NDS_LDAP_STARTTLS must be 1 or 0, not \"yes\"",
       {},
       false,
       0},
      {{"-", "-", "-", "-", "-", "65536"},
       false,
       "NDS_CODEPAGE must be a number from 0 to 65535, not \"65536\"",
       {},
       false,
       0},
      {{"-", "-", "-", "-", "x1", "-"},
       false,
       "NDS_COUNTRY must be a number from 0 to 65535, not \"x1\"",
       {},
       false,
       0},
  };
  for (const auto& c : cases) {
    // Every name is set or unset for each row, so nothing is left over from the row before or from
    // the environment the test was started in.
    for (std::size_t i = 0; i < std::size(names); ++i) {
      if (c.values[i] == "-") {
        unsetenv(names[i]);
      } else {
        setenv(names[i], c.values[i].c_str(), 1);
      }
    }
    LdapOptions options;
    std::string error;
    EXPECT_EQ(LdapOptions::FromEnvironment("ldap://h", &options, &error), c.ok) << c.values[0];
    EXPECT_EQ(error, c.error);
    // After a refusal only the result and the error are compared, not what the options hold.
    if (!c.ok) continue;
    EXPECT_EQ(options.connect.url, "ldap://h");
    EXPECT_EQ(options.connect.bindDn, c.values[0] == "-" ? "" : c.values[0]);
    EXPECT_EQ(options.baseSchemas, c.bases);
    EXPECT_EQ(options.connect.startTls, c.startTls);
    EXPECT_EQ(options.codePage, c.codePage);
  }
  // The environment belongs to the whole process, so it is cleared for tests that run after this
  // one.
  for (const char* name : names) unsetenv(name);
}

}  // namespace
}  // namespace nds::ldap
