// Schema changes: every check a directory makes comes first; only then is the
// change written to the directory (whole or not at all) and, after that, to
// the schema in memory, so a refused or failed change leaves both as they were.
// A process that keeps its changes in memory runs the same path: its
// directory makes every check and writes nothing. A check-only call runs the
// client's checks and then the directory's check part, and writes nothing.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/buffer.h"
#include "client/call.h"
#include "client/checks.h"
#include "client/codepage.h"
#include "client/findings.h"
#include "client/names.h"
#include "client/session.h"
#include "common/nwclient.h"

namespace {

constexpr std::uint32_t kGroupCount = 5;

// The caller must hold the Write right on [Root]. A dry run plans as if it
// held: the rights check before a restore's first change tells whether it does.
NdsStatus MayChange(nds::Session& session) {
  if (nds::ChangesKeptInMemory()) return kNdsOk;
  if (!session.loginRights.has_value()) {
    std::uint32_t rights = 0;
    const NdsStatus read = session.directory->ReadRootRights(&rights);
    if (read != kNdsOk) return read;
    session.loginRights = rights;
  }
  return (*session.loginRights & kNdsWriteRight) != 0 ? kNdsOk : kNoAccess;
}

// The names of a request buffer, in order; false when it cannot be parsed.
bool ReadNames(nds::ByteReader* reader, std::vector<std::string>* names) {
  std::uint32_t count = 0;
  if (!reader->U32(&count)) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    if (!reader->Name(&name)) return false;
    names->push_back(std::move(name));
  }
  return true;
}

// The request buffer of a change: live and bound to verb.
NdsStatus RequestOf(NdsBuffer* buffer, std::uint32_t verb, const NdsBuffer** live) {
  *live = nds::LiveBuffer(buffer);
  if (*live == nullptr) return kNoBuffer;
  return (*live)->verb == verb ? kNdsOk : kWrongVerb;
}

// A new definition's name from the caller into *utf8; false, with its
// refusal found, when it cannot pass into the tree.
bool NewName(const char* name, std::string* utf8, nds::Findings* found) {
  const NdsStatus status = nds::NameIn(name, utf8);
  if (status == kNdsOk) return true;
  found->Add(status, name != nullptr ? name : "",
             [&] { return nds::NameRefusal(status, name != nullptr ? name : ""); });
  return false;
}

// The checks of a new definition's name that the schema answers: no control
// character, and no definition of that name already (attributes or classes).
void CheckNewName(const nds::Session& session, bool isClass, const std::string& utf8,
                  nds::Findings* found) {
  // Only a refused name is written in the code page again: a change's checks stay cheap.
  if (nds::HasControlCharacter(utf8)) {
    const std::string shown = nds::InCodePage(session.codePage.get(), utf8);
    found->Add(kBadName, shown, [&] { return nds::Quoted(shown) + " holds a control character"; });
    if (found->stopped()) return;
  }
  const std::optional<std::size_t> at =
      isClass ? session.schema.FindClass(utf8) : session.schema.FindAttr(utf8);
  if (!at) return;
  const std::string shown = nds::InCodePage(session.codePage.get(), utf8);
  found->Add(kDuplicateDefinition, shown, [&] {
    const std::string& held =
        isClass ? session.schema.classes()[*at].name : session.schema.attrs()[*at].name;
    return std::string("the tree has ") + (isClass ? "class " : "attribute ") +
           nds::Quoted(nds::InCodePage(session.codePage.get(), held)) + " already";
  });
}

void CheckIdentifier(std::uint32_t length, nds::Findings* found) {
  if (length <= kNdsMaxIdLength) return;
  found->Add(kBadIdentifier, "", [&] {
    return "its identifier of " + std::to_string(length) + " bytes is longer than the tree's " +
           std::to_string(kNdsMaxIdLength);
  });
}

// The client's own checks of NWDSDefineAttr, in the order it makes them;
// *def gets the definition.
void CheckAttr(const nds::Session& session, const char* name, const NdsAttrInfo& info,
               nds::AttrDef* def, nds::Findings* found) {
  if (NewName(name, &def->name, found)) CheckNewName(session, false, def->name, found);
  if (found->stopped()) return;
  if (info.syntax > kNdsMaxSyntax) {
    found->Add(kUnknownSyntax, "", [&] {
      return "syntax " + std::to_string(info.syntax) + " is not one the tree knows (0 to " +
             std::to_string(kNdsMaxSyntax) + ")";
    });
    if (found->stopped()) return;
  }
  CheckIdentifier(info.asn1Length, found);
  if (found->stopped()) return;
  def->flags = info.flags;
  def->syntax = info.syntax;
  def->lower = info.lower;
  def->upper = info.upper;
  def->asn1 = nds::IdentifierBytes(info.asn1Length, info.asn1Bytes);
  if (!nds::FitsOneResult(*def)) {
    found->Add(kDefinitionTooLarge, "", [] {
      return std::string("the definition would not fit one result of a schema read");
    });
  }
}

// Replaces each name of the class's lists by the tree's own spelling; a
// missing one is found (kMissingClass for the classes it names,
// kMissingAttribute for the attributes).
void ResolveLists(const nds::Session& session, nds::ClassDef* def, nds::Findings* found) {
  const nds::Schema& schema = session.schema;
  for (std::size_t list = 0; list < nds::kItemListCount && !found->stopped(); ++list) {
    const bool classes = list == nds::kSuperClasses || list == nds::kContainmentClasses;
    for (std::string& name : def->items[list]) {
      const std::optional<std::size_t> at =
          classes ? schema.FindClass(name) : schema.FindAttr(name);
      if (at) {
        name = classes ? schema.classes()[*at].name : schema.attrs()[*at].name;
        continue;
      }
      const std::string shown = nds::InCodePage(session.codePage.get(), name);
      const char* what = list == nds::kSuperClasses         ? "super class "
                         : list == nds::kContainmentClasses ? "containment class "
                                                            : "attribute ";
      found->Add(classes ? kMissingClass : kMissingAttribute, shown,
                 [&] { return what + nds::Quoted(shown) + " is not in the tree"; });
      if (found->stopped()) return;
    }
  }
}

// The checks of NWDSDefineClass that come before its lists are read: its
// name against the schema (when it could pass into the tree), its identifier.
void CheckClassHead(const nds::Session& session, const std::string* utf8, const NdsClassInfo& info,
                    nds::Findings* found) {
  if (utf8 != nullptr) CheckNewName(session, true, *utf8, found);
  if (!found->stopped()) CheckIdentifier(info.asn1Length, found);
}

// The checks of NWDSDefineClass after: its lists' names in the tree, its
// size; *def gets the definition with the tree's spelling of each name.
void CheckClassLists(const nds::Session& session, const NdsClassInfo& info, nds::ClassDef* def,
                     nds::Findings* found) {
  ResolveLists(session, def, found);
  if (found->stopped()) return;
  def->flags = info.flags;
  def->asn1 = nds::IdentifierBytes(info.asn1Length, info.asn1Bytes);
  const nds::SchemaClass made = nds::SchemaClass::From(*def);
  if (!nds::FitsOneResult(made) || !nds::FitsArchiveLines(made, session.codePage.get())) {
    found->Add(kDefinitionTooLarge, "", [] {
      return std::string(
          "the class would not fit one result of a schema read or one line of an archive");
    });
  }
}

// The directory's own refusals of a change that passes the client's checks,
// each as the change would fail with it.
void AddDirectoryRefusals(const std::vector<NdsCulprit>& refusals, nds::Findings* found) {
  for (const NdsCulprit& refusal : refusals) {
    found->Add(refusal.status, refusal.name, [&] { return refusal.reason; });
  }
}

NdsStatus ReadGroups(const NdsBuffer* items, nds::ClassDef* def) {
  nds::ByteReader reader(items->bytes, 0);
  std::uint32_t groups = 0;
  if (!reader.U32(&groups) || groups != kGroupCount) return kBadItemGroups;
  for (auto& list : def->items) {
    if (!ReadNames(&reader, &list)) return kBadItemGroups;
  }
  return kNdsOk;
}

NdsStatus DefineAttr(NdsContext context, const char* name, const NdsAttrInfo* info) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (info == nullptr) return kBadArgument;
  NdsStatus status = MayChange(session);
  if (status != kNdsOk) return status;
  nds::AttrDef def;
  nds::Findings found;
  CheckAttr(session, name, *info, &def, &found);
  if (found.first() != kNdsOk) return found.first();
  if ((status = session.directory->DefineAttr(def)) != kNdsOk) return status;
  session.changed = true;
  session.schema.AppendAttr(std::move(def));
  return kNdsOk;
}

NdsStatus DefineClass(NdsContext context, const char* name, const NdsClassInfo* info,
                      NdsBuffer* items) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (info == nullptr) return kBadArgument;
  NdsStatus status = MayChange(session);
  nds::ClassDef def;
  if (status == kNdsOk) status = nds::NameIn(name, &def.name);
  const NdsBuffer* request = nullptr;
  if (status == kNdsOk) status = RequestOf(items, kVerbDefineClass, &request);
  if (status != kNdsOk) return status;
  // The name's refusals that the schema answers come before the lists are read.
  nds::Findings found;
  CheckClassHead(session, &def.name, *info, &found);
  if (found.first() != kNdsOk) return found.first();
  if ((status = ReadGroups(request, &def)) != kNdsOk) return status;
  CheckClassLists(session, *info, &def, &found);
  if (found.first() != kNdsOk) return found.first();
  if ((status = session.directory->DefineClass(def)) != kNdsOk) return status;
  session.changed = true;
  session.schema.AppendClass(def);
  return kNdsOk;
}

NdsStatus ModifyClass(NdsContext context, const char* className, NdsBuffer* attrs) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  NdsStatus status = MayChange(session);
  std::string utf8;
  if (status == kNdsOk) status = nds::NameIn(className, &utf8);
  const NdsBuffer* request = nullptr;
  if (status == kNdsOk) status = RequestOf(attrs, kVerbModifyClassDef, &request);
  if (status != kNdsOk) return status;
  const std::optional<std::size_t> at = session.schema.FindClass(utf8);
  if (!at) return kNoSuchClass;
  const std::size_t position = *at;

  std::vector<std::string> added;
  nds::ByteReader reader(request->bytes, 0);
  if (!ReadNames(&reader, &added)) return kBadArgument;
  if ((status = nds::CheckOptionals(session.schema, position, session.codePage.get(), &added)) !=
      kNdsOk)
    return status;
  // Each name is its own committed change, made in order; the programs add one per request.
  const std::string targetName = session.schema.classes()[position].name;
  for (const std::string& name : added) {
    status = session.directory->AddOptional(targetName, name);
    if (status != kNdsOk) return status;
    session.changed = true;
    session.schema.AppendOptional(position, name);
  }
  return kNdsOk;
}

NdsStatus CheckDefineAttr(NdsContext context, const char* name, const NdsAttrInfo* info,
                          std::vector<NdsCulprit>* culprits) {
  const nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (info == nullptr || culprits == nullptr) return kBadArgument;
  std::vector<NdsCulprit> every;
  nds::Findings found(&every);
  nds::AttrDef def;
  CheckAttr(session, name, *info, &def, &found);
  if (found.first() == kNdsOk) {
    std::vector<NdsCulprit> refusals;
    session.directory->CheckDefineAttr(def, &refusals);
    AddDirectoryRefusals(refusals, &found);
  }
  *culprits = std::move(every);
  return found.first();
}

NdsStatus CheckDefineClass(NdsContext context, const char* name, const NdsClassInfo* info,
                           const std::vector<std::vector<std::string>>& items,
                           std::vector<NdsCulprit>* culprits) {
  const nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (info == nullptr || culprits == nullptr) return kBadArgument;
  if (items.size() != kGroupCount) return kBadItemGroups;
  std::vector<NdsCulprit> every;
  nds::Findings found(&every);
  nds::ClassDef def;
  const bool named = NewName(name, &def.name, &found);
  // The items as NWDSPutClassItem takes them into the request.
  for (std::size_t list = 0; list < nds::kItemListCount; ++list) {
    for (const std::string& item : items[list]) {
      std::string utf8;
      if (NewName(item.c_str(), &utf8, &found)) def.items[list].push_back(std::move(utf8));
    }
  }
  CheckClassHead(session, named ? &def.name : nullptr, *info, &found);
  CheckClassLists(session, *info, &def, &found);
  if (found.first() == kNdsOk) {
    std::vector<NdsCulprit> refusals;
    session.directory->CheckDefineClass(def, &refusals);
    AddDirectoryRefusals(refusals, &found);
  }
  *culprits = std::move(every);
  return found.first();
}

NdsStatus CheckModifyClass(NdsContext context, const char* className, const char* attrName,
                           std::vector<NdsCulprit>* culprits) {
  const nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (culprits == nullptr) return kBadArgument;
  std::vector<NdsCulprit> every;
  nds::Findings found(&every);
  std::string classUtf8;
  std::string attrUtf8;
  const bool classNamed = NewName(className, &classUtf8, &found);
  const bool attrNamed = NewName(attrName, &attrUtf8, &found);
  const std::optional<std::size_t> at =
      classNamed ? session.schema.FindClass(classUtf8) : std::nullopt;
  if (classNamed && !at) {
    found.Add(kNoSuchClass, className,
              [&] { return "the tree has no class " + nds::Quoted(className); });
  }
  if (at && attrNamed) {
    std::vector<std::string> names = {attrUtf8};
    nds::CheckOptionals(session.schema, *at, session.codePage.get(), &names, &found);
    if (found.first() == kNdsOk) {
      std::vector<NdsCulprit> refusals;
      session.directory->CheckAddOptional(session.schema.classes()[*at].name, names[0], &refusals);
      AddDirectoryRefusals(refusals, &found);
    }
  }
  *culprits = std::move(every);
  return found.first();
}

NdsStatus CheckOptional(NdsContext context, const char* className, const char* attrName) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  std::string classUtf8;
  std::string attrUtf8;
  NdsStatus status = nds::NameIn(className, &classUtf8);
  if (status == kNdsOk) status = nds::NameIn(attrName, &attrUtf8);
  if (status != kNdsOk) return status;
  const std::optional<std::size_t> at = session.schema.FindClass(classUtf8);
  if (!at) return kNdsOk;  // the restore meets a missing class on its own
  const nds::SchemaClass& target = session.schema.classes()[*at];
  const std::string folded = nds::FoldName(attrUtf8);
  for (std::size_t i = 0; i < target.ItemCount(nds::kOptionalAttrs); ++i) {
    if (nds::FoldName(target.Item(nds::kOptionalAttrs, i)) == folded) return kNdsOk;
  }
  // An attribute the tree lacks yet is asked about by name: the run defines it first.
  const std::optional<std::size_t> attr = session.schema.FindAttr(attrUtf8);
  return session.directory->CheckOptional(target.name,
                                          attr ? session.schema.attrs()[*attr].name : attrUtf8);
}

NdsStatus CheckReplicas(NdsContext context) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  return session.directory->CheckReplicas();
}

NdsStatus WaitForReplicas(NdsContext context) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (nds::ChangesKeptInMemory() || nds::InDryRun()) return kNdsOk;  // nothing was written
  return session.directory->WaitForReplicas();
}

}  // namespace

NdsStatus NWDSDefineAttr(NdsContext context, const char* name, const NdsAttrInfo* info) {
  nds::TraceArgs args;
  args.Num("ctx", context).Name("name", name).Change();
  return nds::Call("NWDSDefineAttr", args, [&] { return DefineAttr(context, name, info); });
}

NdsStatus NWDSDefineClass(NdsContext context, const char* name, const NdsClassInfo* info,
                          NdsBuffer* items) {
  nds::TraceArgs args;
  args.Num("ctx", context).Name("name", name).Buf("buf", items).Change();
  return nds::Call("NWDSDefineClass", args,
                   [&] { return DefineClass(context, name, info, items); });
}

NdsStatus NWDSModifyClassDef(NdsContext context, const char* className, NdsBuffer* attrs) {
  nds::TraceArgs args;
  args.Num("ctx", context).Name("class", className).Buf("buf", attrs).Change();
  return nds::Call("NWDSModifyClassDef", args,
                   [&] { return ModifyClass(context, className, attrs); });
}

NdsStatus NdsCheckOptional(NdsContext context, const char* className, const char* attrName) {
  return nds::Settled([&] { return CheckOptional(context, className, attrName); });
}

NdsStatus NdsCheckDefineAttr(NdsContext context, const char* name, const NdsAttrInfo* info,
                             std::vector<NdsCulprit>* culprits) {
  return nds::Settled([&] { return CheckDefineAttr(context, name, info, culprits); });
}

NdsStatus NdsCheckDefineClass(NdsContext context, const char* name, const NdsClassInfo* info,
                              const std::vector<std::vector<std::string>>& items,
                              std::vector<NdsCulprit>* culprits) {
  return nds::Settled([&] { return CheckDefineClass(context, name, info, items, culprits); });
}

NdsStatus NdsCheckModifyClass(NdsContext context, const char* className, const char* attrName,
                              std::vector<NdsCulprit>* culprits) {
  return nds::Settled([&] { return CheckModifyClass(context, className, attrName, culprits); });
}

NdsStatus NdsCheckReplicas(NdsContext context) {
  return nds::Settled([&] { return CheckReplicas(context); });
}

NdsStatus NdsWaitForReplicas(NdsContext context) {
  return nds::Settled([&] { return WaitForReplicas(context); });
}

NdsStatus NdsKeepChangesInMemory() { return nds::KeepChangesInMemory(); }

NdsStatus NdsBeginDryRun() { return nds::BeginDryRun(); }

NdsStatus NdsEndDryRun() { return nds::EndDryRun(); }
