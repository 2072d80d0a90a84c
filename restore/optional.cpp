// The optional-attribute stage: for each base class of the file, the optional
// attributes that the file lists and the tree's definition lacks are added,
// one modification request each.
#include "restore/optional.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/frame.h"
#include "common/request_buffer.h"
#include "restore/run.h"

namespace {

// Reads the current item list of the result; names go to *keep when it is not null.
NdsStatus ReadItemGroup(NdsContext context, NdsBuffer* result, NameList* keep) {
  std::uint32_t count = 0;
  NdsStatus status = NWDSGetClassItemCount(context, result, &count);
  if (status != 0) {
    LogCallFailure("NWDSGetClassItemCount", status);
    return status;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    char name[kNdsMaxNameLength + 1] = {};
    status = NWDSGetClassItem(context, result, name);
    if (status != 0) {
      LogCallFailure("NWDSGetClassItem", status);
      return status;
    }
    if (keep != nullptr) keep->Add(name);
  }
  return 0;
}

// Takes the one definition of the result and keeps its optional attributes.
NdsStatus TakeOptionalAttrs(NdsContext context, NdsBuffer* result, NameList* present) {
  std::uint32_t count = 0;
  NdsStatus status = NWDSGetClassDefCount(context, result, &count);
  if (status != 0) {
    LogCallFailure("NWDSGetClassDefCount", status);
    return status;
  }
  if (count == 0) return 0;
  char name[kNdsMaxNameLength + 1] = {};
  NdsClassInfo info{};
  status = NWDSGetClassDef(context, result, name, &info);
  if (status != 0) {
    LogCallFailure("NWDSGetClassDef", status);
    return status;
  }
  // Super classes, containment classes, naming and mandatory attributes are
  // read past; the fifth group holds the optional attributes.
  constexpr int kGroupsBeforeOptional = 4;
  for (int group = 0; group < kGroupsBeforeOptional && status == 0; ++group) {
    status = ReadItemGroup(context, result, nullptr);
  }
  if (status == 0) status = ReadItemGroup(context, result, present);
  return status;
}

// Reads the tree's definition of the class into *present.
NdsStatus ReadPresentAttrs(NdsContext context, const char* className, NameList* present) {
  BufferHandle names;
  BufferHandle result;
  NdsIteration iteration = -1;
  NdsStatus status = AllocateLogged(names);
  if (status == 0) {
    status = NWDSInitBuf(context, kVerbReadClassDef, names.get());
    if (status != 0) {
      LogCallFailure("NWDSInitBuf", status);
    } else {
      status = NWDSPutClassName(context, names.get(), className);
      if (status != 0) LogCallFailure("NWDSPutClassName", status);
    }
  }
  if (status == 0) status = AllocateLogged(result);
  if (status == 0) {
    status = NWDSReadClassDef(context, kInfoFull, false, names.get(), &iteration, result.get());
    if (status != 0) {
      LogCallFailure("NWDSReadClassDef", status);
      const NdsStatus closed = NWDSCloseIteration(context, iteration, kVerbReadClassDef);
      if (closed != 0) LogCallFailure("NWDSCloseIteration", closed);
    } else {
      status = TakeOptionalAttrs(context, result.get(), present);
    }
  }
  names.Release();
  result.Release();
  return status;
}

// One modification request adding one optional attribute to the class.
NdsStatus AddOptionalAttr(NdsContext context, const char* className, const char* attrName) {
  BufferHandle buffer;
  NdsStatus status = AllocateLogged(buffer);
  if (status == 0) {
    status = NWDSInitBuf(context, kVerbModifyClassDef, buffer.get());
    if (status != 0) LogCallFailure("NWDSInitBuf", status);
  }
  if (status == 0) {
    status = NWDSPutAttrName(context, buffer.get(), attrName);
    if (status != 0) LogCallFailure("NWDSPutAttrName", status);
  }
  if (status == 0) {
    status = NWDSModifyClassDef(context, className, buffer.get());
    if (status == 0) {
      LogLine(NameLine(" Restored optional attribute: ", attrName) +
              NameLine(" to Base class: ", className));
    } else {
      LogLine(NameLine(" Error on Modifying class: ", className));
      LogCallFailure("NWDSModifyClassDef", status);
    }
  }
  return status;
}

NdsStatus RestoreBaseClass(const RestoreRun& run, const ClassRecord& record) {
  NameList present;
  NdsStatus status = ReadPresentAttrs(run.context, record.name, &present);
  if (status != 0) return status;
  // Names match as the tree matches them, in every letter's case.
  std::unordered_set<std::wstring> presentFolded;
  for (const char* name : present) presentFolded.insert(run.names.Folded(name));
  // The names the tree lacks, in file order; added from the last one back.
  std::vector<const char*> missing;
  for (const char* name : record.optionalAttrs) {
    if (!presentFolded.contains(run.names.Folded(name))) missing.push_back(name);
  }
  for (auto name = missing.rbegin(); name != missing.rend() && status == 0; ++name) {
    status = AddOptionalAttr(run.context, record.name, *name);
  }
  return status;
}

}  // namespace

NdsStatus RestoreOptionalAttributes(const RestoreRun& run) {
  LogLine("Restoring non-base optional attributes to base NDS Schema classes...");
  NdsStatus status = 0;
  // The class later in the file first.
  for (auto record = run.baseClasses.rbegin(); record != run.baseClasses.rend() && status == 0;
       ++record) {
    if (record->optionalAttrs.empty()) continue;
    status = RestoreBaseClass(run, *record);
  }
  return status;
}
