// The optional-attribute stage: for each base class of the file, the optional
// attributes that the file lists and the tree's definition lacks are added,
// one modification request each.
#include "restore/optional.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/frame.h"
#include "common/request_buffer.h"
#include "restore/classes.h"

namespace {

char FoldAsciiUpper(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal byte for byte once A to Z are folded to a to z; no other letter is folded.
bool SameName(const char* left, const char* right) {
  for (; *left != '\0' && *right != '\0'; ++left, ++right) {
    if (FoldAsciiUpper(*left) != FoldAsciiUpper(*right)) return false;
  }
  return *left == *right;
}

bool Contains(const NameList& list, const char* name) {
  for (const char* listed : list) {
    if (SameName(listed, name)) return true;
  }
  return false;
}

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

NdsStatus RestoreBaseClass(NdsContext context, const ClassRecord& record) {
  NameList present;
  NdsStatus status = ReadPresentAttrs(context, record.name, &present);
  if (status != 0) return status;
  // The names the tree lacks, in file order; added from the last one back.
  std::vector<const char*> missing;
  for (const char* name : record.optionalAttrs) {
    if (!Contains(present, name)) missing.push_back(name);
  }
  for (auto name = missing.rbegin(); name != missing.rend() && status == 0; ++name) {
    status = AddOptionalAttr(context, record.name, *name);
  }
  return status;
}

}  // namespace

NdsStatus RestoreOptionalAttributes(NdsContext context) {
  LogLine("Restoring non-base optional attributes to base NDS Schema classes...");
  NdsStatus status = 0;
  ClassListEntry* next = nullptr;
  for (ClassListEntry* entry = gBaseClasses; entry != nullptr && status == 0; entry = next) {
    next = entry->next;
    if (entry->record->optionalAttrs.empty()) continue;
    status = RestoreBaseClass(context, *entry->record);
  }
  return status;
}
