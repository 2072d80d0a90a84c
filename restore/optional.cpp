// The optional-attribute stage: for each base class of the file, the optional
// attributes that the file lists and the tree's definition lacks are added,
// one modification request each.
#include "restore/optional.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/frame.h"
#include "common/request_buffer.h"
#include "restore/classes.h"

namespace {

// A list of names that grows at its head and is freed with its owner.
class NameStack {
 public:
  NameStack() = default;
  NameStack(const NameStack&) = delete;
  NameStack& operator=(const NameStack&) = delete;
  ~NameStack() { FreeNameList(head_); }

  void Push(const char* name) {
    NameNode* node = new NameNode{};  // zeroed: the name stays terminated
    const std::string_view text(name);
    text.copy(node->name, std::min(text.size(), kNdsMaxNameLength));
    node->next = head_;
    head_ = node;
  }
  const NameNode* head() const { return head_; }

 private:
  NameNode* head_ = nullptr;
};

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

bool Contains(const NameNode* list, const char* name) {
  for (; list != nullptr; list = list->next) {
    if (SameName(list->name, name)) return true;
  }
  return false;
}

// Reads the current item list of the result; names go to *keep when it is not null.
NdsStatus ReadItemGroup(NdsContext context, NdsBuffer* result, NameStack* keep) {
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
    if (keep != nullptr) keep->Push(name);
  }
  return 0;
}

// Takes the one definition of the result and keeps its optional attributes.
NdsStatus TakeOptionalAttrs(NdsContext context, NdsBuffer* result, NameStack* present) {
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
NdsStatus ReadPresentAttrs(NdsContext context, const char* className, NameStack* present) {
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
  NameStack missing;
  NameStack present;  // declared last, so freed first
  NdsStatus status = ReadPresentAttrs(context, record.name, &present);
  if (status != 0) return status;
  for (const NameNode* node = record.optionalAttrs; node != nullptr; node = node->next) {
    if (!Contains(present.head(), node->name)) missing.Push(node->name);
  }
  for (const NameNode* node = missing.head(); node != nullptr && status == 0; node = node->next) {
    status = AddOptionalAttr(context, record.name, node->name);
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
    if (entry->record->optionalAttrs == nullptr) continue;
    status = RestoreBaseClass(context, *entry->record);
  }
  return status;
}
