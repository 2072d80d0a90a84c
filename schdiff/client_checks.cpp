/*
 * Turns an attribute definition, a class definition or one optional attribute to add into the
 * arguments of the matching NdsCheck call, and returns the refusals that call collects. Each of
 * the three functions sends its status and its list through Checked, so a failing status never
 * comes back as an empty list.
 */
#include "schdiff/client_checks.h"

#include <algorithm>
#include <string>

namespace schdiff {
namespace {

// A failed check call without culprits of its own (a context gone) is one refusal.
std::vector<NdsCulprit> Checked(NdsStatus status, std::vector<NdsCulprit> culprits,
                                const char* call) {
  // A list that has entries passes unchanged, whatever the status. A status of -5 with an empty
  // list becomes one entry whose text is "NdsCheckDefineAttr() = <-5>".
  if (status != 0 && culprits.empty()) {
    culprits.push_back({status, "", std::string(call) + "() = <" + std::to_string(status) + ">"});
  }
  return culprits;
}

}  // namespace

std::vector<NdsCulprit> CulpritsOfAttr(NdsContext context, const AttrDef& def) {
  NdsAttrInfo info{};
  info.flags = def.flags;
  info.syntax = def.syntax;
  info.lower = def.lower;
  info.upper = def.upper;
  info.asn1Length = static_cast<std::uint32_t>(def.id.end() - def.id.begin());
  std::copy(def.id.begin(), def.id.end(), info.asn1Bytes);
  std::vector<NdsCulprit> culprits;
  const NdsStatus status = NdsCheckDefineAttr(context, def.name.c_str(), &info, &culprits);
  return Checked(status, std::move(culprits), "NdsCheckDefineAttr");
}

std::vector<NdsCulprit> CulpritsOfClass(NdsContext context, const ClassDef& def) {
  NdsClassInfo info{};
  info.flags = def.flags;
  info.asn1Length = static_cast<std::uint32_t>(def.id.end() - def.id.begin());
  std::copy(def.id.begin(), def.id.end(), info.asn1Bytes);
  std::vector<std::vector<std::string>> items(kItemListCount);
  for (std::size_t list = 0; list < kItemListCount; ++list) {
    // The index says which kind of list it is, so an empty list still keeps its place.
    items[list].assign(def.lists[list].begin(), def.lists[list].end());
  }
  std::vector<NdsCulprit> culprits;
  const NdsStatus status = NdsCheckDefineClass(context, def.name.c_str(), &info, items, &culprits);
  return Checked(status, std::move(culprits), "NdsCheckDefineClass");
}

std::vector<NdsCulprit> CulpritsOfOptional(NdsContext context, std::string_view className,
                                           std::string_view attr) {
  std::vector<NdsCulprit> culprits;
  // A string_view need not end in a null character, so each is copied to a string that lives until
  // the call returns.
  const NdsStatus status = NdsCheckModifyClass(context, std::string(className).c_str(),
                                               std::string(attr).c_str(), &culprits);
  return Checked(status, std::move(culprits), "NdsCheckModifyClass");
}

}  // namespace schdiff
