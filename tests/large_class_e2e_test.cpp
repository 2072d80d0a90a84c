// A class of 1,000 optional attributes of 32-character names, far past the
// 55 that one 4,096-byte buffer held: archived from a tree store, restored
// into a fresh tree store and into a private slapd, and archived back whole.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "client/ldap/test_server.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"
#include "tests/restore_run.h"

namespace e2e {
namespace {

constexpr int kAttributes = 1000;
// The LDAP client puts at most 300 attribute types into each attribute entry.
constexpr int kAttributeEntries = 4;

std::string AttrName(int i) {
  char name[40];
  std::snprintf(name, sizeof name, "Wide Class Attribute Number %04d", i);
  return name;  // 32 characters
}

// The source tree: base cn and top, the attributes, and Wide Class naming
// every one of them as optional.
std::string SourceText() {
  std::string text = "[Attributes]\ncn,4,3,1,64,0,\n";
  std::string optional;
  for (int i = 0; i < kAttributes; ++i) {
    text += AttrName(i) + ",2,3,1,32,0,\n";
    optional += (i == 0 ? "" : ",") + AttrName(i);
  }
  return text +
         "[Classes]\n"
         "top,4,0,\n\n\n\n\n\n"
         "Wide Class,2,0,\ntop\n\ncn\ncn\n" +
         optional + "\n[EOF]\n";
}

// schrest's stage lines for the source archive, on a tree that has only its base part.
std::string RestoreStages() {
  std::string lines = "Restoring NDS Schema attributes...\n Skipped  Base     attribute: <cn>\n";
  for (int i = 0; i < kAttributes; ++i) {
    lines += " Restored Extended attribute: <" + AttrName(i) + ">\n";
  }
  return lines +
         "Restoring NDS Schema classes (pass 1)...\n"
         " Skipped  Base     class: <top>\n"
         " Restored Extended class: <Wide Class>\n"
         "Restoring non-base optional attributes to base NDS Schema classes...\n";
}

// scharch's console for a tree store made by ndstree with the source text.
std::string ArchiveConsole() {
  std::string lines =
      "Kestrova NDS Schema Archive\n"
      "Copyright (c) 2026 Kestrova. All rights reserved.\n"
      "\n"
      "Logging output to <$DIR/SCHARCH.LOG>\n"
      "\n"
      "- Run at TIME ------------------------------------------\n"
      "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n"
      "NDS server is <KESTROVA-FS1>\n"
      "Tree is <KESTROVA_TREE>\n"
      "Backing up NDS Schema attributes...\n"
      " Base     attribute: <cn>\n";
  for (int i = 0; i < kAttributes; ++i) lines += " Extended attribute: <" + AttrName(i) + ">\n";
  return lines +
         "Backing up NDS Schema classes...\n"
         " Base     class: <top>\n"
         " Extended class: <Wide Class>\n"
         "\n"
         "<$DIR/SCHEMA.DAT> closed\n"
         "<$DIR/SCHARCH.LOG> closed\n";
}

TEST(LargeClassE2e, ArchivesAndRestoresWholeOnATreeStore) {
  Workspace ws;
  const std::string source = SourceText();
  ws.CreateTreeFromText("source.db", source);
  RunResult run = ws.Run("scharch", "source.db");
  ExpectCleanExit(run);
  EXPECT_EQ(ws.Normalize(run.console), ArchiveConsole());
  EXPECT_EQ(ws.Read("SCHEMA.DAT"), DatText(source));

  restore::MakeTree(ws, "[Attributes]\ncn,4,3,1,64,0,\n[Classes]\ntop,4,0,\n\n\n\n\n\n[EOF]\n");
  ws.TakeTrace();
  run = ws.Run("schrest", restore::kTree);
  ExpectCleanExit(run);
  EXPECT_EQ(ws.Normalize(run.console), restore::ExpectedConsole(RestoreStages()));
  EXPECT_EQ(UnreleasedInTrace(ws.TakeTrace()), std::vector<std::string>{});

  ws.Remove("SCHEMA.DAT");
  run = ws.Run("scharch", restore::kTree);
  ExpectCleanExit(run);
  EXPECT_EQ(ws.Read("SCHEMA.DAT"), DatText(source));
}

// The lines of the source's extensions in an archive, in its order: the
// attribute lines and Wide Class's block.
std::string ExtensionText(const std::string& archive) {
  std::string text;
  int blockLines = 0;
  std::istringstream in(archive);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Wide Class,")) blockLines = 6;
    if (blockLines > 0 || line.starts_with("Wide Class Attribute Number ")) text += line + "\n";
    if (blockLines > 0) --blockLines;
  }
  return text;
}

// A base class whose optional list in the tree is one name short of a line
// the archive's readers take (31,775 names of 32 characters: 1,048,574
// characters): a change that would make it longer is refused by the client,
// through ndstree and through a restore, whose dry run meets the refusal
// before any change; the class as it is still archives and reads back.
TEST(LargeClassE2e, NoChangeMakesALineTheReadersRefuse) {
  constexpr int kFits = 31775;
  const auto name = [](int i) {
    char text[40];
    std::snprintf(text, sizeof text, "Attr%028d", i);
    return std::string(text);  // 32 characters
  };
  std::string attrs = "[Attributes]\ncn,4,3,1,64,0,\n";
  std::string optional;
  for (int i = 0; i <= kFits; ++i) attrs += name(i) + ",2,3,1,32,0,\n";
  for (int i = 0; i < kFits; ++i) optional += (i == 0 ? "" : ",") + name(i);
  ASSERT_EQ(optional.size(), 1048574u);
  Workspace ws;
  restore::MakeTree(ws, attrs + "[Classes]\ntop,4,0,\n\n\n\n\n\nBig,4,0,\ntop\n\ncn\ncn\n" +
                            optional + "\n[EOF]\n");
  const std::string before = ws.Ndstree({"show", restore::kTree, "--archive"});

  const RunResult added = ws.NdstreeResult({"add-optional", restore::kTree, "Big", name(kFits)});
  EXPECT_NE(added.exitStatus, 0);
  EXPECT_EQ(added.errors, "ndstree: " + std::string(restore::kTree) +
                              ": class <Big> with attribute <" + name(kFits) +
                              "> would be too large to be read back, so the tree could not be "
                              "archived\n");

  ws.Write("SCHEMA.DAT", DatText("[Attributes]\n[Classes]\nBig,4,0,\ntop\n\ncn\ncn\n" +
                                 name(kFits) + "\n[EOF]\n"));
  const RunResult restored = ws.Run("schrest", restore::kTree);
  ExpectExit(restored, kExitFailed);
  const std::string stage = " Error on Modifying class: <Big>\nNWDSModifyClassDef() = <-654>\n" +
                            std::string(restore::kNothingRestored);
  EXPECT_EQ(ws.Normalize(restored.console), restore::ExpectedConsole(stage));
  EXPECT_EQ(ws.Ndstree({"show", restore::kTree, "--archive"}), before);

  ws.Remove("SCHEMA.DAT");
  ExpectCleanExit(ws.Run("scharch", restore::kTree));
  EXPECT_NE(ws.Read("SCHEMA.DAT").find("\r\n" + optional + "\r\n"), std::string::npos);
  ws.TakeTrace();
}

class LargeClassLdapE2e : public LdapServersTest {};

TEST_F(LargeClassLdapE2e, RestoresIntoSlapdAndArchivesBackWhole) {
  nds::ldap::TestServer* server = Server({"core"}, kAttributeEntries);
  ASSERT_NE(server, nullptr);
  Workspace ws;
  const std::string source = SourceText();
  ws.CreateTreeFromText("store.tree", source);
  ExpectCleanExit(ws.Run("scharch", "store.tree"));

  const RunResult restore = ws.Run("schrest", "", Env(*server, Who::kWriter));
  ExpectCleanExit(restore);
  EXPECT_EQ(restore.errors, "");
  const std::string url = "127.0.0.1:" + std::to_string(server->port());
  std::string expected = restore::ExpectedConsole(RestoreStages());
  expected.replace(expected.find("SRV-EAST"), 8, url);
  expected.replace(expected.find("EAST-TREE"), 9, "dc=kestrova,dc=test");
  EXPECT_EQ(ws.Normalize(restore.console), expected);

  const RunResult archive = ws.Run("scharch", "", Env(*server, Who::kWriter));
  ExpectCleanExit(archive);
  EXPECT_EQ(ExtensionText(ws.Read("SCHEMA.DAT")), ExtensionText(DatText(source)));
}

}  // namespace
}  // namespace e2e
