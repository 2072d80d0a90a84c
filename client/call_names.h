// The names of the client calls that return a value: the calls a fault can be
// planned for. The call wrapper (client/call.h) takes only these names, so a
// call cannot be added without its name here, and tools that plan faults
// (control.h) check names against this list.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace nds {

inline constexpr std::array<std::string_view, 27> kFaultableCallNames = {
    "NWGetPreferredDSServer",
    "NWGetFileServerInformation",
    "NWIsDSServer",
    "NWInitUnicodeTables",
    "NWDSCreateContext",
    "NWDSFreeContext",
    "NWDSWhoAmI",
    "NWDSGetEffectiveRights",
    "NWDSAllocBuf",
    "NWDSReleaseBuf",
    "NWDSInitBuf",
    "NWDSPutAttrName",
    "NWDSPutClassName",
    "NWDSBeginClassItem",
    "NWDSPutClassItem",
    "NWDSReadAttrDef",
    "NWDSReadClassDef",
    "NWDSGetAttrCount",
    "NWDSGetAttrDef",
    "NWDSGetClassDefCount",
    "NWDSGetClassDef",
    "NWDSGetClassItemCount",
    "NWDSGetClassItem",
    "NWDSCloseIteration",
    "NWDSDefineAttr",
    "NWDSDefineClass",
    "NWDSModifyClassDef",
};

// The place of name in kFaultableCallNames; the list's size for a name not in it.
constexpr std::size_t FaultableCallIndex(std::string_view name) {
  std::size_t index = 0;
  while (index < kFaultableCallNames.size() && kFaultableCallNames[index] != name) ++index;
  return index;
}

constexpr bool IsFaultableCall(std::string_view name) {
  return FaultableCallIndex(name) < kFaultableCallNames.size();
}

// The name of a call that returns a value, checked against the list when the
// program is compiled: a name not in it does not compile.
class FaultableCall {
 public:
  // Not explicit, so that a call passes its name as a plain literal.
  consteval FaultableCall(const char* name) : name_(name), index_(FaultableCallIndex(name)) {
    if (!IsFaultableCall(name_)) throw "a call that returns a value must be in kFaultableCallNames";
  }
  constexpr std::string_view name() const { return name_; }
  // Its place in kFaultableCallNames.
  constexpr std::size_t index() const { return index_; }

 private:
  std::string_view name_;
  std::size_t index_;
};

}  // namespace nds
