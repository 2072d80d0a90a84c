// Archive, restore, archive again: the extensions of a tree survive the trip,
// and a second restore of the same archive changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/restore_run.h"

namespace e2e {
namespace {

using restore::ExpectedConsole;
using restore::kBaseTreeText;
using restore::kTree;
using restore::Lines;
using restore::MakeTree;
using restore::RunRestoreClean;

using Fields = std::vector<std::string>;

// Equality is member-wise and ordered, so two definitions match only if the names in each list
// also come in the same order. That is stricter than the set comparison used for base classes.
struct ClassDefinition {
  Fields fields;              // flags, identifier length, identifier
  std::vector<Fields> lists;  // super, containment, naming, mandatory, optional
  bool operator==(const ClassDefinition&) const = default;
};

// What a round trip must keep: every extension definition field by field, and
// the optional attributes of each base class as a set.
struct Extensions {
  std::map<std::string, Fields> attributes;
  std::map<std::string, ClassDefinition> classes;
  // A set, because a restore appends missing attributes to the end of the tree's list in reverse
  // file order; comparing sequences would fail on a correct restore.
  std::map<std::string, std::set<std::string>> baseOptional;
};

// An empty line gives no fields, so callers that take front() must pass a non-empty line.
Fields SplitFields(const std::string& line) {
  Fields fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(field);
  // getline yields nothing after a final comma, so the empty last field is put back here:
  // "Top,4,0," gives "Top", "4", "0" and "". Without it, a definition with an empty last field
  // would equal one that lacks the field.
  if (!line.empty() && line.back() == ',') fields.push_back("");
  return fields;
}

std::vector<std::string> ArchiveLines(const std::string& archive) {
  std::vector<std::string> lines = Lines(archive);
  for (std::string& line : lines) {
    // getline splits at the line feed only; a carriage return left behind would defeat the
    // comparisons with "[Classes]" and "[EOF]" and make empty list lines look filled.
    if (line.ends_with('\r')) line.pop_back();
  }
  return lines;
}

// Tests bit value 4 of the decimal flags: "4" and "6" are base, "2" is not. stoul throws on text
// that does not start with a number.
bool IsBase(const std::string& flags) { return (std::stoul(flags) & 4U) != 0; }

// Walks the archive with one index across both sections: one line per attribute, then six lines
// per class. The name becomes the map key and is erased from the fields, which leaves the flags in
// front for IsBase. Base attributes are dropped.
Extensions ExtensionsOf(const std::string& archive) {
  Extensions ext;
  const std::vector<std::string> lines = ArchiveLines(archive);
  std::size_t at = 1;  // past "[Attributes]"
  for (; at < lines.size() && lines[at] != "[Classes]"; ++at) {
    Fields fields = SplitFields(lines[at]);
    const std::string name = fields.front();
    fields.erase(fields.begin());
    if (!IsBase(fields.front())) ext.attributes[name] = fields;
  }
  // The first ++at steps over "[Classes]". The bound at + 5 keeps the five list lines inside the
  // vector, so near the end of the file it can stop the loop before "[EOF]" is compared.
  for (++at; at + 5 < lines.size() && lines[at] != "[EOF]"; at += 6) {
    Fields fields = SplitFields(lines[at]);
    const std::string name = fields.front();
    fields.erase(fields.begin());
    ClassDefinition definition{fields, {}};
    // An empty line still adds an empty list, so index 4 is the optional list for any class.
    for (std::size_t list = 1; list <= 5; ++list) {
      Fields names = lines[at + list].empty() ? Fields{} : SplitFields(lines[at + list]);
      definition.lists.push_back(names);
    }
    // For a base class only the optional names are kept; its other lists take no part in the
    // comparison.
    if (IsBase(fields.front())) {
      ext.baseOptional[name] = {definition.lists[4].begin(), definition.lists[4].end()};
    } else {
      ext.classes[name] = definition;
    }
  }
  EXPECT_LT(at, lines.size()) << "archive without [EOF]";
  return ext;
}

// Leaves the result in SCHEMA.DAT, the same file schrest reads, so a call both prepares a
// following restore and overwrites whatever archive was there.
std::string Archive(Workspace& ws, const std::string& tree) {
  RunResult run = ws.Run("scharch", tree);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(UnreleasedInTrace(ws.TakeTrace()), std::vector<std::string>{});
  return ws.Read("SCHEMA.DAT");
}

TEST(RoundTripE2e, RestoredTreeHoldsEveryExtensionOfTheArchivedTree) {
  Workspace ws;
  ws.CreateTree("source.db", {"base.sch", "office-extensions.sch"});
  ws.Ndstree({"add-optional", "source.db", "User", "Badge Number"});
  ws.CreateTree(kTree);
  // The restore below reads the SCHEMA.DAT this call leaves behind, so nothing may rewrite that
  // file in between.
  const std::string source = Archive(ws, "source.db");

  std::string trace;
  RunResult restore = RunRestoreClean(ws, &trace);
  // The extension set has classes whose super class comes later in the file.
  EXPECT_NE(restore.console.find("Restoring NDS Schema classes (pass 2)...\n"), std::string::npos);
  for (const std::string& line : Lines(restore.console)) {
    EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    EXPECT_EQ(line.find("could not be restored"), std::string::npos) << line;
    // Failed client calls are reported in this form, as in "NWDSModifyClassDef() = <-613>".
    EXPECT_EQ(line.find("() = <"), std::string::npos) << line;
  }
  EXPECT_NE(
      restore.console.find(" Restored optional attribute: <Badge Number> to Base class: <User>"),
      std::string::npos);

  const Extensions before = ExtensionsOf(source);
  const Extensions after = ExtensionsOf(Archive(ws, kTree));
  // Guards against an empty pass: if the source held no extensions, the equalities below would
  // prove nothing.
  EXPECT_FALSE(before.classes.empty());
  EXPECT_TRUE(before.baseOptional.at("User").contains("Badge Number"));
  EXPECT_EQ(after.attributes, before.attributes);
  EXPECT_EQ(after.classes, before.classes);
  EXPECT_EQ(after.baseOptional, before.baseOptional);
}

// A generated extension set: chains of classes, each needing the one before
// it as super class and a shallower class of an earlier chain as container,
// written in shuffled order.
struct GeneratedSet {
  std::vector<std::string> attributes;  // in file order
  std::vector<std::string> classes;     // in file order
  std::string archive;
};

GeneratedSet GenerateSet(int chains, int depth, unsigned seed) {
  std::mt19937 random(seed);
  GeneratedSet set;
  std::string attributeLines;
  for (int i = 0; i < 8; ++i) {
    set.attributes.push_back("Gen Attr " + std::to_string(i));
    // The numbers vary with i so that mixed-up definitions show: attribute 0 ends in "16,2,0a10",
    // attribute 7 in "23,2,0a17".
    attributeLines += set.attributes.back() + ",2,3,1," + std::to_string(16 + i) + ",2,0a" +
                      std::to_string(10 + i) + "\n";
  }
  auto name = [](int chain, int level) {
    return "Gen Class " + std::to_string(chain) + "." + std::to_string(level);
  };
  std::vector<std::pair<std::string, std::string>> blocks;  // name, block text
  for (int chain = 0; chain < chains; ++chain) {
    for (int level = 0; level < depth; ++level) {
      const std::string super = level == 0 ? "Top" : name(chain, level - 1);
      std::string container = "Organization";
      // Both must be above zero, as they are the divisors below. A class at level 1 can only draw
      // a container at level 0. Super class and container both lie at a lower level, so the
      // references cannot form a cycle.
      if (chain > 0 && level > 0) {
        container = name(static_cast<int>(random() % chain), static_cast<int>(random() % level));
      }
      const std::string optional = "Gen Attr " + std::to_string(random() % 8);
      blocks.emplace_back(name(chain, level), name(chain, level) + ",2,0,\n" + super + "\n" +
                                                  container + ",Organization\nCN\nCN\n" + optional +
                                                  ",Description\n");
    }
  }
  // Puts many classes ahead of those they depend on, so file order alone cannot satisfy the
  // references.
  std::shuffle(blocks.begin(), blocks.end(), random);
  std::string classLines;
  for (const auto& [className, block] : blocks) {
    // Recorded after the shuffle, because the second run's expected skip lines follow file order.
    set.classes.push_back(className);
    classLines += block;
  }
  set.archive = DatText("[Attributes]\n" + attributeLines + "[Classes]\n" + classLines + "[EOF]\n");
  return set;
}

TEST(RoundTripE2e, LargeShuffledSetIsRestoredWholeAndASecondRunOnlySkips) {
  const GeneratedSet set = GenerateSet(/*chains=*/65, /*depth=*/8, /*seed=*/20261222U);
  // 65 chains of 8 levels make 520 classes.
  ASSERT_GE(set.classes.size(), 500U);
  Workspace ws;
  MakeTree(ws, kBaseTreeText);
  ws.Write("SCHEMA.DAT", set.archive);

  std::string trace;
  RunResult first = RunRestoreClean(ws, &trace);
  // A multiset, so a class reported as restored twice fails the comparison instead of being merged
  // away.
  std::multiset<std::string> restored;
  const std::string restoredPrefix = " Restored Extended class: <";
  for (const std::string& line : Lines(first.console)) {
    if (line.starts_with(restoredPrefix)) {
      // The extra 1 drops the closing ">" of the line.
      restored.insert(line.substr(restoredPrefix.size(), line.size() - restoredPrefix.size() - 1));
    }
    EXPECT_EQ(line.find("could not be restored"), std::string::npos) << line;
  }
  EXPECT_EQ(restored, std::multiset<std::string>(set.classes.begin(), set.classes.end()));

  // Optional lists of base classes are not compared: the generated file has no base class, while
  // the tree's archive lists its own.
  const Extensions expected = ExtensionsOf(set.archive);
  const Extensions archived = ExtensionsOf(Archive(ws, kTree));
  EXPECT_EQ(archived.attributes, expected.attributes);
  EXPECT_EQ(archived.classes, expected.classes);

  // Archive has just replaced SCHEMA.DAT with the tree's own archive, so the generated one must be
  // written again.
  ws.Write("SCHEMA.DAT", set.archive);
  RunResult second = RunRestoreClean(ws, &trace);
  std::string stage = "Restoring NDS Schema attributes...\n";
  for (const std::string& attribute : set.attributes) {
    stage += " Skipped  Extended attribute: <" + attribute + "> (already exists)\n";
  }
  // The expected text ends after pass 1, so a second pass or an optional-attribute stage would
  // fail the test.
  stage += "Restoring NDS Schema classes (pass 1)...\n";
  for (const std::string& className : set.classes) {
    stage += " Skipped  Extended class: <" + className + "> (already exists)\n";
  }
  EXPECT_EQ(ws.Normalize(second.console), ExpectedConsole(stage));
  EXPECT_EQ(restore::CallLines(trace, {"NWDSDefineAttr", "NWDSDefineClass", "NWDSModifyClassDef"}),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
