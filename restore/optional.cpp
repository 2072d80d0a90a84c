// The optional-attribute stage: for each base class of the file, the optional
// attributes that the file lists and the tree's definition lacks are added,
// one modification request each.
#include "restore/optional.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/request_buffer.h"
#include "common/status_gate.h"
#include "restore/name_buffer.h"
#include "restore/run.h"

namespace {

// Reads the current item list of the result; names go to *keep when it is not null.
NdsStatus ReadItemGroup(const RunContext& run, NdsBuffer* result, NameList* keep) {
  std::uint32_t count = 0;
  NdsStatus status =
      run.Reported("NWDSGetClassItemCount", NWDSGetClassItemCount(run.context, result, &count));
  for (std::uint32_t i = 0; i < count && status == 0; ++i) {
    char name[kNdsNameSize] = {};
    status = run.Reported("NWDSGetClassItem", NWDSGetClassItem(run.context, result, name));
    if (status == 0 && keep != nullptr) keep->Add(name);
  }
  return status;
}

// Takes the one definition of the result and keeps its optional attributes.
NdsStatus TakeOptionalAttrs(const RunContext& run, NdsBuffer* result, NameList* present) {
  std::uint32_t count = 0;
  NdsStatus status =
      run.Reported("NWDSGetClassDefCount", NWDSGetClassDefCount(run.context, result, &count));
  if (status != 0 || count == 0) return status;
  char name[kNdsNameSize] = {};
  NdsClassInfo info{};
  status = run.Reported("NWDSGetClassDef", NWDSGetClassDef(run.context, result, name, &info));
  if (status != 0) return status;
  // Super classes, containment classes, naming and mandatory attributes are
  // read past; the fifth group holds the optional attributes.
  constexpr int kGroupsBeforeOptional = 4;
  for (int group = 0; group < kGroupsBeforeOptional && status == 0; ++group) {
    status = ReadItemGroup(run, result, nullptr);
  }
  if (status == 0) status = ReadItemGroup(run, result, present);
  return status;
}

// Reads the tree's definition of the class into *present.
NdsStatus ReadPresentAttrs(const RunContext& run, const char* className, NameList* present) {
  BufferHandle names;
  BufferHandle result;
  NdsIteration iteration = -1;
  NdsStatus status =
      RunWhileOk(0, {
                        [&] { return AllocateLogged(run, names); },
                        [&] {
                          return InitBufferWithName(run, kVerbReadClassDef, names.get(),
                                                    NameKind::kClass, className);
                        },
                        [&] { return AllocateLogged(run, result); },
                    });
  if (status == 0) {
    status = run.Reported(
        "NWDSReadClassDef",
        NWDSReadClassDef(run.context, kInfoFull, false, names.get(), &iteration, result.get()));
    if (status != 0) {
      // The read's status stays the stage's, whatever the close gives.
      run.Reported("NWDSCloseIteration",
                   NWDSCloseIteration(run.context, iteration, kVerbReadClassDef));
    } else {
      status = TakeOptionalAttrs(run, result.get(), present);
    }
  }
  names.Release();
  result.Release();
  return status;
}

// One modification request adding one optional attribute to the class.
NdsStatus AddOptionalAttr(const RunContext& run, const char* className, const char* attrName) {
  BufferHandle buffer;
  NdsStatus status =
      RunWhileOk(0, {
                        [&] { return AllocateLogged(run, buffer); },
                        [&] {
                          return InitBufferWithName(run, kVerbModifyClassDef, buffer.get(),
                                                    NameKind::kAttribute, attrName);
                        },
                    });
  if (status == 0) {
    status = NWDSModifyClassDef(run.context, className, buffer.get());
    if (status == 0) {
      run.Line(NameLine(" Restored optional attribute: ", attrName) +
               NameLine(" to Base class: ", className));
    } else {
      run.Line(NameLine(" Error on Modifying class: ", className));
      run.CallFailure("NWDSModifyClassDef", status);
    }
  }
  return status;
}

}  // namespace

NdsStatus OwnOptionalAttrs(const RunContext& run, const ClassRecord& record,
                           std::vector<const char*>* own) {
  for (const char* name : record.optionalAttrs) {
    bool leave = false;
    const NdsStatus status = run.Reported(
        "NdsOtherKindsBase", NdsOtherKindsBase(run.context, record.name, name, &leave));
    if (status != 0) return status;
    if (!leave) own->push_back(name);
  }
  return 0;
}

namespace {

NdsStatus RestoreBaseClass(const RestoreRun& run, const BaseClass& base) {
  const ClassRecord& record = base.record;
  // Of an archive of another kind of server, what that server ships is left alone.
  std::vector<const char*> own;
  NdsStatus status = OwnOptionalAttrs(run, record, &own);
  if (status != 0 || own.empty()) return status;
  NameList present;
  status = ReadPresentAttrs(run, record.name, &present);
  if (status != 0) {
    run.events->BaseClassUnread(base.line);
    return status;
  }
  // Names match as the tree matches them, in every letter's case.
  std::unordered_set<std::wstring> presentFolded;
  for (const char* name : present) presentFolded.insert(run.names.Folded(name));
  // The names the tree lacks, in file order; added from the last one back.
  std::vector<const char*> missing;
  for (const char* name : own) {
    if (!presentFolded.contains(run.names.Folded(name))) missing.push_back(name);
  }
  for (auto name = missing.rbegin(); name != missing.rend() && status == 0; ++name) {
    status = AddOptionalAttr(run, record.name, *name);
    run.events->Optional(base.line, *name, status == 0 ? Outcome::kRestored : Outcome::kFailed);
  }
  return status;
}

}  // namespace

NdsStatus RestoreOptionalAttributes(const RestoreRun& run) {
  run.Header("Restoring non-base optional attributes to base NDS Schema classes...");
  NdsStatus status = 0;
  // The class later in the file first.
  for (auto base = run.baseClasses.rbegin(); base != run.baseClasses.rend() && status == 0;
       ++base) {
    if (base->record.optionalAttrs.empty()) continue;
    status = RestoreBaseClass(run, *base);
  }
  return status;
}
