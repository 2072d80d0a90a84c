// Schema changes: every check a directory makes comes first; only then is the
// change written to the directory (whole or not at all) and, after that, to
// the schema in memory, so a refused or failed change leaves both as they were.
// A process that keeps its changes in memory runs the same path: its
// directory makes every check and writes nothing.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/buffer.h"
#include "client/call.h"
#include "client/checks.h"
#include "client/codepage.h"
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

// Replaces each name of list by the tree's own spelling; absent when one is missing.
NdsStatus Resolve(const nds::Schema& schema, bool classes, NdsStatus absent,
                  std::vector<std::string>* list) {
  for (std::string& name : *list) {
    const std::optional<std::size_t> at = classes ? schema.FindClass(name) : schema.FindAttr(name);
    if (!at) return absent;
    name = classes ? schema.classes()[*at].name : schema.attrs()[*at].name;
  }
  return kNdsOk;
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
  nds::AttrDef def;
  if (status == kNdsOk) status = nds::NameIn(name, &def.name);
  if (status != kNdsOk) return status;
  if (nds::HasControlCharacter(def.name)) return kBadName;
  if (session.schema.FindAttr(def.name)) return kDuplicateDefinition;
  if (info->syntax > kNdsMaxSyntax) return kUnknownSyntax;
  if (info->asn1Length > kNdsMaxIdLength) return kBadIdentifier;
  def.flags = info->flags;
  def.syntax = info->syntax;
  def.lower = info->lower;
  def.upper = info->upper;
  def.asn1 = nds::IdentifierBytes(info->asn1Length, info->asn1Bytes);
  if (!nds::FitsOneResult(def)) return kDefinitionTooLarge;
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
  if (nds::HasControlCharacter(def.name)) return kBadName;
  if (session.schema.FindClass(def.name)) return kDuplicateDefinition;
  if (info->asn1Length > kNdsMaxIdLength) return kBadIdentifier;
  if ((status = ReadGroups(request, &def)) != kNdsOk) return status;
  for (std::size_t list = 0; list < nds::kItemListCount && status == kNdsOk; ++list) {
    const bool classes = list == nds::kSuperClasses || list == nds::kContainmentClasses;
    status = Resolve(session.schema, classes, classes ? kMissingClass : kMissingAttribute,
                     &def.items[list]);
  }
  if (status != kNdsOk) return status;
  def.flags = info->flags;
  def.asn1 = nds::IdentifierBytes(info->asn1Length, info->asn1Bytes);
  const nds::SchemaClass made = nds::SchemaClass::From(def);
  if (!nds::FitsOneResult(made) || !nds::FitsArchiveLines(made, session.codePage.get())) {
    return kDefinitionTooLarge;
  }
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

NdsStatus NdsCheckReplicas(NdsContext context) {
  return nds::Settled([&] { return CheckReplicas(context); });
}

NdsStatus NdsWaitForReplicas(NdsContext context) {
  return nds::Settled([&] { return WaitForReplicas(context); });
}

NdsStatus NdsKeepChangesInMemory() { return nds::KeepChangesInMemory(); }

NdsStatus NdsBeginDryRun() { return nds::BeginDryRun(); }

NdsStatus NdsEndDryRun() { return nds::EndDryRun(); }
