#include "common/archive_pass.h"

#include <string>
#include <utility>
#include <vector>

#include "common/archive_format.h"
#include "common/item_lists.h"

namespace {

// The reason the client gave for its last refusal, or what.
std::string ClientReason(std::string what) {
  std::string reason;
  while (NdsNextNotice(&reason)) what = reason;
  return what;
}

NdsStatus Refused(ArchiveReader& reader, std::string what) {
  reader.Malformed(std::move(what));
  return kArchiveUnread;
}

// A class's five lists, as the client takes them.
std::vector<std::vector<std::string>> ClassItems(const ClassRecord& record) {
  std::vector<std::vector<std::string>> items;
  items.reserve(nds::kItemListCount);
  for (const NameList* list :
       {&record.superClasses, &record.containmentClasses, &record.namingAttrs,
        &record.mandatoryAttrs, &record.optionalAttrs}) {
    items.emplace_back(list->begin(), list->end());
  }
  return items;
}

// The client's call that takes a served line of kind.
const char* OfferCallName(archive_format::ServedKind kind) {
  using archive_format::ServedKind;
  switch (kind) {
    case ServedKind::kEntry:
      return "NdsOfferServedEntry";
    case ServedKind::kMacro:
      return "NdsOfferServedMacro";
    case ServedKind::kContentRule:
      return "NdsOfferServedContentRule";
    case ServedKind::kSyntax:
      return "NdsOfferServedSyntax";
    case ServedKind::kClass:
      return "NdsOfferServedClass";
    default:
      return "NdsOfferServedAttr";
  }
}

}  // namespace

NdsStatus OfferServedLine(const RunContext& run, ArchiveWalk& walk, const ArchiveLines& lines,
                          const archive_format::ServedDefinition& served) {
  using archive_format::ServedKind;
  ArchiveReader& reader = walk.reader();
  NdsStatus status = 0;
  if (served.kind == ServedKind::kEntry) {
    status = NdsOfferServedEntry(run.context, served.name);
  } else if (served.kind == ServedKind::kMacro) {
    status = NdsOfferServedMacro(run.context, served.name, served.text);
  } else if (served.kind == ServedKind::kContentRule) {
    status = NdsOfferServedContentRule(run.context, served.name, served.text);
  } else if (served.kind == ServedKind::kSyntax) {
    status = NdsOfferServedSyntax(run.context, served.name, served.text);
  } else if (served.kind == ServedKind::kClass) {
    const auto found = lines.classes.find(served.name);
    if (found == lines.classes.end()) {
      return Refused(reader, "a served class that no class line above defines");
    }
    ClassRecord record{};
    if (walk.ClassAt(found->second, &record) != ReadResult::kRead) return kArchiveUnread;
    status = NdsOfferServedClass(run.context, served.name.c_str(), &record.info, ClassItems(record),
                                 served.text);
  } else {
    const auto found = lines.attrs.find(served.name);
    if (found == lines.attrs.end()) {
      return Refused(reader, "a served attribute that no attribute line above defines");
    }
    status = NdsOfferServedAttr(run.context, served.name.c_str(), &found->second, served.text);
  }
  if (status == kBadServedText) return Refused(reader, ClientReason("a served text"));
  if (status != 0) {
    run.CallFailure(OfferCallName(served.kind), status);
  }
  return status;
}

NdsStatus ReadArchiveSections(
    ArchiveWalk& walk, ArchiveLines* keep,
    const std::function<NdsStatus(const ClassRecord&, std::size_t)>& onBaseClass) {
  if (walk.Header() != ReadResult::kRead) return kArchiveUnread;
  for (;;) {
    AttrRecord record{};
    const ReadResult read = walk.NextAttr(&record);
    if (read == ReadResult::kMarker) break;
    if (read != ReadResult::kRead) return kArchiveUnread;
    if (keep != nullptr) keep->attrs.emplace(record.name, record.info);
  }
  for (std::size_t line = 0;; ++line) {
    ClassRecord record{};
    ClassPlace place;
    const ReadResult read = walk.NextClass(&record, keep != nullptr ? &place : nullptr);
    if (read == ReadResult::kMarker) return 0;
    if (read != ReadResult::kRead) return kArchiveUnread;
    if (onBaseClass && (record.info.flags & kNdsBaseFlag) != 0) {
      const NdsStatus status = onBaseClass(record, line);
      if (status != 0) return status;
    }
    if (keep != nullptr) keep->classes.emplace(record.name, place);
  }
}

NdsStatus OfferServedSection(const RunContext& run, ArchiveWalk& walk, const ArchiveLines& lines) {
  return walk.Served([&](const archive_format::ServedDefinition& served) {
    return OfferServedLine(run, walk, lines, served);
  });
}
