// The definitions as the directory itself serves them, for an archive that
// must give back exactly what it backed up.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "client/call.h"
#include "client/names.h"
#include "client/session.h"
#include "common/nwclient.h"

namespace {

NdsStatus ReadServedTexts(NdsContext context, std::vector<NdsServedText>* texts) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (texts == nullptr) return kBadArgument;
  std::vector<NdsServedText> served;
  NdsStatus status = session.directory->ServedTexts(&served);
  for (NdsServedText& one : served) {
    if (status != kNdsOk) break;
    // OIDs, macro and entry names are the server's, kept as they stand.
    if (one.kind != NdsServedKind::kAttribute && one.kind != NdsServedKind::kClass) continue;
    char area[kNdsNameSize] = {};
    status = nds::TextOut(one.name, area, sizeof area);
    one.name = area;
  }
  if (status == kNdsOk) *texts = std::move(served);
  return status;
}

NdsStatus OfferServedAttr(NdsContext context, const char* name, const NdsAttrInfo* info,
                          const std::string& text) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (info == nullptr) return kBadArgument;
  nds::AttrDef line;
  const NdsStatus status = nds::NameIn(name, &line.name);
  if (status != kNdsOk) return status;
  line.flags = info->flags;
  line.syntax = info->syntax;
  line.lower = info->lower;
  line.upper = info->upper;
  line.asn1 = nds::IdentifierBytes(info->asn1Length, info->asn1Bytes);
  return session.directory->OfferServedText(&line, nullptr, text);
}

NdsStatus OfferServedClass(NdsContext context, const char* name, const NdsClassInfo* info,
                           const std::vector<std::vector<std::string>>& items,
                           const std::string& text) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (info == nullptr || items.size() != nds::kItemListCount) return kBadArgument;
  nds::ClassDef line;
  NdsStatus status = nds::NameIn(name, &line.name);
  for (std::size_t list = 0; list < items.size() && status == kNdsOk; ++list) {
    for (const std::string& item : items[list]) {
      std::string utf8;
      if ((status = nds::NameIn(item.c_str(), &utf8)) != kNdsOk) break;
      line.items[list].push_back(std::move(utf8));
    }
  }
  if (status != kNdsOk) return status;
  line.flags = info->flags;
  line.asn1 = nds::IdentifierBytes(info->asn1Length, info->asn1Bytes);
  return session.directory->OfferServedText(nullptr, &line, text);
}

NdsStatus OfferServedSyntax(NdsContext context, const std::string& oid, const std::string& text) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  return session.directory->OfferServedSyntax(oid, text);
}

NdsStatus OtherKindsBase(NdsContext context, const char* className, const char* attrName,
                         bool* leave) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (leave == nullptr) return kBadArgument;
  std::string classUtf8;
  std::string attrUtf8;
  NdsStatus status = nds::NameIn(className, &classUtf8);
  if (status == kNdsOk) status = nds::NameIn(attrName, &attrUtf8);
  if (status != kNdsOk) return status;
  *leave = session.directory->OtherKindsBase(classUtf8, attrUtf8);
  return kNdsOk;
}

NdsStatus OfferServedLayout(NdsContext context, NdsServedKind kind, const std::string& name,
                            const std::string& text) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  return session.directory->OfferServedLayout(kind, name, text);
}

}  // namespace

NdsStatus NdsReadServedTexts(NdsContext context, std::vector<NdsServedText>* texts) {
  return nds::Settled([&] { return ReadServedTexts(context, texts); });
}

NdsStatus NdsOfferServedAttr(NdsContext context, const char* name, const NdsAttrInfo* info,
                             const std::string& text) {
  return nds::Settled([&] { return OfferServedAttr(context, name, info, text); });
}

NdsStatus NdsOfferServedClass(NdsContext context, const char* name, const NdsClassInfo* info,
                              const std::vector<std::vector<std::string>>& items,
                              const std::string& text) {
  return nds::Settled([&] { return OfferServedClass(context, name, info, items, text); });
}

NdsStatus NdsOfferServedSyntax(NdsContext context, const std::string& oid,
                               const std::string& text) {
  return nds::Settled([&] { return OfferServedSyntax(context, oid, text); });
}

NdsStatus NdsOfferServedEntry(NdsContext context, const std::string& entryName) {
  // An entry is no kind of text: the directory takes its name alone.
  return nds::Settled([&] {
    nds::Session& session = nds::TheSession();
    if (!nds::LiveContext(context)) return kBadContext;
    return session.directory->OfferServedEntry(entryName);
  });
}

NdsStatus NdsOtherKindsBase(NdsContext context, const char* className, const char* attrName,
                            bool* leave) {
  return nds::Settled([&] { return OtherKindsBase(context, className, attrName, leave); });
}

NdsStatus NdsOfferServedMacro(NdsContext context, const std::string& name,
                              const std::string& text) {
  return nds::Settled(
      [&] { return OfferServedLayout(context, NdsServedKind::kMacro, name, text); });
}

NdsStatus NdsOfferServedContentRule(NdsContext context, const std::string& oid,
                                    const std::string& text) {
  return nds::Settled(
      [&] { return OfferServedLayout(context, NdsServedKind::kContentRule, oid, text); });
}
