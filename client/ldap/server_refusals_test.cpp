// Changes the server itself refuses, against a private slapd: the refusal's
// text gives the status the programs report. The test ends by restarting the
// server and checking that it serves the same schema.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/ldap/config_view.h"
#include "client/ldap/connection.h"
#include "client/ldap/ldap_directory.h"
#include "client/ldap/test_server.h"

namespace nds::ldap {
namespace {

// Takes every definition and keeps nothing.
struct Ignored : SchemaSink {
  void Counts(std::size_t, std::size_t) override {}
  void Attr(const AttrDef&) override {}
  void Class(const ClassDef&) override {}
};

// Each test gets a fresh server of its own, since gtest builds a new fixture for every test, so
// definitions left by one cannot affect another. The tests work on it in two ways: through
// LdapDirectory, as the programs do, and through a bare Connection that plays another program.
class ServerRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server_ = TestServer::Start({{"core"}, true}, &error);
    // A fatal failure here makes gtest skip the test's body but still run TearDown, which is why
    // TearDown checks the pointer for null.
    ASSERT_NE(server_, nullptr) << error;
  }
  void TearDown() override {
    if (server_ != nullptr && server_->running()) {
      // An empty string is the passing answer. This runs after every test, so a refused change
      // that still left something behind in the schema would show here.
      EXPECT_EQ(server_->RestartCheck(), "");
    }
  }

  // Both the directory and the bare connections use these options, so a refusal cannot come from
  // one of them having fewer rights than the other.
  ConnectOptions Writer() const {
    return {server_->LdapUrl(), TestServer::WriterDn(), server_->WriterPasswordFile(), false};
  }
  // The writer's directory with the server's schema as it is now.
  std::unique_ptr<LdapDirectory> LoadedWriter() {
    LdapOptions options;
    options.connect = Writer();
    std::string error;
    std::unique_ptr<LdapDirectory> directory = LdapDirectory::Open(options, &error);
    // ASSERT cannot be used in a function that returns a value. The caller must check the pointer
    // for null before using it.
    EXPECT_NE(directory, nullptr) << error;
    // LoadSchema needs a sink for the definitions, but the tests rely only on the copy the
    // directory itself keeps.
    Ignored schema;
    if (directory != nullptr) {
      EXPECT_EQ(directory->LoadSchema(&schema), kNdsOk) << directory->error();
    }
    return directory;
  }
  // Deletes, as another program would, the olcObjectClasses value that holds text.
  void DeleteClassValue(const std::string& text) {
    std::string error;
    std::unique_ptr<Connection> connection = Connection::Open(Writer(), &error);
    ASSERT_NE(connection, nullptr) << error;
    std::vector<LdapEntry> entries;
    // The definitions lie in the entries one level below cn=schema,cn=config, so the search covers
    // that level and each entry's values are looked through.
    ASSERT_EQ(connection->Search("cn=schema,cn=config", Connection::Scope::kOne,
                                 {"olcObjectClasses"}, &entries),
              0);
    for (const LdapEntry& entry : entries) {
      for (const std::string& value : entry.Values("olcObjectClasses")) {
        if (value.find(text) == std::string::npos) continue;
        // Served values begin with their place, as in "{3}( 1.2 ...". Cutting after the first
        // brace leaves "( 1.2 ...", so the delete names the value by its text and not by a place
        // that may shift.
        const std::string unprefixed = value.substr(value.find('}') + 1);
        ASSERT_EQ(connection->Modify(entry.dn,
                                     {{LdapChange::Op::kDelete, "olcObjectClasses", {unprefixed}}}),
                  0)
            << connection->Describe(0);
        // Only the first value that holds the text is deleted.
        return;
      }
    }
    // Without this, a text that matches nothing would leave the class in place, and the test would
    // go on with a super class that still exists.
    FAIL() << "no class value holds " << text;
  }

  std::unique_ptr<TestServer> server_;
};

// The directory's copy of the schema still holds the super class that another
// program has removed since, so only the server can refuse the new class.
TEST_F(ServerRefusalTest, SuperClassRemovedMeanwhileIsAMissingClass) {
  // The order of steps is the point of this test: one directory defines the class, a second loads
  // the schema while the class is there, and only then is it deleted. Loading the second one after
  // the deletion would leave its copy without the class.
  std::unique_ptr<LdapDirectory> maker = LoadedWriter();
  ASSERT_NE(maker, nullptr);
  const ClassDef base{"Refusal Base", 0, {}, {{{"top"}, {}, {}, {}, {}}}};
  ASSERT_EQ(maker->DefineClass(base), kNdsOk) << maker->error();
  std::unique_ptr<LdapDirectory> directory = LoadedWriter();
  ASSERT_NE(directory, nullptr);
  // The name is sought as the server holds it, with a hyphen where ours has a space.
  DeleteClassValue("NAME 'Refusal-Base'");

  const ClassDef child{"Refusal Child", 0, {}, {{{"Refusal Base"}, {}, {}, {}, {}}}};
  // Result code 80 means no more than "other", so kMissingClass has to come from the server's
  // words "ObjectClass not found". The error text keeps both the code and those words.
  EXPECT_EQ(directory->DefineClass(child), kMissingClass);
  EXPECT_EQ(directory->error(), "cannot define class <Refusal Child>: " + server_->LdapUrl() +
                                    ": Other (e.g., implementation specific) error (80): "
                                    "olcObjectClasses: ObjectClass not found: \"Refusal-Base\"");
}

// What the check part refuses of a served text, judged from what the server
// publishes, slapd refuses too: the check-only call and the change give one
// status and reason, and the same value, added by hand to a schema entry, is
// refused by the server.
TEST_F(ServerRefusalTest, WhatTheCheckPartRefusesTheServerRefuses) {
  std::unique_ptr<LdapDirectory> directory = LoadedWriter();
  ASSERT_NE(directory, nullptr);
  std::string error;
  std::unique_ptr<Connection> connection = Connection::Open(Writer(), &error);
  ASSERT_NE(connection, nullptr) << error;
  // A separate entry takes the values added by hand, so they do not go into the entries the
  // directory writes to.
  const std::string site = "cn=refusal-site," + std::string(kSchemaConfig);
  ASSERT_EQ(connection->Add(site, {{LdapChange::Op::kAdd, "objectClass", {"olcSchemaConfig"}},
                                   {LdapChange::Op::kAdd, "cn", {"refusal-site"}}}),
            0)
      << connection->Describe(0);
  std::vector<LdapEntry> listed;
  ASSERT_EQ(connection->Search(kSchemaConfig, Connection::Scope::kOne, {"cn"}, &listed), 0);
  std::string siteDn;
  for (const LdapEntry& entry : listed) {
    // slapd puts a number before the name of a schema entry, making "cn={n}refusal-site,...". The
    // number is not known beforehand, so the DN is looked up by the part after the brace.
    if (entry.dn.find("}refusal-site,") != std::string::npos) siteDn = entry.dn;
  }
  ASSERT_NE(siteDn, "");
  // The server's R Old, of which the archive's is an older version of another OID.
  const AttrDef old{"R Old", 2, 3, 1, 8, {}};
  // The definition comes first, so the server's R Old gets an OID of its own. The text offered
  // next for the same attribute carries 1.3.6.1.4.1.99999.7.9, an OID the server does not hold,
  // and the R Box case below names it in MAY.
  ASSERT_EQ(directory->DefineAttr(old), kNdsOk) << directory->error();
  ASSERT_EQ(directory->OfferServedText(&old, nullptr,
                                       "( 1.3.6.1.4.1.99999.7.9 NAME 'R-Old' EQUALITY "
                                       "caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{8} "
                                       "X-NDS-NAME 'R Old' X-NDS-FLAGS '2' X-NDS-ID '' "
                                       "X-NDS-SYNTAX '3' X-NDS-BOUNDS '1 8' )"),
            kNdsOk)
      << directory->error();

  // The closing part of an attribute's text. Its numbers repeat the AttrDef of the cases, flags 2,
  // syntax 3 and bounds 1 to 8, so the text agrees with the definition it is offered for and only
  // the planted fault is left to refuse.
  const std::string ours = "X-NDS-FLAGS '2' X-NDS-ID '' X-NDS-SYNTAX '3' X-NDS-BOUNDS '1 8' )";
  const std::string text = " SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{8} X-NDS-NAME ";
  const std::string attributeEntry = "cn={0}nds-attributes,cn=schema,cn=config";
  // Each case sets exactly one of attr and cls, and the loop picks the attribute or the class
  // calls by which one is there.
  const struct {
    const char* what;
    std::optional<AttrDef> attr;
    std::optional<ClassDef> cls;
    std::string text;
    // The cases expect two statuses: kWouldNotLoad for a syntax, super type or attribute that
    // would not be there when the entry loads, and kStoreUnreadable for an unknown matching rule
    // or a super class of the wrong kind.
    NdsStatus status;
    std::string reason;
  } cases[] = {
      {"a matching rule it lacks",
       AttrDef{"R Code", 2, 3, 1, 8, {}},
       {},
       "( 1.3.6.1.4.1.99999.7.2 NAME 'R-Code' EQUALITY noSuchMatch" + text + "'R Code' " + ours,
       kStoreUnreadable,
       "cannot define attribute <R Code>: EQUALITY noSuchMatch: the server has no such matching "
       "rule"},
      {"a syntax it lacks",
       AttrDef{"R Tag", 2, 3, 1, 8, {}},
       {},
       "( 1.3.6.1.4.1.99999.7.3 NAME 'R-Tag' SYNTAX 1.3.6.1.4.1.99999.9.9{8} X-NDS-NAME 'R Tag' " +
           ours,
       kWouldNotLoad,
       "cannot define attribute <R Tag>: it names SYNTAX 1.3.6.1.4.1.99999.9.9, which would not "
       "load before it in " +
           attributeEntry + "; the server would not start again"},
      {"a super type it lacks",
       AttrDef{"R Sub", 2, 3, 1, 8, {}},
       {},
       "( 1.3.6.1.4.1.99999.7.4 NAME 'R-Sub' SUP nowhereType EQUALITY caseIgnoreMatch" + text +
           "'R Sub' " + ours,
       kWouldNotLoad,
       "cannot define attribute <R Sub>: it names SUP nowhereType, which would not load before it "
       "in " +
           attributeEntry + "; the server would not start again"},
      {"an optional attribute's OID it lacks (that of an older R Old)",
       {},
       ClassDef{"R Box", 2, {}, {{{"top"}, {}, {"cn"}, {"cn"}, {"R Old"}}}},
       "( 1.3.6.1.4.1.99999.8.1 NAME 'R-Box' SUP top STRUCTURAL MUST cn MAY "
       "1.3.6.1.4.1.99999.7.9 X-NDS-NAME 'R Box' X-NDS-FLAGS '2' X-NDS-ID '' X-NDS-NAMING 'cn' )",
       kWouldNotLoad,
       "cannot define class <R Box>: it names MAY 1.3.6.1.4.1.99999.7.9, which would not load "
       "before it in a new entry of ours; the server would not start again"},
      {"a super class of another kind",
       {},
       ClassDef{"R Crate", 2, {}, {{{"extensibleObject"}, {}, {"cn"}, {"cn"}, {}}}},
       "( 1.3.6.1.4.1.99999.8.2 NAME 'R-Crate' SUP extensibleObject STRUCTURAL MUST cn "
       "X-NDS-NAME 'R Crate' X-NDS-FLAGS '2' X-NDS-ID '' X-NDS-NAMING 'cn' )",
       kStoreUnreadable,
       "cannot define class <R Crate>: SUP extensibleObject: the server's class is AUXILIARY, "
       "which a class of kind STRUCTURAL cannot have as its super class"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The pointers lead into the case itself, which outlives the calls made with them.
    const AttrDef* attr = c.attr ? &*c.attr : nullptr;
    const ClassDef* cls = c.cls ? &*c.cls : nullptr;
    // Offering the text must succeed even though its content will be refused: the refusal is
    // expected from the check and from the change, not from here.
    ASSERT_EQ(directory->OfferServedText(attr, cls, c.text), kNdsOk) << directory->error();
    std::vector<NdsCulprit> refusals;
    if (attr != nullptr) {
      directory->CheckDefineAttr(*attr, &refusals);
    } else {
      directory->CheckDefineClass(*cls, &refusals);
    }
    // Fatal, because the lines below read refusals[0]. It also shows that one fault is reported
    // once.
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].status, c.status);
    EXPECT_EQ(refusals[0].name, "");
    EXPECT_EQ(refusals[0].reason, c.reason);
    // The real change follows the check-only call on the same directory and must give the same
    // status, then the same reason through error().
    EXPECT_EQ(attr != nullptr ? directory->DefineAttr(*attr) : directory->DefineClass(*cls),
              c.status);
    EXPECT_EQ(directory->error(), c.reason);
    // The server's own answer to the value (slapd keeps the lists' order).
    const int rc =
        connection->Modify(siteDn, {{LdapChange::Op::kAdd,
                                     attr != nullptr ? "olcAttributeTypes" : "olcObjectClasses",
                                     {c.text}}});
    // Any refusal will do: the statuses above are the client's own, so only a result other than 0,
    // which is success, is asked of the server.
    EXPECT_NE(rc, 0) << c.text;
  }
}

}  // namespace
}  // namespace nds::ldap
