/*
 * Connects to the directory tree and turns its schema reads into a Schema held in memory. Open
 * must succeed before CheckLoadOrder or Read, since both use the context it makes. Read then runs
 * ReadSchema, where ReadAll fetches result portions and passes them to TakeAttrs or TakeClasses,
 * and after it ReadServed, which matches the tree's texts against the names just read. A failure
 * travels up as a non-zero status or false, with its text in *error, and whatever was appended
 * before it stays in the schema, so the results count only on success.
 */
#include "schdiff/tree_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "schdiff/layout_compare.h"

namespace schdiff {
namespace {

constexpr std::size_t kNameAreaSize = kNdsNameSize;  // 32 characters of any code page

// The failed call, and on lines of their own the client's reasons for it.
std::string CallFailure(std::string_view call, int status) {
  std::string text = std::string(call) + "() = <" + std::to_string(status) + ">";
  // Notices are taken until none is left, each on its own line under the first, as in
  // "NWDSReadAttrDef() = <-661>" followed by the reasons.
  std::string notice;
  while (NdsNextNotice(&notice)) text += "\n" + notice;
  return text;
}

// Why there is no connection: the client's reasons (which tree, and what
// failed: the bind, the tree store), or the call's failure when it gives none.
std::string NoConnection(NdsStatus status) {
  // The break goes before each notice but the first, so "a" and "b" give "a\nb" with no trailing
  // line end.
  std::string reasons;
  std::string notice;
  while (NdsNextNotice(&notice)) reasons += (reasons.empty() ? "" : "\n") + notice;
  return reasons.empty() ? CallFailure("NWGetPreferredDSServer", status) : reasons;
}

// The length is bounded because a name may fill the area with no terminator. The view borrows the
// area, which is a loop local in the callers, so it must be copied before the turn ends.
std::string_view NameIn(const char* area) { return {area, strnlen(area, kNameAreaSize)}; }

// A result buffer held for one read and released on every path.
class ResultBuffer {
 public:
  ~ResultBuffer() {
    // The pointer is still null when Allocate was not called.
    if (buffer_ != nullptr) NWDSReleaseBuf(buffer_);
  }
  // Call it once per object: a second call would overwrite the pointer to the first buffer, which
  // would then never be released.
  NdsStatus Allocate() { return NWDSAllocBuf(kNdsBufferSize, &buffer_); }
  NdsBuffer* get() const { return buffer_; }

 private:
  NdsBuffer* buffer_ = nullptr;
};

NdsStatus TakeAttrs(NdsContext context, NdsBuffer* result, Schema* schema, std::string* error) {
  std::uint32_t count = 0;
  NdsStatus status = NWDSGetAttrCount(context, result, &count);
  if (status != 0) *error = CallFailure("NWDSGetAttrCount", status);
  // A failed count leaves status non-zero, so the loop body does not run and that status is
  // returned.
  for (std::uint32_t i = 0; i < count && status == 0; ++i) {
    // A fresh zeroed area for each definition keeps the tail of a longer earlier name out of this
    // one.
    char area[kNameAreaSize] = {};
    NdsAttrInfo info{};
    status = NWDSGetAttrDef(context, result, area, &info);
    if (status != 0) {
      *error = CallFailure("NWDSGetAttrDef", status);
      break;
    }
    AttrDef def;
    def.name = NameIn(area);
    def.flags = info.flags;
    def.syntax = info.syntax;
    def.lower = info.lower;
    def.upper = info.upper;
    def.id = Identifier(info.asn1Bytes, info.asn1Length);
    schema->attrs.push_back(std::move(def));
  }
  return status;
}

NdsStatus TakeClasses(NdsContext context, NdsBuffer* result, Schema* schema, std::string* error) {
  std::uint32_t count = 0;
  NdsStatus status = NWDSGetClassDefCount(context, result, &count);
  if (status != 0) *error = CallFailure("NWDSGetClassDefCount", status);
  for (std::uint32_t i = 0; i < count && status == 0; ++i) {
    char area[kNameAreaSize] = {};
    NdsClassInfo info{};
    status = NWDSGetClassDef(context, result, area, &info);
    if (status != 0) {
      *error = CallFailure("NWDSGetClassDef", status);
      break;
    }
    ClassDef def;
    def.name = NameIn(area);
    def.flags = info.flags;
    def.id = Identifier(info.asn1Bytes, info.asn1Length);
    // The calls take no list index: the lists come one after another from the result, and position
    // alone tells them apart. Counts of 2, 0 and 1 put two names in lists[0], none in lists[1] and
    // one in lists[2]. An empty list still needs its count call, or the later lists would shift.
    for (std::size_t list = 0; list < kItemListCount && status == 0; ++list) {
      std::uint32_t items = 0;
      status = NWDSGetClassItemCount(context, result, &items);
      if (status != 0) {
        *error = CallFailure("NWDSGetClassItemCount", status);
        break;
      }
      for (std::uint32_t k = 0; k < items && status == 0; ++k) {
        char item[kNameAreaSize] = {};
        status = NWDSGetClassItem(context, result, item);
        if (status != 0) {
          *error = CallFailure("NWDSGetClassItem", status);
          break;
        }
        def.lists[list].Add(NameIn(item));
      }
    }
    // A failed item read ends only the inner loops, so the class is still added with the items
    // read so far; the status then ends the outer loop.
    schema->classes.push_back(std::move(def));
  }
  return status;
}

// Every portion of one kind of definition; a failed read closes its iteration.
template <typename ReadCall, typename Take>
NdsStatus ReadAll(NdsContext context, ReadCall read, std::string_view readName, std::uint32_t verb,
                  Take take, Schema* schema, std::string* error) {
  // One buffer serves all portions, so take must copy what it needs before the next read.
  ResultBuffer result;
  NdsStatus status = result.Allocate();
  if (status != 0) {
    *error = CallFailure("NWDSAllocBuf", status);
    return status;
  }
  // -1 means no iteration is open, both before the first read and after the last portion. With two
  // portions, the first read leaves another value here and the loop goes on; the second sets -1
  // and ends it.
  NdsIteration iteration = -1;
  do {
    status = read(context, kInfoFull, true, nullptr, &iteration, result.get());
    if (status != 0) {
      *error = CallFailure(readName, status);
      // The close's own result is ignored, so the caller gets the status of the read that failed.
      if (iteration != -1) NWDSCloseIteration(context, iteration, verb);
      break;
    }
    status = take(context, result.get(), schema, error);
    // If the last portion fails in take, the iteration is already -1 and there is nothing to
    // close.
    if (status != 0 && iteration != -1) NWDSCloseIteration(context, iteration, verb);
  } while (status == 0 && iteration != -1);
  return status;
}

// The tree's own texts of the definitions its schema reads gave; none for a
// tree store. Texts of anything else the tree serves are left out.
bool ReadServed(NdsContext context, Schema* schema, std::string* error) {
  std::vector<NdsServedText> texts;
  const NdsStatus status = NdsReadServedTexts(context, &texts);
  if (status != 0) {
    *error = CallFailure("NdsReadServedTexts", status);
    return false;
  }
  // The sets hold views into the names in schema->attrs and schema->classes, so those lists must
  // not change while the sets are in use; the loop below writes only to schema->served.
  std::unordered_set<std::string_view> attrs, classes;
  for (const AttrDef& def : schema->attrs) attrs.insert(def.name);
  for (const ClassDef& def : schema->classes) classes.insert(def.name);
  for (NdsServedText& one : texts) {
    // Set before the filters below, so a text that is then dropped still counts.
    if (!one.entry.empty()) schema->served.inSchemaEntries = true;
    // These two kinds have no definitions in the schema to match, so they skip the name check.
    if (one.kind == NdsServedKind::kMacro || one.kind == NdsServedKind::kContentRule) {
      TakeLayoutText(one.kind == NdsServedKind::kMacro, one.name, one.text, &schema->served);
      continue;
    }
    if (one.kind != NdsServedKind::kAttribute && one.kind != NdsServedKind::kClass) continue;
    const bool isClass = one.kind == NdsServedKind::kClass;
    // A name must match a definition of its own kind, byte for byte: a class text is not kept
    // because an attribute has the same name.
    if (!(isClass ? classes : attrs).contains(one.name)) continue;
    (isClass ? schema->served.classes : schema->served.attrs)
        .emplace(std::move(one.name), std::move(one.text));
  }
  return true;
}

}  // namespace

bool ReadSchema(NdsContext context, Schema* schema, std::string* error) {
  // Classes are read only after the attributes succeed, so *error keeps the first failure. Each
  // verb must belong to its read call, as ReadAll closes the iteration with it.
  return ReadAll(context, NWDSReadAttrDef, "NWDSReadAttrDef", kVerbReadAttrDef, TakeAttrs, schema,
                 error) == 0 &&
         ReadAll(context, NWDSReadClassDef, "NWDSReadClassDef", kVerbReadClassDef, TakeClasses,
                 schema, error) == 0;
}

TreeSession::~TreeSession() {
  // The flags let a session that Open left half made release just what it got, in reverse order of
  // making.
  if (contextMade_) NWDSFreeContext(context_);
  if (tables_) NWFreeUnicodeTables();
}

bool TreeSession::Open(std::string* error) {
  // Comes before the connection, so a failure here stops the run before it reaches a tree.
  NdsStatus status = NdsKeepChangesInMemory();
  if (status != 0) {
    *error = CallFailure("NdsKeepChangesInMemory", status);
    return false;
  }
  NdsConnHandle connection = 0;
  status = NWGetPreferredDSServer(&connection);
  if (status != 0) {
    *error = NoConnection(status);
    return false;
  }
  NdsLocaleInfo locale{};
  NWQueryLocale(&locale);
  status = NWInitUnicodeTables(locale.countryId, locale.codePage);
  if (status != 0) {
    *error = CallFailure("NWInitUnicodeTables", status);
    return false;
  }
  tables_ = true;
  codePage_ = locale.codePage;
  const NdsContext context = NWDSCreateContext();
  if (context == kNoContext) {
    *error = CallFailure("NWDSCreateContext", context);
    return false;
  }
  // Stored only after the check, so context_ never holds kNoContext.
  context_ = context;
  contextMade_ = true;
  // A view that takes extensions for base would compare and plan wrong.
  status = NdsCheckWholeSchema(context_);
  // The context and tables stay in place on this failure; the destructor releases them.
  if (status != 0) {
    *error = CallFailure("NdsCheckWholeSchema", status);
    return false;
  }
  return true;
}

bool TreeSession::CheckLoadOrder(TreeView* view, std::string* error) {
  const NdsStatus status = NdsCheckLoadOrder(context_);
  std::vector<std::string> reasons;
  std::string reason;
  while (NdsNextNotice(&reason)) reasons.push_back(reason);
  // A tree that would not load is a finding, not a failed check: true means only that the check
  // was made, and the caller must look at loadFaults.
  if (status == kWouldNotLoad) {
    view->loadFaults = std::move(reasons);
    return true;
  }
  if (status != 0) {
    *error = CallFailure("NdsCheckLoadOrder", status);
    return false;
  }
  return true;
}

bool TreeSession::Read(TreeView* view, std::string* error) {
  view->codePage = codePage_;
  // One byte more than the longest name, for the terminator.
  char identity[kNdsMaxDnLength + 1] = {};
  NdsStatus status = NWDSWhoAmI(context_, identity);
  if (status != 0) {
    *error = CallFailure("NWDSWhoAmI", status);
    return false;
  }
  // The rights are the restore's own first stage to ask (a replica is read
  // like its provider, and that stage says it takes no change).
  view->identity = identity;
  // The order matters: ReadServed keeps only texts whose names ReadSchema has put in the schema.
  // Both add to what is there, so pass a fresh view, or a second Read would list each definition
  // twice.
  return ReadSchema(context_, &view->schema, error) && ReadServed(context_, &view->schema, error);
}

}  // namespace schdiff
