// The plan follows schrest step by step, as the stages' record tells it: the
// attribute stage, the first class pass, the later passes over the deferred
// classes, the optional attributes of base classes in reverse file order.
// Every reason it gives is the client's, asked through its check-only calls
// over the directory the stages' dry run leaves; the plan keeps no schema of
// its own beyond the tree as it was read (and, where a definition this run
// made is compared, as it was read again after the stages).
#include "schdiff/plan.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/hex.h"
#include "common/run_context.h"
#include "schdiff/client_checks.h"
#include "schdiff/kind_rewrites.h"
#include "schdiff/layout_compare.h"
#include "schdiff/served_fields.h"

namespace schdiff {
namespace {

std::string Quoted(std::string_view name) { return std::string("<").append(name).append(">"); }

// The key of each name, in order; nullopt for one that cannot pass into the
// tree. Computed once, so that maps can hold views of them.
template <typename Def>
std::vector<std::optional<std::string>> KeysOf(const NameRules& rules,
                                               const std::vector<Def>& defs) {
  std::vector<std::optional<std::string>> keys;
  keys.reserve(defs.size());
  for (const Def& def : defs) keys.push_back(rules.TreeKey(def.name));
  return keys;
}

// The tree's definitions by the tree's name keys, as they were read; of two
// names that fold alike the first is found, as the client finds it.
template <typename Def>
std::unordered_map<std::string, const Def*> ByKey(const NameRules& rules,
                                                  const std::vector<Def>& defs) {
  std::unordered_map<std::string, const Def*> index;
  index.reserve(defs.size());
  for (const Def& def : defs) {
    if (std::optional<std::string> key = rules.TreeKey(def.name)) index.emplace(*key, &def);
  }
  return index;
}

template <typename Def>
const Def* Find(const std::unordered_map<std::string, const Def*>& index,
                const std::optional<std::string>& key) {
  if (!key) return nullptr;
  const auto found = index.find(*key);
  return found != index.end() ? found->second : nullptr;
}

std::string Hex(const Identifier& bytes) {
  if (bytes.empty()) return "none";
  return hex::Encode({bytes.begin(), bytes.end()});
}

std::string Signed(std::uint32_t value) { return std::to_string(static_cast<std::int32_t>(value)); }

std::string Joined(const NameList& names) {
  if (names.empty()) return "none";
  std::string text;
  for (const char* name : names) text.append(text.empty() ? "" : ",").append(name);
  return text;
}

// The names of a list under the tree's matching, as a set.
std::unordered_set<std::string> Keys(const NameRules& rules, const NameList& names) {
  std::unordered_set<std::string> keys;
  keys.reserve(names.size());
  for (const char* name : names) keys.insert(rules.TreeKey(name).value_or(name));
  return keys;
}

// The common case, a list as the tree holds it: the same names in the same order.
bool SameInOrder(const NameRules& rules, const NameList& left, const NameList& right) {
  if (left.size() != right.size()) return false;
  for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
    if (std::strcmp(*l, *r) != 0 && rules.TreeKey(*l) != rules.TreeKey(*r)) return false;
  }
  return true;
}

void CompareNumber(const char* field, std::uint32_t file, std::uint32_t tree,
                   std::vector<Difference>* out) {
  if (file != tree) out->push_back({field, Signed(file), Signed(tree)});
}

std::vector<Difference> CompareAttrs(const AttrDef& file, const AttrDef& tree) {
  std::vector<Difference> out;
  CompareNumber("flags", file.flags, tree.flags, &out);
  CompareNumber("syntax", file.syntax, tree.syntax, &out);
  if (file.lower != tree.lower || file.upper != tree.upper) {
    out.push_back({"bounds", Signed(file.lower) + ".." + Signed(file.upper),
                   Signed(tree.lower) + ".." + Signed(tree.upper)});
  }
  if (file.id != tree.id) out.push_back({"identifier", Hex(file.id), Hex(tree.id)});
  return out;
}

// The optional list of a base class is compared only when compareBaseOptional,
// and then only for what the tree has beyond the file: the restore adds the rest.
// A mandatory or optional attribute of the file's that the tree's class
// inherits (inherited: keys) and does not name again is no difference: a
// server may keep a class without what its super classes give it (389
// Directory Server drops those names).
std::vector<Difference> CompareClasses(const NameRules& rules, const ClassDef& file,
                                       const ClassDef& tree, bool compareBaseOptional,
                                       const std::unordered_set<std::string>& inherited) {
  std::vector<Difference> out;
  CompareNumber("flags", file.flags, tree.flags, &out);
  if (file.id != tree.id) out.push_back({"identifier", Hex(file.id), Hex(tree.id)});
  for (std::size_t list = 0; list < kItemListCount; ++list) {
    if (SameInOrder(rules, file.lists[list], tree.lists[list])) continue;
    std::unordered_set<std::string> fileKeys = Keys(rules, file.lists[list]);
    const std::unordered_set<std::string> treeKeys = Keys(rules, tree.lists[list]);
    if (list == kMandatoryAttrs || list == kOptionalAttrs) {
      std::erase_if(fileKeys, [&](const std::string& key) {
        return inherited.contains(key) && !treeKeys.contains(key);
      });
    }
    if (list == kOptionalAttrs && file.base()) {
      if (!compareBaseOptional) continue;
      const bool extras =
          std::any_of(treeKeys.begin(), treeKeys.end(),
                      [&](const std::string& key) { return !fileKeys.contains(key); });
      if (!extras) continue;
    } else if (fileKeys == treeKeys) {
      continue;
    }
    out.push_back({kItemListNames[list], Joined(file.lists[list]), Joined(tree.lists[list])});
  }
  return out;
}

// The served texts' differences, when the file and the tree's own definition
// (as the tree was read) both have a text.
template <typename Def>
void CompareServedTexts(const std::unordered_map<std::string, std::string>& fileTexts,
                        const Def& file,
                        const std::unordered_map<std::string, std::string>& treeTexts,
                        const Def* tree, bool isClass, MayRule may, std::vector<Difference>* out) {
  if (tree == nullptr) return;
  const auto fileText = fileTexts.find(file.name);
  const auto treeText = treeTexts.find(tree->name);
  if (fileText == fileTexts.end() || treeText == treeTexts.end()) return;
  std::vector<Difference> served = CompareServed(fileText->second, treeText->second, isClass, may);
  std::move(served.begin(), served.end(), std::back_inserter(*out));
}

// The reason of the first culprit the client found for status; empty when
// it found none (the directory's own refusal, or a call it does not check).
std::string CulpritFor(const std::vector<NdsCulprit>& culprits, NdsStatus status) {
  for (const NdsCulprit& culprit : culprits) {
    if (culprit.status == status) return culprit.reason;
  }
  return {};
}

void AddOnce(std::vector<std::string>* reasons, const std::string& reason) {
  if (std::find(reasons->begin(), reasons->end(), reason) == reasons->end()) {
    reasons->push_back(reason);
  }
}

class Planner {
 public:
  Planner(const Schema& file, const TreeView& tree, const NameRules& rules,
          const PlanOptions& options, const StageRecord& stages, NdsContext context)
      : file_(file),
        tree_(tree),
        stages_(stages),
        rules_(rules),
        options_(options),
        context_(context),
        attrKeys_(KeysOf(rules, file.attrs)),
        classKeys_(KeysOf(rules, file.classes)),
        treeAttrs_(ByKey(rules, tree.schema.attrs)),
        treeClasses_(ByKey(rules, tree.schema.classes)) {
    for (std::size_t i = 0; i < file.attrs.size(); ++i) {
      if (attrKeys_[i] && !file.attrs[i].base()) fileExtendedAttrs_.insert(*attrKeys_[i]);
    }
  }

  bool Run(Plan* out, std::string* error) {
    plan_.rightsMissing = stages_.rightsMissing;
    plan_.stopLines = stages_.stopLines;
    plan_.exact = options_.exact;
    plan_.identity = tree_.identity;
    plan_.attrs.resize(file_.attrs.size());
    for (std::size_t i = 0; i < file_.attrs.size(); ++i) plan_.attrs[i].index = i;
    plan_.classes.resize(file_.classes.size());
    for (std::size_t i = 0; i < file_.classes.size(); ++i) plan_.classes[i].index = i;
    stopped_ = stages_.status != 0;
    for (const StageEvent& event : stages_.events) Replay(event);
    for (ClassStep& step : plan_.classes) {
      std::reverse(step.additions.begin(), step.additions.end());  // made last one first
    }
    if (stopped_) {
      for (ClassStep* step : deferred_) {
        if (step->action == Action::kNever) step->action = Action::kNotReached;
      }
    } else {
      ExplainNever();
    }
    if (!ReadAfterRun(error)) return false;
    Compare();
    FindProblems();
    if (options_.exact) FindTreeOnly();
    *out = std::move(plan_);
    return true;
  }

 private:
  // ---- what the stages did, step by step, each failure with the client's
  // reason for it as the stage met it
  void Replay(const StageEvent& event) {
    switch (event.kind) {
      case StageEvent::Kind::kAttr:
        return ReplayAttr(plan_.attrs.at(event.line), event);
      case StageEvent::Kind::kClass:
        return ReplayClass(plan_.classes.at(event.line), event);
      case StageEvent::Kind::kOptional:
        return ReplayOptional(plan_.classes.at(event.line), event);
      case StageEvent::Kind::kBaseClassUnread:
        plan_.classes.at(event.line).optionalFailure = Explain(event);
        return;
    }
  }

  void ReplayAttr(AttrStep& step, const StageEvent& event) {
    switch (event.outcome) {
      case Outcome::kSkippedBase:
        step.action = Action::kSkipBase;
        break;
      case Outcome::kSkippedExisting:
        step.action = Action::kSkipExisting;
        break;
      case Outcome::kRestored:
        step.action = Action::kCreate;
        break;
      case Outcome::kDeferred:
      case Outcome::kFailed:
        Fail(step, Explain(event));
        break;
    }
  }

  void ReplayClass(ClassStep& step, const StageEvent& event) {
    switch (event.outcome) {
      case Outcome::kSkippedBase:
        step.action = Action::kSkipBase;
        break;
      case Outcome::kSkippedExisting:
        step.action = Action::kSkipExisting;
        if (event.pass > 1) step.pass = event.pass;  // another line of the file made it
        break;
      case Outcome::kRestored:
        step.action = Action::kCreate;
        step.pass = event.pass;
        break;
      case Outcome::kDeferred:
        if (event.pass == 1) {
          step.action = Action::kNever;  // until a later pass makes it
          step.waitedFor = MissingClasses(event.culprits);
          deferred_.push_back(&step);
        }
        break;
      case Outcome::kFailed:
        step.pass = event.pass;
        Fail(step, Explain(event));
        break;
    }
  }

  void ReplayOptional(ClassStep& step, const StageEvent& event) {
    OptionalAddition addition;
    addition.attr = event.attr;
    if (event.outcome == Outcome::kRestored) {
      addition.action = Action::kCreate;
    } else {
      addition.action = Action::kFail;
      addition.failure = Explain(event);
      stopped_ = true;
    }
    step.additions.push_back(std::move(addition));
  }

  static NdsStatus StatusOf(const StageEvent& event) {
    return event.failure ? event.failure->status : 0;
  }

  // The client's reason for the failed call, the directory's reasons (but
  // the one its check-only call gave as that reason), then "(CALL() = <status>)".
  static std::string Explain(const StageEvent& event) {
    const std::string culprit = CulpritFor(event.culprits, StatusOf(event));
    std::string why = culprit;
    if (!event.failure) return why.empty() ? std::string("the restore stops here") : why;
    for (const std::string& reason : event.failure->reasons) {
      if (reason != culprit) why += (why.empty() ? "" : "; ") + reason;
    }
    if (why.empty()) why = "the directory refuses it";
    return why + " (" + CallFailureLine(event.failure->call, event.failure->status) + ")";
  }

  // The classes a class names that the tree lacks, as the client found them.
  static std::vector<std::string> MissingClasses(const std::vector<NdsCulprit>& culprits) {
    std::vector<std::string> missing;
    for (const NdsCulprit& culprit : culprits) {
      if (culprit.status == kMissingClass) AddOnce(&missing, culprit.name);
    }
    return missing;
  }

  // Why each class left deferred is never made: what the client says of it
  // over the tree the passes left (a prerequisite no line made, a class of
  // its name made by another line), a cycle of classes waiting on each
  // other, or a wait on such a class.
  void ExplainNever() {
    std::unordered_map<std::string, std::vector<ClassStep*>> never;
    for (ClassStep* step : deferred_) {
      const std::optional<std::string>& key = classKeys_[step->index];
      if (step->action == Action::kNever && key) never[*key].push_back(step);
    }
    if (never.empty()) return;
    std::unordered_map<ClassStep*, std::vector<NdsCulprit>> culprits;
    for (ClassStep* step : deferred_) {
      if (step->action == Action::kNever) {
        culprits[step] = CulpritsOfClass(context_, file_.classes[step->index]);
      }
    }
    const auto waitsOn = [&](ClassStep* step) {
      std::vector<ClassStep*> out;
      for (const std::string& name : MissingClasses(culprits[step])) {
        const auto found = never.find(rules_.TreeKey(name).value_or(name));
        if (found != never.end()) out.insert(out.end(), found->second.begin(), found->second.end());
      }
      return out;
    };
    const std::vector<std::vector<ClassStep*>> cycles = Cycles(waitsOn);
    std::unordered_map<ClassStep*, const std::vector<ClassStep*>*> cycleOf;
    for (const auto& cycle : cycles) {
      for (ClassStep* step : cycle) cycleOf[step] = &cycle;
    }
    for (ClassStep* step : deferred_) {
      if (step->action != Action::kNever) continue;
      std::vector<std::string> reasons;
      for (const NdsCulprit& culprit : culprits[step]) {
        if (culprit.status != kMissingClass) continue;
        if (!never.contains(rules_.TreeKey(culprit.name).value_or(culprit.name))) {
          AddOnce(&reasons, culprit.reason);
        }
      }
      if (const auto found = cycleOf.find(step); found != cycleOf.end()) {
        std::string members;
        for (ClassStep* other : *found->second) {
          if (other == step) continue;
          members += (members.empty() ? "" : ", ") + Quoted(file_.classes[other->index].name);
        }
        reasons.push_back(members.empty() ? "it waits for itself"
                                          : "it waits in a cycle with " + members);
      } else {
        std::string waits;
        for (ClassStep* other : waitsOn(step)) {
          const std::string name = Quoted(file_.classes[other->index].name);
          if (waits.find(name) == std::string::npos) waits += (waits.empty() ? "" : ", ") + name;
        }
        if (!waits.empty()) reasons.push_back("it waits for " + waits + ", never created");
      }
      const std::string made = CulpritFor(culprits[step], kDuplicateDefinition);
      if (!made.empty()) reasons.push_back(made);
      std::string text;
      for (const std::string& reason : reasons) text += (text.empty() ? "" : "; ") + reason;
      step->failure = text;
    }
  }

  // The strongly connected sets of the waits-on graph that form cycles, each
  // in file order (Tarjan's algorithm, without recursion).
  std::vector<std::vector<ClassStep*>> Cycles(
      const std::function<std::vector<ClassStep*>(ClassStep*)>& edges) {
    struct Mark {
      int index = -1;
      int low = 0;
      bool onStack = false;
    };
    std::unordered_map<ClassStep*, Mark> marks;
    std::vector<ClassStep*> stack;
    std::vector<std::vector<ClassStep*>> cycles;
    int counter = 0;
    struct Frame {
      ClassStep* step;
      std::vector<ClassStep*> next;
      std::size_t at = 0;
    };
    for (ClassStep* root : deferred_) {
      if (root->action != Action::kNever || marks[root].index >= 0) continue;
      std::vector<Frame> frames;
      const auto enter = [&](ClassStep* step) {
        Mark& mark = marks[step];
        mark.index = mark.low = counter++;
        mark.onStack = true;
        stack.push_back(step);
        frames.push_back({step, edges(step)});
      };
      enter(root);
      while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.at < frame.next.size()) {
          ClassStep* next = frame.next[frame.at++];
          Mark& mark = marks[next];
          if (mark.index < 0) {
            enter(next);
          } else if (mark.onStack) {
            marks[frame.step].low = std::min(marks[frame.step].low, mark.index);
          }
          continue;
        }
        ClassStep* step = frame.step;
        frames.pop_back();
        if (!frames.empty()) {
          marks[frames.back().step].low = std::min(marks[frames.back().step].low, marks[step].low);
        }
        if (marks[step].low != marks[step].index) continue;
        std::vector<ClassStep*> component;
        ClassStep* member = nullptr;
        do {
          member = stack.back();
          stack.pop_back();
          marks[member].onStack = false;
          component.push_back(member);
        } while (member != step);
        const std::vector<ClassStep*> own = edges(step);
        const bool selfLoop = std::find(own.begin(), own.end(), step) != own.end();
        if (component.size() > 1 || selfLoop) {
          std::sort(component.begin(), component.end(),
                    [](const ClassStep* a, const ClassStep* b) { return a->index < b->index; });
          cycles.push_back(std::move(component));
        }
      }
    }
    return cycles;
  }

  template <typename Step>
  void Fail(Step& step, const std::string& why) {
    step.action = Action::kFail;
    step.failure = why;
    stopped_ = true;
  }

  // ---- the tree after the stages, read again from the client only where a
  // definition the run made is compared: an extension skipped because another
  // line made it, a class never made whose name another line made
  bool ReadAfterRun(std::string* error) {
    bool needed = false;
    for (const AttrStep& step : plan_.attrs) {
      needed = needed || (step.action == Action::kSkipExisting &&
                          Find(treeAttrs_, attrKeys_[step.index]) == nullptr);
    }
    for (const ClassStep& step : plan_.classes) {
      needed = needed || ((step.action == Action::kSkipExisting || step.action == Action::kNever) &&
                          Find(treeClasses_, classKeys_[step.index]) == nullptr);
    }
    if (!needed) return true;
    if (!ReadSchema(context_, &after_, error)) return false;
    afterAttrs_ = ByKey(rules_, after_.attrs);
    afterClasses_ = ByKey(rules_, after_.classes);
    return true;
  }

  // ---- what differs: base definitions against the tree as it was read,
  // extensions that the restore skips against what the tree then holds under
  // that name (the tree's own, or one made earlier in the same restore)
  // Base definitions of two kinds of server: each ships its own, so the
  // same OID is the same definition, and one the tree lacks no difference.
  // An extension of the file that the tree's kind ships under its name is
  // compared so too, but another OID there is a real difference.
  template <typename Def>
  static void CompareBaseByOid(const std::unordered_map<std::string, std::string>& fileTexts,
                               const Def& def, const Def* there,
                               const std::unordered_map<std::string, std::string>& treeTexts,
                               std::vector<Difference>* out) {
    if (there == nullptr) return;
    const auto fileText = fileTexts.find(def.name);
    const auto treeText = treeTexts.find(there->name);
    if (fileText == fileTexts.end() || treeText == treeTexts.end()) return;
    *out = CompareOids(fileText->second, treeText->second);
    if (!def.base()) {
      for (Difference& difference : *out) difference.rewrite.clear();
    }
  }

  // The bounds and sized flag of the lines that a server dropped with the
  // bound of the text's syntax.
  static void MarkDroppedBounds(const std::unordered_map<std::string, std::string>& fileTexts,
                                const AttrDef& def,
                                const std::unordered_map<std::string, std::string>& treeTexts,
                                const AttrDef& there, std::vector<Difference>* out) {
    const auto fileText = fileTexts.find(def.name);
    const auto treeText = treeTexts.find(there.name);
    if (fileText == fileTexts.end() || treeText == treeTexts.end()) return;
    if (!BoundsDropped(fileText->second, treeText->second)) return;
    for (Difference& difference : *out) {
      const bool sizedOnly = difference.field == "flags" && ((def.flags ^ there.flags) == 2u);
      if (difference.field == "bounds" || sizedOnly) difference.rewrite = kBoundsDropped;
    }
  }

  void Compare() {
    const bool otherKinds = OfOtherKinds(file_.served, tree_.schema.served);
    for (AttrStep& step : plan_.attrs) {
      const AttrDef& def = file_.attrs[step.index];
      const std::optional<std::string>& key = attrKeys_[step.index];
      if (!key) continue;
      const AttrDef* read = Find(treeAttrs_, key);
      if (otherKinds && (def.base() || (read != nullptr && read->base()))) {
        CompareBaseByOid(file_.served.attrs, def, read, tree_.schema.served.attrs,
                         &step.differences);
        continue;
      }
      const AttrDef* there = nullptr;
      if (def.base() || step.action == Action::kNotReached) {
        there = read;
      } else if (step.action == Action::kSkipExisting) {
        there = read != nullptr ? read : Find(afterAttrs_, key);
      }
      if (there != nullptr) {
        step.differences = CompareAttrs(def, *there);
        CompareServedTexts(file_.served.attrs, def, tree_.schema.served.attrs, read, false,
                           MayRule::kSet, &step.differences);
        if (read != nullptr) {
          MarkDroppedBounds(file_.served.attrs, def, tree_.schema.served.attrs, *read,
                            &step.differences);
        }
      } else {
        step.treeLacksBase = def.base();
        // With exact, a step the restore does not reach still answers "is it in the tree?".
        step.treeLacks = options_.exact && !def.base() && step.action == Action::kNotReached;
      }
    }
    for (ClassStep& step : plan_.classes) {
      const ClassDef& def = file_.classes[step.index];
      const std::optional<std::string>& key = classKeys_[step.index];
      if (!key) continue;
      const ClassDef* read = Find(treeClasses_, key);
      if (otherKinds && (def.base() || (read != nullptr && read->base()))) {
        CompareBaseByOid(file_.served.classes, def, read, tree_.schema.served.classes,
                         &step.differences);
        continue;
      }
      const ClassDef* there = nullptr;
      if (def.base() || step.action == Action::kNotReached) {
        there = read;
      } else if (step.action == Action::kSkipExisting || step.action == Action::kNever) {
        // for a class never made: another line's, made under its name
        there = read != nullptr ? read : Find(afterClasses_, key);
      }
      if (there != nullptr) {
        step.differences = CompareClasses(rules_, def, *there, options_.exact, Inherited(*there));
        // A base class's optional attributes count as its list of them does above.
        const MayRule may = !def.base()      ? MayRule::kSet
                            : options_.exact ? MayRule::kTreeExtras
                                             : MayRule::kIgnored;
        CompareServedTexts(file_.served.classes, def, tree_.schema.served.classes, read, true, may,
                           &step.differences);
      } else {
        step.treeLacksBase = def.base();
        // With exact, a step the restore does not reach still answers "is it in the tree?".
        step.treeLacks = options_.exact && !def.base() && step.action == Action::kNotReached;
      }
    }
  }

  // ---- problems of definitions that the restore would still try to make,
  // every culprit the client finds over the tree the stages left, but for
  // what another step of the run answers: a name already in the tree (the
  // restore skips it), a prerequisite class (the class waits for it), an
  // attribute that a line of the file defines, an optional attribute the
  // class lists already (the restore adds only what it lacks). A refusal of
  // the definition as a whole (no name: the directory's, such as an LDAP
  // name or OID the server has under another of our names) is no other
  // step's.
  bool DefinedByFile(const std::string& name) const {
    const std::optional<std::string> key = rules_.TreeKey(name);
    return key && fileExtendedAttrs_.contains(*key);
  }

  static bool Answered(const std::vector<NdsCulprit>& culprits, NdsStatus status) {
    return std::any_of(culprits.begin(), culprits.end(), [&](const NdsCulprit& culprit) {
      return culprit.status == status && !culprit.name.empty();
    });
  }

  void AddProblems(const std::vector<NdsCulprit>& culprits, std::vector<std::string>* problems) {
    for (const NdsCulprit& culprit : culprits) {
      const bool named = !culprit.name.empty();
      if (named && (culprit.status == kDuplicateDefinition || culprit.status == kMissingClass ||
                    culprit.status == kAlreadyOptional)) {
        continue;
      }
      if (named && culprit.status == kMissingAttribute && DefinedByFile(culprit.name)) continue;
      AddOnce(problems, culprit.reason);
    }
  }

  void FindProblems() {
    // Of another kind's archive, the restore leaves the base classes' own attributes alone.
    const bool otherKinds = OfOtherKinds(file_.served, tree_.schema.served);
    for (AttrStep& step : plan_.attrs) {
      const AttrDef& def = file_.attrs[step.index];
      if (def.base() || step.action != Action::kNotReached) continue;
      const std::vector<NdsCulprit> culprits = CulpritsOfAttr(context_, def);
      if (!Answered(culprits, kDuplicateDefinition)) AddProblems(culprits, &step.problems);
    }
    for (ClassStep& step : plan_.classes) {
      const ClassDef& def = file_.classes[step.index];
      if (def.base()) {
        if (otherKinds) continue;
        // Every base class was met by a run that did not stop.
        if (!stopped_ || !step.optionalFailure.empty() ||
            (step.action != Action::kSkipBase && step.action != Action::kNotReached)) {
          continue;
        }
        for (const char* attr : def.lists[kOptionalAttrs]) {
          AddProblems(CulpritsOfOptional(context_, def.name, attr), &step.problems);
        }
        continue;
      }
      if (step.action != Action::kNever && step.action != Action::kNotReached) continue;
      const std::vector<NdsCulprit> culprits = CulpritsOfClass(context_, def);
      // One of that name in the tree: the restore skips it.
      if (!Answered(culprits, kDuplicateDefinition)) AddProblems(culprits, &step.problems);
    }
  }

  void FindTreeOnly() {
    // Each of the tree's definitions that a definition of the file finds.
    std::unordered_set<const AttrDef*> attrNamed;
    for (const std::optional<std::string>& key : attrKeys_) attrNamed.insert(Find(treeAttrs_, key));
    std::unordered_set<const ClassDef*> classNamed;
    for (const std::optional<std::string>& key : classKeys_) {
      classNamed.insert(Find(treeClasses_, key));
    }
    for (const AttrDef& def : tree_.schema.attrs) {
      if (!attrNamed.contains(&def)) plan_.treeOnly.push_back({.isClass = false, .name = def.name});
    }
    for (const ClassDef& def : tree_.schema.classes) {
      if (!classNamed.contains(&def)) plan_.treeOnly.push_back({.isClass = true, .name = def.name});
    }
    plan_.loadFaults = tree_.loadFaults;
    plan_.layout = CompareLayout(file_.served, tree_.schema.served);
  }

  const Schema& file_;
  const TreeView& tree_;
  const StageRecord& stages_;
  const NameRules& rules_;
  const PlanOptions& options_;
  const NdsContext context_;

  // The keys of the file's definitions, in file order.
  const std::vector<std::optional<std::string>> attrKeys_, classKeys_;
  std::unordered_set<std::string> fileExtendedAttrs_;
  // The tree as it was read, by key.
  const std::unordered_map<std::string, const AttrDef*> treeAttrs_;
  const std::unordered_map<std::string, const ClassDef*> treeClasses_;
  // The tree after the stages, where it was read again.
  Schema after_;
  std::unordered_map<std::string, const AttrDef*> afterAttrs_;
  std::unordered_map<std::string, const ClassDef*> afterClasses_;

  // The keys of the mandatory and optional attributes that the tree's class
  // inherits from its super classes, up the chain, each super class as the
  // tree holds it after the stages (else as it was read).
  std::unordered_set<std::string> Inherited(const ClassDef& cls) const {
    std::unordered_set<std::string> keys;
    std::unordered_set<const ClassDef*> seen = {&cls};
    std::vector<const ClassDef*> todo = {&cls};
    while (!todo.empty()) {
      const ClassDef* below = todo.back();
      todo.pop_back();
      for (const char* super : below->lists[kSuperClasses]) {
        const std::optional<std::string> key = rules_.TreeKey(super);
        const ClassDef* up = Find(afterClasses_, key);
        if (up == nullptr) up = Find(treeClasses_, key);
        if (up == nullptr || !seen.insert(up).second) continue;
        for (const std::size_t list : {kMandatoryAttrs, kOptionalAttrs}) {
          const std::unordered_set<std::string> names = Keys(rules_, up->lists[list]);
          keys.insert(names.begin(), names.end());
        }
        todo.push_back(up);
      }
    }
    return keys;
  }
  Plan plan_;
  bool stopped_ = false;
  std::vector<ClassStep*> deferred_;  // in file order
};

}  // namespace

bool Plan::failed() const {
  // With exact the question is whether both hold the same: the rights are a
  // note, and fail only a restore that would change something.
  if (rightsMissing && !exact) return true;
  if (rightsMissing) {
    const Counts counts = Count();
    if (counts.create + counts.add > 0) return true;
  }
  if (!stopLines.empty()) return true;
  for (const AttrStep& step : attrs) {
    if (step.action == Action::kFail) return true;
  }
  for (const ClassStep& step : classes) {
    if (step.action == Action::kFail || !step.optionalFailure.empty()) return true;
    for (const OptionalAddition& addition : step.additions) {
      if (addition.action == Action::kFail) return true;
    }
  }
  return false;
}

bool AnyRealDifference(const std::vector<Difference>& differences) {
  return std::any_of(differences.begin(), differences.end(),
                     [](const Difference& d) { return d.rewrite.empty(); });
}

Plan::Counts Plan::Count() const {
  Counts counts;
  const auto tally = [&](Action action, bool differs, bool problem) {
    counts.create += action == Action::kCreate;
    counts.skip += action == Action::kSkipBase || action == Action::kSkipExisting;
    counts.never += action == Action::kNever;
    counts.differ += differs;
    counts.problems += problem;
  };
  for (const AttrStep& step : attrs) {
    tally(step.action, AnyRealDifference(step.differences) || step.treeLacksBase || step.treeLacks,
          !step.problems.empty());
  }
  for (const ClassStep& step : classes) {
    tally(step.action, AnyRealDifference(step.differences) || step.treeLacksBase || step.treeLacks,
          !step.problems.empty());
    for (const OptionalAddition& addition : step.additions) {
      counts.add += addition.action == Action::kCreate;
    }
  }
  counts.differ += treeOnly.size();
  return counts;
}

int Plan::ExitStatus() const {
  const Counts counts = Count();
  if (failed() || counts.never > 0 || counts.differ > 0 || counts.problems > 0 ||
      !loadFaults.empty() || !layout.empty()) {
    return 2;
  }
  return counts.create + counts.add > 0 ? 1 : 0;
}

bool MakePlan(const Schema& file, const TreeView& tree, const NameRules& rules,
              const PlanOptions& options, const StageRecord& stages, NdsContext context, Plan* plan,
              std::string* error) {
  return Planner(file, tree, rules, options, stages, context).Run(plan, error);
}

}  // namespace schdiff
