/*
 * Runs the tree store against real SQLite files in a scratch folder and checks both what its
 * methods answer and what ends up on disk. A typical test makes a store, changes it, then reads it
 * back through a second connection or after closing the first, so that it sees committed data and
 * not the writer's memory. Refusals are checked by the text of the error and by comparing the
 * file's bytes before and after. Some tests damage or age a file with raw SQL or byte writes to
 * reach states the store's own methods do not produce. Order matters in the tests on outside
 * changes: LoadSchema sets the point from which another program's commit makes later changes fail.
 */
#include "client/store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/scratch_folder.h"

namespace nds {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so a scratch folder belongs to one test
// and short names such as "t" can be used again in the next. Create refuses an existing file, so
// the tests depend on this.
class StoreTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test goes on to build paths from
  // an empty folder name, which would start at the root.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Returns null after recording a failure, because ASSERT macros cannot be used in a function
  // that returns a value; a caller that needs to stop must check the pointer. When the result is
  // not kept, as in ASSERT_NE(MakeStore("t"), nullptr), the store is closed again by the end of
  // that statement.
  std::unique_ptr<TreeStore> MakeStore(const std::string& name) {
    std::string error;
    std::unique_ptr<TreeStore> store = TreeStore::Create(Path(name), &error);
    EXPECT_NE(store, nullptr) << error;
    return store;
  }
  // Opens a connection of its own, even while another store object has the same file open. Tests
  // use it both to see what has been committed and to play the part of another program.
  std::unique_ptr<TreeStore> Reopen(const std::string& name) {
    std::string error;
    std::unique_ptr<TreeStore> store = TreeStore::Open(Path(name), &error);
    EXPECT_NE(store, nullptr) << error;
    return store;
  }

  // Must stay declared above dir_: members are initialised in the order of declaration, and dir_
  // is a reference obtained from this one.
  testing_support::ScratchFolder scratch_{"store-test"};
  const std::string& dir_ = scratch_.dir();
};

// Gives a fixed marker for a folder or a missing path, so that a before and after comparison also
// works for those and notices a file that has appeared in the meantime.
std::string ReadBytes(const std::string& path) {
  if (!fs::is_regular_file(path)) return "(not a file)";
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces any earlier content. The stream is a temporary, so it is flushed and closed when the
// statement ends and the bytes are there for the next reader.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs sql on the SQLite file at path, outside the store's own code.
void RawSql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // A failed ASSERT returns from this helper only; the calling test carries on with its next
  // statement.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // EXPECT and not ASSERT, so that the connection is still closed after an SQL error.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The values go into AttrDef by position. The four numbers have one type here, so swapping two of
// them in a call compiles without complaint.
AttrDef MakeAttr(std::string name, std::uint32_t flags, std::uint32_t syntax, std::uint32_t lower,
                 std::uint32_t upper, std::vector<std::uint8_t> asn1) {
  return AttrDef{std::move(name), flags, syntax, lower, upper, std::move(asn1)};
}

// Lists left out of items are empty, so {} means a class with five empty lists. The fifth list is
// the one AddOptional appends to.
ClassDef MakeClass(std::string name, std::uint32_t flags, std::vector<std::uint8_t> asn1,
                   std::array<std::vector<std::string>, kItemListCount> items) {
  return ClassDef{std::move(name), flags, std::move(asn1), std::move(items)};
}

// Makes a byte pattern that shows lost, moved or swapped bytes: 1, 38, 75 and so on, wrapping at
// 256, so that the eighth byte is 260 - 256 = 4. As 37 is odd, no value repeats within the first
// 256 bytes, and the longest identifier used here has 32.
std::vector<std::uint8_t> Identifier(std::size_t length) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37 + 1));
  return bytes;
}

TEST_F(StoreTest, NewStoreHoldsDefaultsAndAnEmptySchema) {
  std::unique_ptr<TreeStore> store = MakeStore("t");
  ASSERT_NE(store, nullptr);
  // Closing first means that the defaults below are read from the file and not from the object
  // that created it.
  store.reset();
  store = Reopen("t");
  ASSERT_NE(store, nullptr);
  TreeSettings settings;
  // The outputs start with wrong values here and below (a changed server, zero rights, a stale
  // attribute, one blank class), so a read that succeeds without filling or clearing its output
  // fails the test.
  settings.server = "changed";
  ASSERT_EQ(store->ReadSettings(&settings), kNdsOk);
  EXPECT_EQ(settings, TreeSettings{});
  std::uint32_t rights = 0;
  ASSERT_EQ(store->ReadRootRights(&rights), kNdsOk);
  EXPECT_EQ(rights, kAllRights);
  std::vector<AttrDef> attrs{MakeAttr("stale", 0, 0, 0, 0, {})};
  std::vector<ClassDef> classes(1);
  ASSERT_TRUE(store->LoadSchema(&attrs, &classes));
  EXPECT_TRUE(attrs.empty());
  EXPECT_TRUE(classes.empty());
}

TEST_F(StoreTest, SettingsAndRightsRoundTrip) {
  ASSERT_NE(MakeStore("t"), nullptr);
  // Holds a letter outside ASCII and a "%s", which must come back as plain text and not be taken
  // for a format.
  const TreeSettings written{"FS-\xC3\x98st", "Tree %s", false, 49, 850, ""};
  {
    std::unique_ptr<TreeStore> store = Reopen("t");
    ASSERT_TRUE(store->WriteSettings(written)) << store->error();
    ASSERT_TRUE(store->WriteRights("[Public]", 4));
    ASSERT_TRUE(store->WriteRights("CN=Admin.O=Kestrova", 0xFFFFFFFBu));
    ASSERT_TRUE(store->WriteRights("CN=Clerk.O=Kestrova", 3));
    // The second write for the same identity must leave one grant with the new value, not add the
    // bits to the old 3. The top bit is set to show that rights survive as unsigned 32-bit
    // numbers.
    ASSERT_TRUE(store->WriteRights("CN=Clerk.O=Kestrova", 0x80000004u));  // replaces
    ASSERT_TRUE(store->WriteRights("CN=\xC3\x98mer.O=Kestrova", 1));
    // The match has to fold letters beyond ASCII, here \xC3\xB8 against \xC3\x98, which SQLite's
    // built-in NOCASE does not do. The grant list below shows the first spelling with the new
    // rights, 6.
    ASSERT_TRUE(
        store->WriteRights("cn=\xC3\xB8MER.o=kestrova", 6));  // replaces, keeps the spelling
  }
  std::unique_ptr<TreeStore> store = Reopen("t");
  TreeSettings read;
  ASSERT_EQ(store->ReadSettings(&read), kNdsOk);
  EXPECT_EQ(read, written);
  const std::pair<std::string, std::uint32_t> expected[] = {
      {"[Public]", 4},
      {"CN=Admin.O=Kestrova", 0xFFFFFFFBu},
      {"CN=Clerk.O=Kestrova", 0x80000004u},
      {"cn=clerk.o=kestrova", 0x80000004u},  // identities match in any letter case
      {"[PUBLIC]", 4},
      {"cn=\xC3\xB8mer.o=kestrova", 6},
      {"CN=Nobody", 0},
  };
  std::vector<std::pair<std::string, std::uint32_t>> grants;
  ASSERT_TRUE(store->ReadAllRights(&grants));
  // Identity order is byte order here: "C" (0x43) comes before "[" (0x5B), and the byte 0xC3 sorts
  // after the plain letters "A" and "C" at the same place. Four rows for six writes show that two
  // of them replaced a grant.
  EXPECT_EQ(grants, (std::vector<std::pair<std::string, std::uint32_t>>{
                        {"CN=Admin.O=Kestrova", 0xFFFFFFFBu},
                        {"CN=Clerk.O=Kestrova", 0x80000004u},
                        {"CN=\xC3\x98mer.O=Kestrova", 6},
                        {"[Public]", 4}}));
  for (const auto& [identity, rights] : expected) {
    // Starts from a value no grant has, so that the 0 expected for an unknown identity must really
    // be written by the call.
    std::uint32_t got = 12345;
    ASSERT_EQ(store->ReadRootRightsOf(identity, &got), kNdsOk);
    EXPECT_EQ(got, rights) << identity;
  }
}

// The login's rights are those of the login the settings name now, [Public]
// when none, matched in any letter case.
TEST_F(StoreTest, RootRightsAreTheLoginsOwn) {
  std::unique_ptr<TreeStore> store = MakeStore("t");
  ASSERT_NE(store, nullptr);
  ASSERT_TRUE(store->WriteRights("[Public]", 4));
  ASSERT_TRUE(store->WriteRights("CN=Clerk.O=Kestrova", 3));
  // The first login has rights without a WriteRights call, because Create granted them. The empty
  // login falls back to [Public], while a named login without a grant gets 0 and not the rights of
  // [Public].
  const std::pair<std::string, std::uint32_t> cases[] = {
      {"CN=Admin.O=Kestrova", kAllRights},
      {"", 4},
      {"cn=CLERK.o=kestrova", 3},
      {"CN=Nobody", 0},
  };
  // One store stays open while the login changes, so a login remembered from opening or from an
  // earlier pass would give the wrong rights.
  for (const auto& [login, rights] : cases) {
    TreeSettings settings;
    settings.login = login;
    ASSERT_TRUE(store->WriteSettings(settings)) << store->error();
    std::uint32_t got = 12345;
    ASSERT_EQ(store->ReadRootRights(&got), kNdsOk) << store->error();
    EXPECT_EQ(got, rights) << login;
  }
}

TEST_F(StoreTest, SchemaRoundTripsEveryFieldInTheTreesOrder) {
  // The names are deliberately out of alphabetical order, so a sorted read fails. The numbers
  // include the largest 32-bit value, and the identifiers run from none to 32 bytes. The last name
  // is split into two literals because the "c" after \xBC would otherwise be read as another hex
  // digit of the escape.
  const std::vector<AttrDef> attrs = {
      MakeAttr("Zone", 4, 27, 0, 0, {}),
      MakeAttr("Locker Code", 35, 3, 1, 32, {0x2a, 0x03, 0x04}),
      MakeAttr("Big", 0xFFFFFFFFu, 9, 0x80000000u, 0xFFFFFFFFu, Identifier(32)),
      MakeAttr("B\xC3\xBC"
               "cherei %s",
               16, 0, 7, 8, Identifier(1)),
  };
  // The lists may name things the tree lacks: "Site" and "Building" are never defined, and "Top"
  // names "Big" before that attribute is added. The store takes such names as they are, since
  // checking them is left to the client.
  const std::vector<ClassDef> classes = {
      MakeClass("Top", 5, Identifier(3), {{{}, {}, {}, {"Zone"}, {"Locker Code", "Big"}}}),
      MakeClass("Equipment Locker", 2, {},
                {{{"Top"}, {"Site", "Building"}, {"Locker Code"}, {"Locker Code"}, {}}}),
      MakeClass("Empty", 0, Identifier(32), {}),
      MakeClass("Asset", 0xFFFFFFFFu, {},
                {{{"Top", "Empty"}, {"Top"}, {"Zone", "Big"}, {}, {"Zone", "Big", "Locker Code"}}}),
  };
  {
    std::unique_ptr<TreeStore> store = MakeStore("t");
    // Mixes batches with single definitions, so the order must carry on from one call to the next
    // and not start afresh with each batch.
    ASSERT_TRUE(store->AddDefinitions({attrs[0], attrs[1]}, {classes[0], classes[1]}))
        << store->error();
    ASSERT_EQ(store->DefineAttr(attrs[2]), kNdsOk) << store->error();
    ASSERT_EQ(store->DefineClass(classes[2]), kNdsOk) << store->error();
    ASSERT_TRUE(store->AddDefinitions({attrs[3]}, {classes[3]})) << store->error();
  }
  std::unique_ptr<TreeStore> store = Reopen("t");
  std::vector<AttrDef> readAttrs;
  std::vector<ClassDef> readClasses;
  ASSERT_TRUE(store->LoadSchema(&readAttrs, &readClasses)) << store->error();
  EXPECT_EQ(readAttrs, attrs);
  EXPECT_EQ(readClasses, classes);
}

TEST_F(StoreTest, FailedBatchLeavesTheStoreAsItWas) {
  std::unique_ptr<TreeStore> store = MakeStore("t");
  ASSERT_TRUE(store->AddDefinitions({MakeAttr("A", 0, 1, 0, 0, {})},
                                    {MakeClass("C", 0, {}, {{{"X"}, {}, {}, {}, {}}})}));
  // In the cases with "New", a good definition comes before the one that fails, so stopping at the
  // clash without a rollback would leave "New" behind. The second case clashes within the batch
  // itself, and the last fails on a class after an attribute and another class were accepted, so
  // the rollback must cover both kinds.
  const struct {
    std::vector<AttrDef> attrs;
    std::vector<ClassDef> classes;
    std::string error;
  } cases[] = {
      {{MakeAttr("New", 0, 1, 0, 0, {}), MakeAttr("A", 0, 1, 0, 0, {})},
       {},
       "cannot add attribute <A> (the tree already has one of that name)"},
      {{MakeAttr("New", 0, 1, 0, 0, {}), MakeAttr("New", 0, 1, 0, 0, {})},
       {},
       "cannot add attribute <New> (the tree already has one of that name)"},
      {{}, {MakeClass("C", 0, {}, {})}, "cannot add class <C> (the tree already has one"},
      {{MakeAttr("New", 0, 1, 0, 0, {})},
       {MakeClass("D", 0, {}, {{{"C"}, {}, {}, {}, {}}}), MakeClass("C", 0, {}, {})},
       "cannot add class <C>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_FALSE(store->AddDefinitions(c.attrs, c.classes));
    // rfind with position 0 can match only at the start, so this asks whether the error begins
    // with the expected text.
    EXPECT_EQ(store->error().rfind(c.error, 0), 0u) << store->error();
    std::vector<AttrDef> attrs;
    std::vector<ClassDef> classes;
    // Read through another connection, which sees only what was committed.
    ASSERT_TRUE(Reopen("t")->LoadSchema(&attrs, &classes));
    EXPECT_EQ(attrs, std::vector<AttrDef>{MakeAttr("A", 0, 1, 0, 0, {})});
    EXPECT_EQ(classes, std::vector<ClassDef>{MakeClass("C", 0, {}, {{{"X"}, {}, {}, {}, {}}})});
  }
}

TEST_F(StoreTest, ChangesAfterAnotherProgramChangedTheStoreAreRefused) {
  std::unique_ptr<TreeStore> store = MakeStore("t");
  ASSERT_TRUE(store->AddDefinitions({}, {MakeClass("C", 0, {}, {})}));
  std::vector<AttrDef> attrs;
  std::vector<ClassDef> classes;
  // From here on the store compares the file with the state it loaded; before any load, commits by
  // others are not held against it.
  ASSERT_TRUE(store->LoadSchema(&attrs, &classes));
  // Its own changes keep its copy current.
  ASSERT_EQ(store->DefineAttr(MakeAttr("Own", 0, 1, 0, 0, {})), kNdsOk) << store->error();
  ASSERT_EQ(store->AddOptional("C", "Own"), kNdsOk) << store->error();

  // The commit comes from a second connection, which is closed by the end of the statement. That
  // is what makes the first store's loaded schema out of date.
  ASSERT_EQ(Reopen("t")->DefineClass(MakeClass("Other", 0, {}, {})), kNdsOk);
  const std::string before = ReadBytes(Path("t"));
  const std::string stale =
      ": the tree store was changed by another program since its schema was read";
  // Each refusal's reason is queued once, for the line after the call's failure.
  const auto reasons = [] {
    std::vector<std::string> queued;
    for (std::string notice; NdsNextNotice(&notice);) queued.push_back(notice);
    return queued;
  };
  // Empties the queue of notices left by earlier calls, so that each check below sees just the
  // reason of the call before it.
  reasons();
  EXPECT_EQ(store->DefineAttr(MakeAttr("Late", 0, 1, 0, 0, {})), kStoreUnreadable);
  EXPECT_EQ(store->error(), "cannot add definitions" + stale);
  EXPECT_EQ(reasons(), std::vector<std::string>{store->error()});
  // The tree has a class of this name by now, yet the answer is about the outdated schema: the
  // client's own check for duplicates relies on a copy that does not know of it.
  EXPECT_EQ(store->DefineClass(MakeClass("Other", 0, {}, {})), kStoreUnreadable);
  EXPECT_EQ(store->error(), "cannot add definitions" + stale);
  EXPECT_EQ(reasons(), std::vector<std::string>{store->error()});
  EXPECT_EQ(store->AddOptional("C", "Late"), kStoreUnreadable);
  EXPECT_EQ(store->error(), "cannot add <Late> to class <C>" + stale);
  EXPECT_EQ(reasons(), std::vector<std::string>{store->error()});
  EXPECT_EQ(ReadBytes(Path("t")), before);

  // Read again, the copy is current and changes go through.
  ASSERT_TRUE(store->LoadSchema(&attrs, &classes));
  // The same definition that was refused above, now accepted because loading again moved the point
  // of comparison.
  EXPECT_EQ(store->DefineAttr(MakeAttr("Late", 0, 1, 0, 0, {})), kNdsOk) << store->error();
}

TEST_F(StoreTest, AddOptionalAppendsAndTheClassKeepsItsPlace) {
  {
    std::unique_ptr<TreeStore> store = MakeStore("t");
    ASSERT_TRUE(store->AddDefinitions(
        {}, {MakeClass("First", 4, {}, {}),
             MakeClass("Middle", 4, {}, {{{"First"}, {}, {}, {"M"}, {"B", "A"}}}),
             MakeClass("Last", 0, {}, {})}));
    ASSERT_EQ(store->DefineClass(MakeClass("Later", 0, {}, {})), kNdsOk);
    // "Z" and then "C" go after "B" and "A", giving B, A, Z, C: the order of adding is kept,
    // without sorting.
    ASSERT_EQ(store->AddOptional("Middle", "Z"), kNdsOk) << store->error();
    ASSERT_EQ(store->AddOptional("Middle", "C"), kNdsOk) << store->error();
    ASSERT_EQ(store->AddOptional("First", "Q"), kNdsOk) << store->error();
    // Classes defined after the first AddOptional, by this store and by another.
    ASSERT_EQ(store->DefineClass(MakeClass("Latest", 0, {}, {})), kNdsOk);
    ASSERT_EQ(store->AddOptional("Latest", "R"), kNdsOk) << store->error();
    // This store has not loaded the schema, so the other connection's commit does not block it.
    // The new class is missing from the rows gathered at the first AddOptional, so the next call
    // succeeds only if the store looks in the file again.
    ASSERT_EQ(Reopen("t")->DefineClass(MakeClass("Elsewhere", 0, {}, {})), kNdsOk);
    ASSERT_EQ(store->AddOptional("Elsewhere", "S"), kNdsOk) << store->error();
    ASSERT_EQ(store->AddOptional("Later", "T"), kNdsOk) << store->error();
    // The class must bear the name given, exactly.
    for (const char* name : {"middle", "Nowhere"}) {
      // "middle" differs from an existing class in one letter's case only: class names match byte
      // for byte, unlike the identities of grants.
      EXPECT_EQ(store->AddOptional(name, "R"), kStoreUnreadable);
      EXPECT_EQ(store->error(),
                "cannot add <R> to class <" + std::string(name) + ">: no such class");
    }
  }
  std::vector<AttrDef> attrs;
  std::vector<ClassDef> classes;
  ASSERT_TRUE(Reopen("t")->LoadSchema(&attrs, &classes));
  // "First" and "Middle" keep their places after being changed, which shows that the row is
  // updated where it stands and not removed and added again.
  const std::vector<ClassDef> expected = {
      MakeClass("First", 4, {}, {{{}, {}, {}, {}, {"Q"}}}),
      MakeClass("Middle", 4, {}, {{{"First"}, {}, {}, {"M"}, {"B", "A", "Z", "C"}}}),
      MakeClass("Last", 0, {}, {}),
      MakeClass("Later", 0, {}, {{{}, {}, {}, {}, {"T"}}}),
      MakeClass("Latest", 0, {}, {{{}, {}, {}, {}, {"R"}}}),
      MakeClass("Elsewhere", 0, {}, {{{}, {}, {}, {}, {"S"}}}),
  };
  EXPECT_EQ(classes, expected);
}

TEST_F(StoreTest, DamagedItemListsAreRefusedAndLeftAsTheyWere) {
  {
    std::unique_ptr<TreeStore> store = MakeStore("t");
    ASSERT_TRUE(store->AddDefinitions({}, {MakeClass("C", 0, {}, {{{"X"}, {}, {}, {}, {"A"}}})}));
  }
  const struct {
    const char* items;  // the class's items column, as an SQL blob
    const char* why;
  } cases[] = {
      {"x'01000000'", "a list cut after its count"},
      {"x'000000000000000000000000000000000100000005000000414243'", "a name cut short"},
      {"x'0000000000000000000000000000000000000000ff'", "bytes after the fifth list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The UPDATE has no WHERE, which is enough as "C" is the only class; it also overwrites the
    // damage of the previous pass. No store is open at this point.
    RawSql(Path("t"), (std::string("UPDATE classes SET items = ") + c.items).c_str());
    std::unique_ptr<TreeStore> store = Reopen("t");
    std::vector<AttrDef> attrs;
    std::vector<ClassDef> classes;
    EXPECT_FALSE(store->LoadSchema(&attrs, &classes));
    EXPECT_EQ(store->error(),
              "damaged tree store: the item lists of class <C> are cut or overlong");
    const std::string before = ReadBytes(Path("t"));
    // AddOptional has to read the item lists to extend them, so it finds the damage by itself,
    // even though the load before it failed.
    EXPECT_EQ(store->AddOptional("C", "B"), kStoreUnreadable);
    EXPECT_EQ(store->error(),
              "cannot add <B> to class <C>: damaged tree store (the class's item lists are cut "
              "or overlong)");
    // Closing can still copy the WAL into the file, so the bytes are compared only after the store
    // is gone.
    store.reset();
    EXPECT_EQ(ReadBytes(Path("t")), before);
  }
}

TEST_F(StoreTest, FaultPlanRoundTripsWithFiredCounts) {
  std::unique_ptr<TreeStore> store = MakeStore("t");
  // The ids given as 0 are not kept; the store assigns its own. The second rule starts with a
  // fired count of 7 to show that counting goes on from the stored value.
  const FaultRule written[] = {
      {0, "NWDSDefineAttr", 2, false, -601, 0},
      {0, "NWIsDSServer", 1, true, 0, 7},
      {0, "NWDSCreateContext", 3, false, -328, 0},
  };
  for (const FaultRule& rule : written) ASSERT_TRUE(store->AddFault(rule)) << store->error();
  std::vector<FaultRule> rules;
  ASSERT_TRUE(Reopen("t")->ReadFaults(&rules));
  ASSERT_EQ(rules.size(), 3u);
  ASSERT_TRUE(store->CountFired(rules[0].id));
  ASSERT_TRUE(store->CountFired(rules[0].id));
  ASSERT_TRUE(store->CountFired(rules[1].id));
  // Three rules with rising ids were added, so nothing has an id 100 above the last; counting an
  // unknown rule must report failure.
  EXPECT_FALSE(store->CountFired(rules[2].id + 100));

  std::vector<FaultRule> counted;
  ASSERT_TRUE(Reopen("t")->ReadFaults(&counted));
  ASSERT_EQ(counted.size(), 3u);
  // Two counts on the first rule give 0 + 2 = 2, one on the second gives 7 + 1 = 8, and the third
  // was never counted.
  const std::uint32_t fired[] = {2, 8, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    FaultRule expected = written[i];
    expected.id = rules[i].id;
    expected.fired = fired[i];
    EXPECT_EQ(counted[i], expected) << i;
  }
  // Ids rise in the order the rules were added.
  EXPECT_LT(counted[0].id, counted[1].id);
  EXPECT_LT(counted[1].id, counted[2].id);

  ASSERT_TRUE(store->ClearFaults());
  // The vector still holds three rules from the read above, so this also shows that ReadFaults
  // replaces what it is given.
  ASSERT_TRUE(Reopen("t")->ReadFaults(&counted));
  EXPECT_TRUE(counted.empty());
}

TEST_F(StoreTest, OpenRefusesWhatIsNotAGoodStoreAndLeavesItsBytes) {
  // A store with enough rows to span several pages, to damage and to age.
  const auto makeFullStore = [&](const std::string& name) {
    std::unique_ptr<TreeStore> store = MakeStore(name);
    std::vector<AttrDef> attrs;
    for (int i = 0; i < 400; ++i) {
      attrs.push_back(MakeAttr("Attribute " + std::to_string(i), 4, 3, 0, 0, Identifier(32)));
    }
    ASSERT_TRUE(store->AddDefinitions(attrs, {}));
  };
  makeFullStore("damaged");
  {
    std::string bytes = ReadBytes(Path("damaged"));
    ASSERT_GT(bytes.size(), 8192u);
    // Starts at 4096 to leave the SQLite header at the front of the file whole. The file is still
    // recognised as a database, and the refusal must come from finding the damage further in.
    for (std::size_t i = 4096; i < bytes.size(); i += 97) bytes[i] = '\x5a';
    WriteBytes(Path("damaged"), bytes);
  }
  makeFullStore("newer");
  RawSql(Path("newer"), "UPDATE meta SET value = '3' WHERE key = 'version'");
  makeFullStore("older");
  RawSql(Path("older"), "UPDATE meta SET value = '1' WHERE key = 'version'");
  makeFullStore("unmarked");
  RawSql(Path("unmarked"), "UPDATE meta SET value = 'something else' WHERE key = 'format'");
  RawSql(Path("other.db"), "CREATE TABLE people(name TEXT); INSERT INTO people VALUES('x')");
  WriteBytes(Path("text.sch"), "[Attributes]\r\n[Classes]\r\n[EOF]\r\n");
  // SQLite takes a file of no bytes for an empty database, which is why the expected error speaks
  // of a database of another kind and not of something that is no database.
  WriteBytes(Path("empty"), "");
  fs::create_directory(Path("folder"));

  const struct {
    std::string name;
    std::string error;
  } cases[] = {
      {"missing", ": no such tree store"},
      {"folder", ": not a tree store (not a file)"},
      {"text.sch", ": not a tree store (not an SQLite database)"},
      {"empty", ": not a tree store (an SQLite database of another kind)"},
      {"other.db", ": not a tree store (an SQLite database of another kind)"},
      {"unmarked", ": not a tree store (an SQLite database of another kind)"},
      {"damaged", ": damaged tree store ("},
      {"newer", ": tree store of a newer layout (version 3; this program reads 2)"},
      {"older",
       ": tree store of an older layout (version 1; this program reads 2), made by an older "
       "ndstree: create it again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    // For "missing" this is false, and the check after the call then proves that a refused Open
    // did not create the file.
    const bool isFile = fs::is_regular_file(path);
    const std::string before = ReadBytes(path);
    std::string error;
    EXPECT_EQ(TreeStore::Open(path, &error), nullptr);
    EXPECT_EQ(error.rfind(path + c.error, 0), 0u) << error;
    EXPECT_EQ(fs::is_regular_file(path), isFile);
    EXPECT_EQ(ReadBytes(path), before);
  }
}

// A store closed while another program is still attached has put its changes
// in the store file itself; the last one to close leaves no WAL beside it.
TEST_F(StoreTest, ClosedStoreHoldsItsChangesInItsOwnFile) {
  ASSERT_NE(MakeStore("t"), nullptr);
  // Kept open so that closing the other store is not the last close. SQLite copies the WAL by
  // itself only when the last connection goes, so here the store has to do it.
  std::unique_ptr<TreeStore> other = Reopen("t");
  std::unique_ptr<TreeStore> store = Reopen("t");
  ASSERT_TRUE(other != nullptr && store != nullptr);
  ASSERT_TRUE(store->AddDefinitions({MakeAttr("Locker Code", 0, 3, 1, 32, {})}, {}));
  store.reset();

  // Copies the main file without its WAL; a change still waiting there would be absent from the
  // copy.
  fs::copy_file(Path("t"), Path("copy"));
  std::unique_ptr<TreeStore> copy = Reopen("copy");
  ASSERT_NE(copy, nullptr);
  std::vector<AttrDef> attrs;
  std::vector<ClassDef> classes;
  ASSERT_TRUE(copy->LoadSchema(&attrs, &classes)) << copy->error();
  ASSERT_EQ(attrs.size(), 1u);
  EXPECT_EQ(attrs[0].name, "Locker Code");

  // Now the last connection goes, and with it the two side files.
  other.reset();
  EXPECT_FALSE(fs::exists(Path("t-wal")));
  EXPECT_FALSE(fs::exists(Path("t-shm")));
}

TEST_F(StoreTest, CreateRefusesAnExistingFile) {
  ASSERT_NE(MakeStore("store"), nullptr);
  WriteBytes(Path("notes"), "keep me");
  // "notes" is not a tree store, so the refusal must rest on the file being there and not on what
  // it holds.
  for (const std::string name : {"store", "notes"}) {
    SCOPED_TRACE(name);
    const std::string before = ReadBytes(Path(name));
    std::string error;
    EXPECT_EQ(TreeStore::Create(Path(name), &error), nullptr);
    EXPECT_EQ(error, Path(name) + ": already exists; a tree store is never overwritten");
    EXPECT_EQ(ReadBytes(Path(name)), before);
  }
  std::string error;
  // Create does not make missing parent folders; the system's reason is passed on in the error.
  EXPECT_EQ(TreeStore::Create(Path("no-folder/store"), &error), nullptr);
  EXPECT_EQ(error, Path("no-folder/store") + ": cannot create (No such file or directory)");
}

}  // namespace
}  // namespace nds
