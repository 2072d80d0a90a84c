// The plan follows schrest step by step: the attribute stage, the first class
// pass, the later passes over the deferred classes, the optional attributes of
// base classes in reverse file order. Each step asks a copy of the tree's
// schema what the directory would answer, and the copy grows as the tree would.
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

// The tree's schema by the tree's name keys. As the restore would see it while
// it runs, it grows: definitions are the tree's or the file's own (held by
// pointer), and a class the restore makes or changes is held here. The maps
// hold views of keys that outlive the copy: its own for the tree's
// definitions, the planner's for the file's.
class TreeCopy {
 public:
  TreeCopy(const Schema& tree, const NameRules& rules)
      : attrKeys_(KeysOf(rules, tree.attrs)), classKeys_(KeysOf(rules, tree.classes)) {
    attrs_.reserve(tree.attrs.size());
    for (std::size_t i = 0; i < tree.attrs.size(); ++i) {
      if (attrKeys_[i]) attrs_.emplace(*attrKeys_[i], &tree.attrs[i]);
    }
    classes_.reserve(tree.classes.size());
    for (std::size_t i = 0; i < tree.classes.size(); ++i) {
      if (classKeys_[i]) classes_.emplace(*classKeys_[i], &tree.classes[i]);
    }
  }
  TreeCopy(const TreeCopy&) = delete;
  TreeCopy& operator=(const TreeCopy&) = delete;

  // An empty copy over base: what it lacks, base answers.
  explicit TreeCopy(const TreeCopy* base) : base_(base) {}

  const AttrDef* Attr(std::string_view key) const {
    const auto found = attrs_.find(key);
    if (found != attrs_.end()) return found->second;
    return base_ != nullptr ? base_->Attr(key) : nullptr;
  }
  const ClassDef* Class(std::string_view key) const {
    const auto found = classes_.find(key);
    if (found != classes_.end()) return found->second;
    return base_ != nullptr ? base_->Class(key) : nullptr;
  }
  // The class to change, held here from now on; null when there is none.
  ClassDef* ChangeClass(std::string_view key) {
    const ClassDef* now = Class(key);
    if (now == nullptr) return nullptr;
    if (!held_.contains(now)) {
      ClassDef* copy = &kept_.emplace_back(*now);
      held_.insert(copy);
      classes_[key] = copy;
      now = copy;
    }
    return const_cast<ClassDef*>(now);  // one of kept_
  }
  void AddAttr(std::string_view key, const AttrDef* def) { attrs_[key] = def; }
  void AddClass(std::string_view key, ClassDef def) {
    ClassDef* held = &kept_.emplace_back(std::move(def));
    held_.insert(held);
    classes_[key] = held;
  }

 private:
  std::vector<std::optional<std::string>> attrKeys_, classKeys_;  // empty for an overlay
  std::unordered_map<std::string_view, const AttrDef*> attrs_;
  std::unordered_map<std::string_view, const ClassDef*> classes_;
  const TreeCopy* base_ = nullptr;
  std::deque<ClassDef> kept_;                 // made or changed by the restore
  std::unordered_set<const ClassDef*> held_;  // those of kept_
};

// Why a name cannot pass into the tree, or empty when it can.
// With call, the client's failure of that call follows, as a restore would print it.
std::string NameFault(const NameRules& rules, std::string_view name, const char* call = nullptr) {
  const std::optional<std::string> utf8 = rules.ToUtf8(name);
  std::string why;
  NdsStatus status = 0;
  if (!utf8) {
    why = Quoted(name) + " holds a character that the tree's code page cannot hold";
    status = kNotInCodePage;
  } else if (NameRules::CountChars(*utf8) > kNdsMaxNameLength) {
    why = Quoted(name) + " is longer than the tree's " + std::to_string(kNdsMaxNameLength) +
          " characters";
    status = kNameTooLong;
  }
  if (!why.empty() && call != nullptr) why += " (" + CallFailureLine(call, status) + ")";
  return why;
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
std::vector<Difference> CompareClasses(const NameRules& rules, const ClassDef& file,
                                       const ClassDef& tree, bool compareBaseOptional) {
  std::vector<Difference> out;
  CompareNumber("flags", file.flags, tree.flags, &out);
  if (file.id != tree.id) out.push_back({"identifier", Hex(file.id), Hex(tree.id)});
  for (std::size_t list = 0; list < kItemListCount; ++list) {
    if (SameInOrder(rules, file.lists[list], tree.lists[list])) continue;
    const std::unordered_set<std::string> fileKeys = Keys(rules, file.lists[list]);
    const std::unordered_set<std::string> treeKeys = Keys(rules, tree.lists[list]);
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

class Planner {
 public:
  Planner(const Schema& file, const TreeView& tree, const NameRules& rules,
          const PlanOptions& options, const StageRecord& stages)
      : file_(file),
        tree_(tree),
        stages_(stages),
        rules_(rules),
        options_(options),
        original_(tree.schema, rules),
        copy_(&original_),
        attrKeys_(KeysOf(rules, file.attrs)),
        classKeys_(KeysOf(rules, file.classes)) {
    treeAttrs_.reserve(file.attrs.size());
    for (std::size_t i = 0; i < file.attrs.size(); ++i) {
      treeAttrs_.push_back(attrKeys_[i] ? original_.Attr(*attrKeys_[i]) : nullptr);
      if (attrKeys_[i] && !file.attrs[i].base()) fileExtendedAttrs_.insert(*attrKeys_[i]);
    }
    treeClasses_.reserve(file.classes.size());
    for (const std::optional<std::string>& key : classKeys_) {
      treeClasses_.push_back(key ? original_.Class(*key) : nullptr);
    }
  }

  Plan Run() {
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
    Compare();
    FindProblems();
    if (options_.exact) FindTreeOnly();
    return std::move(plan_);
  }

 private:
  // ---- what the stages did, step by step, with the copy of the tree grown
  // as they grew the tree, so that each step is explained against the tree
  // as the stage saw it
  void Replay(const StageEvent& event) {
    switch (event.kind) {
      case StageEvent::Kind::kAttr:
        return ReplayAttr(plan_.attrs.at(event.line), event);
      case StageEvent::Kind::kClass:
        return ReplayClass(plan_.classes.at(event.line), event);
      case StageEvent::Kind::kOptional:
        return ReplayOptional(plan_.classes.at(event.line), event);
      case StageEvent::Kind::kBaseClassUnread: {
        ClassStep& step = plan_.classes.at(event.line);
        step.optionalFailure = Explain(event, std::string_view(file_.classes[step.index].name));
        return;
      }
    }
  }

  void ReplayAttr(AttrStep& step, const StageEvent& event) {
    const AttrDef& def = file_.attrs[step.index];
    switch (event.outcome) {
      case Outcome::kSkippedBase:
        step.action = Action::kSkipBase;
        break;
      case Outcome::kSkippedExisting:
        step.action = Action::kSkipExisting;
        break;
      case Outcome::kRestored:
        step.action = Action::kCreate;
        if (attrKeys_[step.index]) copy_.AddAttr(*attrKeys_[step.index], &def);
        break;
      case Outcome::kDeferred:
      case Outcome::kFailed:
        Fail(step, Explain(event, def));
        break;
    }
  }

  void ReplayClass(ClassStep& step, const StageEvent& event) {
    const ClassDef& def = file_.classes[step.index];
    const std::optional<std::string>& key = classKeys_[step.index];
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
        if (key) copy_.AddClass(*key, AsTreeHoldsIt(def));
        break;
      case Outcome::kDeferred:
        if (event.pass == 1) {
          step.action = Action::kNever;  // until a later pass makes it
          step.waitedFor = MissingPrerequisites(def);
          deferred_.push_back(&step);
        }
        break;
      case Outcome::kFailed:
        step.pass = event.pass;
        Fail(step, Explain(event, def, key));
        break;
    }
  }

  void ReplayOptional(ClassStep& step, const StageEvent& event) {
    OptionalAddition addition;
    addition.attr = event.attr;
    if (event.outcome == Outcome::kRestored) {
      addition.action = Action::kCreate;
      const std::optional<std::string>& key = classKeys_[step.index];
      if (ClassDef* target = key ? copy_.ChangeClass(*key) : nullptr) {
        target->lists[kOptionalAttrs].Add(TreeSpelling(event.attr, false));
      }
    } else {
      addition.action = Action::kFail;
      addition.failure = Explain(event, std::string_view(event.attr));
      if (StatusOf(event) == kAlreadyOptional) addition.failure = AlreadyListed(step, event);
      stopped_ = true;
    }
    step.additions.push_back(std::move(addition));
  }

  // ---- why a step failed: the culprit in the tree as the stage saw it, the
  // directory's own reasons, then the call and its status
  std::string Explain(const StageEvent& event, const AttrDef& def) const {
    std::string why = NameCulprit({def.name});
    if (why.empty() && StatusOf(event) == kUnknownSyntax) {
      why = "syntax " + std::to_string(def.syntax) + " is not one the tree knows (0 to " +
            std::to_string(kNdsMaxSyntax) + ")";
    }
    return Described(event, why);
  }

  std::string Explain(const StageEvent& event, const ClassDef& def,
                      const std::optional<std::string>& key) const {
    const NdsStatus status = StatusOf(event);
    std::vector<std::string_view> names = {def.name};
    for (const auto& list : def.lists) names.insert(names.end(), list.begin(), list.end());
    std::string why = NameCulprit(names);
    if (why.empty() && status == kMissingClass) why = MissingCulprit(def, true);
    if (why.empty() && status == kMissingAttribute) why = MissingCulprit(def, false);
    if (why.empty() && status == kDuplicateDefinition && key && copy_.Class(*key) != nullptr) {
      why = "a class of that name was made earlier in the restore";
    }
    if (why.empty() && (status == kBufferFull || status == kDefinitionTooLarge)) {
      why = "the definition does not fit in one request to the directory";
    }
    return Described(event, why);
  }

  // A step on a base class: the class's name, or the optional attribute's.
  std::string Explain(const StageEvent& event, std::string_view name) const {
    const NdsStatus status = StatusOf(event);
    std::string why = NameCulprit({name});
    if (why.empty() && status == kNoSuchClass) why = "the tree has no class " + Quoted(name);
    if (why.empty() && status == kMissingAttribute) {
      why = "attribute " + Quoted(name) + " is defined in neither the file nor the tree";
    }
    if (why.empty() && status == kAlreadyOptional) why = "the class lists it already";
    return Described(event, why);
  }

  // The class's list grows as the stage adds to it: the name it holds now.
  std::string AlreadyListed(const ClassStep& step, const StageEvent& event) const {
    const std::optional<std::string>& key = classKeys_[step.index];
    const ClassDef* now = key ? copy_.Class(*key) : nullptr;
    const std::optional<std::string> attr = Key(event.attr);
    if (now != nullptr && attr) {
      for (std::string_view name : now->lists[kOptionalAttrs]) {
        if (Key(name) == attr)
          return Described(event, "the class lists it already as " + Quoted(name));
      }
    }
    return Described(event, "the class lists it already");
  }

  static NdsStatus StatusOf(const StageEvent& event) {
    return event.failure ? event.failure->status : 0;
  }

  // The first name the tree cannot take, and why.
  std::string NameCulprit(const std::vector<std::string_view>& names) const {
    for (std::string_view name : names) {
      if (std::string fault = NameFault(rules_, name); !fault.empty()) return fault;
    }
    return {};
  }

  // The first prerequisite class (classes) or listed attribute the tree lacks now.
  std::string MissingCulprit(const ClassDef& def, bool classes) const {
    const std::vector<std::size_t> lists =
        classes ? std::vector<std::size_t>{kSuperClasses, kContainmentClasses}
                : std::vector<std::size_t>{kNamingAttrs, kMandatoryAttrs, kOptionalAttrs};
    for (std::size_t list : lists) {
      for (std::string_view name : def.lists[list]) {
        const std::optional<std::string> key = Key(name);
        if (classes && (!key || copy_.Class(*key) == nullptr)) {
          return "class " + Quoted(name) + " is not in the tree";
        }
        if (!classes && (!key || copy_.Attr(*key) == nullptr)) {
          return "attribute " + Quoted(name) + " is defined in neither the file nor the tree";
        }
      }
    }
    return {};
  }

  // why, the directory's reasons, then "(CALL() = <status>)".
  static std::string Described(const StageEvent& event, std::string why) {
    if (!event.failure) return why.empty() ? std::string("the restore stops here") : why;
    for (const std::string& reason : event.failure->reasons) {
      why += (why.empty() ? "" : "; ") + reason;
    }
    if (why.empty()) why = "the directory refuses it";
    return why + " (" + CallFailureLine(event.failure->call, event.failure->status) + ")";
  }

  // The tree keeps each name of a new class's lists as it spells the named
  // definition, not as the request spelled it.
  ClassDef AsTreeHoldsIt(const ClassDef& def) const {
    ClassDef held;
    held.name = def.name;
    held.flags = def.flags;
    held.id = def.id;
    for (std::size_t list = 0; list < kItemListCount; ++list) {
      const bool classes = list == kSuperClasses || list == kContainmentClasses;
      for (std::string_view name : def.lists[list])
        held.lists[list].Add(TreeSpelling(name, classes));
    }
    return held;
  }

  // The tree's spelling of a name, or the name itself when the tree lacks it.
  std::string_view TreeSpelling(std::string_view name, bool isClass) const {
    const std::optional<std::string> key = Key(name);
    if (!key) return name;
    if (isClass) {
      const ClassDef* there = copy_.Class(*key);
      return there != nullptr ? there->name : name;
    }
    const AttrDef* there = copy_.Attr(*key);
    return there != nullptr ? there->name : name;
  }

  // The prerequisites of a class that the tree lacks now.
  std::vector<std::string> MissingPrerequisites(const ClassDef& def) {
    std::vector<std::string> missing;
    for (std::size_t list : {kSuperClasses, kContainmentClasses}) {
      for (std::string_view name : def.lists[list]) {
        const std::optional<std::string> key = Key(name);
        if ((!key || copy_.Class(*key) == nullptr) &&
            std::find(missing.begin(), missing.end(), name) == missing.end()) {
          missing.emplace_back(name);
        }
      }
    }
    return missing;
  }

  // Why each class left deferred is never made: a prerequisite that neither
  // the file nor the tree holds, a cycle of classes waiting on each other, or
  // a wait on such a class.
  void ExplainNever() {
    std::unordered_map<std::string, std::vector<ClassStep*>> never;
    for (ClassStep* step : deferred_) {
      if (step->action == Action::kNever) never[*classKeys_[step->index]].push_back(step);
    }
    if (never.empty()) return;
    const auto waitsOn = [&](ClassStep* step) {
      std::vector<ClassStep*> out;
      for (const std::string& name : MissingPrerequisites(file_.classes[step->index])) {
        const std::optional<std::string> key = rules_.TreeKey(name);  // name is a copy
        if (!key) continue;
        const auto found = never.find(*key);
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
      const ClassDef& def = file_.classes[step->index];
      std::vector<std::string> reasons;
      for (std::size_t list : {kSuperClasses, kContainmentClasses}) {
        for (std::string_view name : def.lists[list]) {
          const std::optional<std::string> key = Key(name);
          if (key && (copy_.Class(*key) != nullptr || never.contains(*key))) continue;
          const std::string what = list == kSuperClasses ? "super class " : "containment class ";
          const std::string reason = what + Quoted(name) + " is in neither the file nor the tree";
          if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
            reasons.push_back(reason);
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
      if (copy_.Class(*classKeys_[step->index]) != nullptr) {
        reasons.push_back("another line of the file makes a class of this name");
      }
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

  // The names of wanted that present lacks, matched as the tree matches names.
  std::vector<std::string_view> MissingOptional(const NameList& wanted,
                                                const NameList& present) const {
    std::vector<std::string_view> missing;
    if (SameInOrder(rules_, wanted, present)) return missing;  // the usual case
    const std::unordered_set<std::string> keys = Keys(rules_, present);
    for (std::string_view name : wanted) {
      if (!keys.contains(Key(name).value_or(std::string(name)))) missing.push_back(name);
    }
    return missing;
  }

  template <typename Step>
  void Fail(Step& step, const std::string& why) {
    step.action = Action::kFail;
    step.failure = why;
    stopped_ = true;
  }

  // ---- what differs: base definitions against the tree as it was read,
  // extensions that the restore skips against what the tree then holds under
  // that name (the tree's own, or one made earlier in the same restore)
  void Compare() {
    for (AttrStep& step : plan_.attrs) {
      const AttrDef& def = file_.attrs[step.index];
      const std::optional<std::string>& key = attrKeys_[step.index];
      if (!key) continue;
      const AttrDef* there = nullptr;
      if (def.base() || step.action == Action::kNotReached) {
        there = treeAttrs_[step.index];
      } else if (step.action == Action::kSkipExisting) {
        there = copy_.Attr(*key);
      }
      if (there != nullptr) {
        step.differences = CompareAttrs(def, *there);
        CompareServedTexts(file_.served.attrs, def, tree_.schema.served.attrs,
                           treeAttrs_[step.index], false, MayRule::kSet, &step.differences);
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
      const ClassDef* there = nullptr;
      if (def.base() || step.action == Action::kNotReached) {
        there = treeClasses_[step.index];
      } else if (step.action == Action::kSkipExisting || step.action == Action::kNever) {
        there = copy_.Class(*key);  // for a class never made: another line's, made under its name
      }
      if (there != nullptr) {
        step.differences = CompareClasses(rules_, def, *there, options_.exact);
        // A base class's optional attributes count as its list of them does above.
        const MayRule may = !def.base()      ? MayRule::kSet
                            : options_.exact ? MayRule::kTreeExtras
                                             : MayRule::kIgnored;
        CompareServedTexts(file_.served.classes, def, tree_.schema.served.classes,
                           treeClasses_[step.index], true, may, &step.differences);
      } else {
        step.treeLacksBase = def.base();
        // With exact, a step the restore does not reach still answers "is it in the tree?".
        step.treeLacks = options_.exact && !def.base() && step.action == Action::kNotReached;
      }
    }
  }

  // ---- problems of definitions that the restore would try to make, each
  // judged against everything the file and the tree define, so that every
  // culprit shows, not only the first
  bool Defined(std::string_view attr) const {
    const std::optional<std::string> key = rules_.TreeKey(attr);
    return key && (fileExtendedAttrs_.contains(*key) || (original_.Attr(*key) != nullptr));
  }

  void FindProblems() {
    for (AttrStep& step : plan_.attrs) {
      const AttrDef& def = file_.attrs[step.index];
      if (def.base() || step.action == Action::kFail || step.action == Action::kSkipExisting)
        continue;
      if (treeAttrs_[step.index] != nullptr) continue;
      if (std::string fault = NameFault(rules_, def.name, "NWDSPutAttrName"); !fault.empty()) {
        step.problems.push_back(fault);
      } else if (def.syntax > kNdsMaxSyntax) {
        step.problems.push_back("syntax " + std::to_string(def.syntax) +
                                " is not one the tree knows (0 to " +
                                std::to_string(kNdsMaxSyntax) + ")");
      }
    }
    for (ClassStep& step : plan_.classes) {
      const ClassDef& def = file_.classes[step.index];
      if (step.action == Action::kFail || step.action == Action::kSkipExisting ||
          !step.optionalFailure.empty()) {
        continue;
      }
      // Never made, with its name made by another line: as good as skipped.
      const std::optional<std::string>& made = classKeys_[step.index];
      if (step.action == Action::kNever && made && copy_.Class(*made) != nullptr) continue;
      if (std::string fault = NameFault(rules_, def.name, "NWDSPutClassName"); !fault.empty()) {
        step.problems.push_back(fault);
        continue;
      }
      const ClassDef* there = treeClasses_[step.index];
      std::vector<std::string_view> names;
      if (def.base()) {
        if (there == nullptr) {
          if (!def.lists[kOptionalAttrs].empty()) {
            step.problems.push_back(
                "the tree lacks this base class, to which the restore would add "
                "optional attributes");
          }
          continue;
        }
        names = MissingOptional(def.lists[kOptionalAttrs], there->lists[kOptionalAttrs]);
      } else {
        if (there != nullptr) continue;
        for (std::size_t list : {kNamingAttrs, kMandatoryAttrs, kOptionalAttrs}) {
          names.insert(names.end(), def.lists[list].begin(), def.lists[list].end());
        }
      }
      for (std::string_view name : names) {
        if (std::string fault = NameFault(rules_, name, "NWDSPutClassItem"); !fault.empty()) {
          step.problems.push_back(fault);
        } else if (!Defined(name)) {
          step.problems.push_back("attribute " + Quoted(name) +
                                  " is defined in neither the file nor the tree");
        }
      }
    }
  }

  void FindTreeOnly() {
    // Each of the tree's definitions that a definition of the file finds, by
    // its place in the tree's order.
    const std::vector<AttrDef>& attrs = tree_.schema.attrs;
    std::vector<bool> attrNamed(attrs.size());
    for (const AttrDef* there : treeAttrs_) {
      if (there != nullptr) attrNamed[static_cast<std::size_t>(there - attrs.data())] = true;
    }
    const std::vector<ClassDef>& classes = tree_.schema.classes;
    std::vector<bool> classNamed(classes.size());
    for (const ClassDef* there : treeClasses_) {
      if (there != nullptr) classNamed[static_cast<std::size_t>(there - classes.data())] = true;
    }
    for (std::size_t i = 0; i < attrs.size(); ++i) {
      if (!attrNamed[i]) plan_.treeOnly.push_back({.isClass = false, .name = attrs[i].name});
    }
    for (std::size_t i = 0; i < classes.size(); ++i) {
      if (!classNamed[i]) plan_.treeOnly.push_back({.isClass = true, .name = classes[i].name});
    }
    plan_.loadFaults = tree_.loadFaults;
    plan_.layout = CompareLayout(file_.served, tree_.schema.served);
  }

  const Schema& file_;
  const TreeView& tree_;
  const StageRecord& stages_;
  const NameRules& rules_;
  const PlanOptions& options_;
  std::optional<std::string> Key(std::string_view name) const { return rules_.TreeKey(name); }

  const TreeCopy original_;  // the tree as it was read
  TreeCopy copy_;            // the tree as the restore grows it
  // The keys of the file's definitions, in file order; the set below and the
  // definitions the restore adds to copy_ hold views of them.
  const std::vector<std::optional<std::string>> attrKeys_, classKeys_;
  std::unordered_set<std::string_view> fileExtendedAttrs_;
  // The tree's definition as it was read under each of the file's names, in
  // file order; null where the tree has none.
  std::vector<const AttrDef*> treeAttrs_;
  std::vector<const ClassDef*> treeClasses_;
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
    tally(step.action, !step.differences.empty() || step.treeLacksBase || step.treeLacks,
          !step.problems.empty());
  }
  for (const ClassStep& step : classes) {
    tally(step.action, !step.differences.empty() || step.treeLacksBase || step.treeLacks,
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

Plan MakePlan(const Schema& file, const TreeView& tree, const NameRules& rules,
              const PlanOptions& options, const StageRecord& stages) {
  return Planner(file, tree, rules, options, stages).Run();
}

}  // namespace schdiff
