// What schrest would do with an archive in a tree, worked out without a
// change: the restore's own stages run over the dry-run directory
// (stage_run.h), and the plan explains what they did with the client's own
// reasons (client_checks.h): which fields differ, what a deferred class waits
// for, the culprits of a failure. The first step that the directory refuses
// ends the plan, as it ends a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "schdiff/names.h"
#include "schdiff/schema.h"
#include "schdiff/stage_run.h"
#include "schdiff/tree_view.h"

namespace schdiff {

enum class Action {
  kSkipBase,      // a base definition: the restore leaves it alone
  kSkipExisting,  // an extension the tree already has under that name
  kCreate,        // defined by the restore
  kNever,         // a class left uncreated after the last pass
  kFail,          // the step the directory would refuse; the restore stops here
  kNotReached,    // after the failure
};

// One field that differs between the file's definition and the tree's.
struct Difference {
  std::string field;  // "flags", "syntax", "bounds", "identifier", a list's name, or a
                      // served text's field ("DESC", "kind", ...)
  std::string file;
  std::string tree;
  bool utf8 = false;  // the values are a served text's, already UTF-8
  // Empty for a real difference; else why the tree's kind of server serves
  // the field otherwise than the file has it (kind_rewrites.h), which counts
  // as no difference.
  std::string rewrite = {};
};

// Whether any of differences is a real one.
bool AnyRealDifference(const std::vector<Difference>& differences);

// An optional attribute that the restore would add to a base class.
struct OptionalAddition {
  std::string attr;                 // as the file spells it
  Action action = Action::kCreate;  // kCreate, kFail or kNotReached
  std::string failure;              // for kFail: why
};

struct AttrStep {
  std::size_t index = 0;  // into the file's attributes
  Action action = Action::kNotReached;
  std::string failure;                  // for kFail: why the directory refuses it
  std::vector<std::string> problems;    // what would make its definition fail
  std::vector<Difference> differences;  // against the tree's definition of that name
  bool treeLacksBase = false;           // a base attribute the tree does not have
  bool treeLacks = false;  // with exact: an extension the tree lacks, in a step not reached
};

struct ClassStep {
  std::size_t index = 0;  // into the file's classes
  Action action = Action::kNotReached;
  int pass = 0;                        // for kCreate and kFail: the pass, from 1
  std::vector<std::string> waitedFor;  // a deferred class: prerequisites missing in pass 1
  std::string failure;                 // kFail: why; kNever: why not
  std::vector<std::string> problems;
  std::vector<Difference> differences;
  bool treeLacksBase = false;
  bool treeLacks = false;
  std::vector<OptionalAddition> additions;  // a base class: in the file's order
  std::string optionalFailure;              // a base class: why the read of the tree's class fails
};

struct TreeOnly {
  bool isClass = false;
  std::string name;
};

struct Plan {
  // The identity lacks the Write right: a restore stops before any change.
  // The steps are planned as if it held.
  bool rightsMissing = false;
  // A stop at no definition (a line of the file, a refused served text, a
  // rights check that failed): the lines the restore would print for it.
  std::vector<std::string> stopLines;
  bool exact = false;  // made with PlanOptions::exact: the report asks if both hold the same
  std::string identity;
  std::vector<AttrStep> attrs;     // in file order
  std::vector<ClassStep> classes;  // in file order
  std::vector<TreeOnly> treeOnly;  // with exact: what the tree has and the file lacks
  // With exact: each value of the tree's configuration that names what loads
  // after it (the tree's server would not start again), one line each.
  std::vector<std::string> loadFaults;
  // With exact: each OID macro and DIT content rule that the file and the
  // tree do not hold alike, one line each.
  std::vector<std::string> layout;
  bool failed() const;

  struct Counts {
    std::size_t create = 0;  // definitions
    std::size_t add = 0;     // optional attributes
    std::size_t skip = 0;
    std::size_t never = 0;
    std::size_t differ = 0;    // definitions that differ, base ones the tree lacks, tree-only ones
    std::size_t problems = 0;  // definitions with a problem
  };
  Counts Count() const;
  // 0: nothing to do and nothing differs; 1: changes that would succeed;
  // 2: something differs, fails or stays uncreated, or the tree would not load.
  int ExitStatus() const;
};

struct PlanOptions {
  bool exact = false;  // compare both ways
};

// The plan of what the stages did (stages) in context, explained by the
// client's checks over the tree the stages left, and compared with the file
// and the tree as it was read. Returns false with *error, naming the call,
// when the tree cannot be read again where the plan must (a definition the
// run made, compared).
bool MakePlan(const Schema& file, const TreeView& tree, const NameRules& rules,
              const PlanOptions& options, const StageRecord& stages, NdsContext context, Plan* plan,
              std::string* error);

}  // namespace schdiff
