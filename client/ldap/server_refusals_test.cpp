// Changes the server itself refuses, against a private slapd: the refusal's
// text gives the status the programs report. The test ends by restarting the
// server and checking that it serves the same schema.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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

class ServerRefusalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    server_ = TestServer::Start({{"core"}, true}, &error);
    ASSERT_NE(server_, nullptr) << error;
  }
  void TearDown() override {
    if (server_ != nullptr && server_->running()) {
      EXPECT_EQ(server_->RestartCheck(), "");
    }
  }

  ConnectOptions Writer() const {
    return {server_->LdapUrl(), TestServer::WriterDn(), server_->WriterPasswordFile(), false};
  }
  // The writer's directory with the server's schema as it is now.
  std::unique_ptr<LdapDirectory> LoadedWriter() {
    LdapOptions options;
    options.connect = Writer();
    std::string error;
    std::unique_ptr<LdapDirectory> directory = LdapDirectory::Open(options, &error);
    EXPECT_NE(directory, nullptr) << error;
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
    ASSERT_EQ(connection->Search("cn=schema,cn=config", Connection::Scope::kOne,
                                 {"olcObjectClasses"}, &entries),
              0);
    for (const LdapEntry& entry : entries) {
      for (const std::string& value : entry.Values("olcObjectClasses")) {
        if (value.find(text) == std::string::npos) continue;
        const std::string unprefixed = value.substr(value.find('}') + 1);
        ASSERT_EQ(connection->Modify(entry.dn,
                                     {{LdapChange::Op::kDelete, "olcObjectClasses", {unprefixed}}}),
                  0)
            << connection->Describe(0);
        return;
      }
    }
    FAIL() << "no class value holds " << text;
  }

  std::unique_ptr<TestServer> server_;
};

// The directory's copy of the schema still holds the super class that another
// program has removed since, so only the server can refuse the new class.
TEST_F(ServerRefusalTest, SuperClassRemovedMeanwhileIsAMissingClass) {
  std::unique_ptr<LdapDirectory> maker = LoadedWriter();
  ASSERT_NE(maker, nullptr);
  const ClassDef base{"Refusal Base", 0, {}, {{{"top"}, {}, {}, {}, {}}}};
  ASSERT_EQ(maker->DefineClass(base), kNdsOk) << maker->error();
  std::unique_ptr<LdapDirectory> directory = LoadedWriter();
  ASSERT_NE(directory, nullptr);
  DeleteClassValue("NAME 'Refusal-Base'");

  const ClassDef child{"Refusal Child", 0, {}, {{{"Refusal Base"}, {}, {}, {}, {}}}};
  EXPECT_EQ(directory->DefineClass(child), kMissingClass);
  EXPECT_EQ(directory->error(), "cannot define class <Refusal Child>: " + server_->LdapUrl() +
                                    ": Other (e.g., implementation specific) error (80): "
                                    "olcObjectClasses: ObjectClass not found: \"Refusal-Base\"");
}

}  // namespace
}  // namespace nds::ldap
