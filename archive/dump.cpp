// The schema dump: every attribute and class definition the directory hands
// out, in its order, written to SCHEMA.DAT with one log line per definition.
#include "archive/dump.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/readback.h"
#include "common/archive_lines.h"
#include "common/item_lists.h"
#include "common/printable.h"
#include "common/program_status.h"
#include "common/request_buffer.h"
#include "common/run_context.h"
#include "common/served_text.h"
#include "common/status_gate.h"

namespace {

using nds::kItemListCount;

// The directory hands names back terminated, in an area of kNdsNameSize bytes.
constexpr std::size_t kNameAreaSize = kNdsNameSize;

std::string_view KindWord(std::uint32_t flags) {
  return (flags & kNdsBaseFlag) != 0 ? "Base    " : "Extended";
}

std::string_view NameIn(const char (&area)[kNameAreaSize]) {
  return {area, strnlen(area, kNameAreaSize)};
}

void LogDefinition(const RunContext& run, std::uint32_t flags, std::string_view kind,
                   std::string_view name) {
  std::string prefix = " ";
  prefix += KindWord(flags);
  prefix += ' ';
  prefix += kind;
  prefix += ": ";
  run.Line(NameLine(prefix, name));
}

// Why a definition's own name cannot be archived.
std::string NameReason(archive::NameFault fault) {
  switch (fault) {
    case archive::NameFault::kEmpty:
      return "an empty name";
    case archive::NameFault::kMarker:
      return "a marker of the archive's format";
    case archive::NameFault::kSeparator:
      return "a comma or line end in its name";
    default:
      return "a control character in its name";
  }
}

// Why an item of a class's list cannot be archived; the item as printable text.
std::string ItemReason(archive::NameFault fault, std::string_view item) {
  switch (fault) {
    case archive::NameFault::kEmpty:
      return "an empty item";
    case archive::NameFault::kSeparator:
      return "a comma or line end in its item <" + PrintableText(item) + ">";
    default:
      return "a control character in its item <" + PrintableText(item) + ">";
  }
}

NdsStatus RefuseName(const RunContext& run, std::string_view kind, std::string_view name,
                     const std::string& reason) {
  run.Failure(
      NameLine(" Unable to archive " + std::string(kind) + ": ", name, " (" + reason + ")"));
  return kFrameFailure;
}

// The stage's lines in SCHEMA.DAT. The first failed write is reported once, in
// the style of the frame's open failure, and fails the stage.
class StageFile {
 public:
  explicit StageFile(const RunContext& run) : run_(run), writer_(run.dataFile) {}

  NdsStatus Write(std::string_view line) {
    writer_.WriteLine(line);
    return Check();
  }
  NdsStatus Flush() {
    writer_.Flush();
    return Check();
  }

 private:
  NdsStatus Check() {
    if (!writer_.failed()) return 0;
    if (!reported_) {
      reported_ = true;
      run_.Failure(UnableToWriteLine(run_.dataPath, writer_.error()));
    }
    return kFrameFailure;
  }

  const RunContext& run_;
  archive::DataWriter writer_;
  bool reported_ = false;
};

// Keeps the first failure: a later one is reported but does not replace it.
void KeepFirst(NdsStatus& status, NdsStatus next) {
  if (status == 0) status = next;
}

// After a failed read: the iteration is closed with the read's verb; the
// close's own failure is only logged.
void CloseAfterFailedRead(const RunContext& run, NdsIteration iteration, std::uint32_t verb) {
  const NdsStatus close = NWDSCloseIteration(run.context, iteration, verb);
  if (close != 0) run.CallFailure("NWDSCloseIteration", close);
}

NdsStatus DumpAttrPortion(const RunContext& run, NdsBuffer* buffer, StageFile& file) {
  std::uint32_t count = 0;
  NdsStatus status = NWDSGetAttrCount(run.context, buffer, &count);
  if (status != 0) {
    run.CallFailure("NWDSGetAttrCount", status);
    return status;
  }
  for (std::uint32_t i = 0; i < count && status == 0; ++i) {
    char area[kNameAreaSize] = {};
    NdsAttrInfo info{};
    status = NWDSGetAttrDef(run.context, buffer, area, &info);
    if (status != 0) {
      run.CallFailure("NWDSGetAttrDef", status);
      break;
    }
    const std::string_view name = NameIn(area);
    const archive::NameFault fault = archive::DefinitionNameFault(name);
    if (fault != archive::NameFault::kFits)
      return RefuseName(run, "attribute", name, NameReason(fault));
    LogDefinition(run, info.flags, "attribute", name);
    status = file.Write(archive::AttrLine(name, info));
  }
  return status;
}

// One item list of the current class: its names so far and the line end are
// written also when a read fails part way. line: the list's names so far,
// kept by the caller so that every list is built in the same memory.
NdsStatus DumpItemList(const RunContext& run, NdsBuffer* buffer, std::string_view className,
                       StageFile& file, std::string& line) {
  line.clear();
  std::uint32_t count = 0;
  NdsStatus status = NWDSGetClassItemCount(run.context, buffer, &count);
  if (status != 0) {
    run.CallFailure("NWDSGetClassItemCount", status);
    return status;
  }
  for (std::uint32_t i = 0; i < count && status == 0; ++i) {
    char area[kNameAreaSize] = {};
    status = NWDSGetClassItem(run.context, buffer, area);
    if (status != 0) {
      run.CallFailure("NWDSGetClassItem", status);
      break;
    }
    const std::string_view name = NameIn(area);
    const archive::NameFault fault = archive::ItemNameFault(name);
    if (fault != archive::NameFault::kFits) {
      status = RefuseName(run, "class", className, ItemReason(fault, name));
      break;
    }
    archive::AppendItem(&line, name);
  }
  KeepFirst(status, file.Write(line));
  return status;
}

NdsStatus DumpClassPortion(const RunContext& run, NdsBuffer* buffer, StageFile& file) {
  std::uint32_t count = 0;
  NdsStatus status = NWDSGetClassDefCount(run.context, buffer, &count);
  if (status != 0) {
    run.CallFailure("NWDSGetClassDefCount", status);
    return status;
  }
  std::string line;  // one item list's line
  for (std::uint32_t i = 0; i < count && status == 0; ++i) {
    char area[kNameAreaSize] = {};
    NdsClassInfo info{};
    status = NWDSGetClassDef(run.context, buffer, area, &info);
    if (status != 0) {
      run.CallFailure("NWDSGetClassDef", status);
      break;
    }
    const std::string_view name = NameIn(area);
    const archive::NameFault fault = archive::DefinitionNameFault(name);
    if (fault != archive::NameFault::kFits)
      return RefuseName(run, "class", name, NameReason(fault));
    LogDefinition(run, info.flags, "class", name);
    status = file.Write(archive::ClassLine(name, info));
    for (std::size_t list = 0; list < kItemListCount && status == 0; ++list) {
      status = DumpItemList(run, buffer, name, file, line);
    }
  }
  return status;
}

// Reads every portion into buffer and hands each to dumpPortion; closes the
// iteration after a failed read.
template <typename ReadCall, typename PortionDump>
NdsStatus DumpPortions(const RunContext& run, NdsBuffer* buffer, ReadCall read,
                       std::string_view readName, std::uint32_t verb, PortionDump dumpPortion,
                       StageFile& file) {
  NdsIteration iteration = -1;
  NdsStatus status = 0;
  do {
    status = read(run.context, kInfoFull, true, nullptr, &iteration, buffer);
    if (status != 0) {
      run.CallFailure(readName, status);
      CloseAfterFailedRead(run, iteration, verb);
      break;
    }
    status = dumpPortion(run, buffer, file);
  } while (status == 0 && iteration != -1);
  return status;
}

// The word of a served line for what the directory served.
archive_format::ServedKind ServedKindOf(NdsServedKind kind) {
  using archive_format::ServedKind;
  switch (kind) {
    case NdsServedKind::kClass:
      return ServedKind::kClass;
    case NdsServedKind::kSyntax:
      return ServedKind::kSyntax;
    case NdsServedKind::kMacro:
      return ServedKind::kMacro;
    case NdsServedKind::kContentRule:
      return ServedKind::kContentRule;
    default:
      return ServedKind::kAttribute;
  }
}

}  // namespace

NdsStatus CheckWholeSchema(const RunContext& run) {
  return run.Reported("NdsCheckWholeSchema", NdsCheckWholeSchema(run.context));
}

NdsStatus DumpAttrDefs(const RunContext& run) {
  run.Line("Backing up NDS Schema attributes...");
  StageFile file(run);
  NdsStatus status = file.Write(archive::kAttributesMarker);
  if (status != 0) return status;
  // The stage's one result buffer, released on every path.
  BufferHandle buffer;
  status = AllocateLogged(run, buffer);
  if (status == 0) {
    status = DumpPortions(run, buffer.get(), NWDSReadAttrDef, "NWDSReadAttrDef", kVerbReadAttrDef,
                          DumpAttrPortion, file);
  }
  KeepFirst(status, file.Flush());
  return status;
}

NdsStatus DumpClassDefs(const RunContext& run) {
  run.Line("Backing up NDS Schema classes...");
  StageFile file(run);
  NdsStatus status = file.Write(archive::kClassesMarker);
  if (status == 0) {
    BufferHandle buffer;
    status = AllocateLogged(run, buffer);
    if (status == 0) {
      status = DumpPortions(run, buffer.get(), NWDSReadClassDef, "NWDSReadClassDef",
                            kVerbReadClassDef, DumpClassPortion, file);
    }
  }
  // The end marker closes the file whatever the stage's status.
  KeepFirst(status, file.Write(archive::kEndMarker));
  KeepFirst(status, file.Flush());
  return status;
}

NdsStatus DumpServedTexts(const RunContext& run, bool* wrote) {
  std::vector<NdsServedText> texts;
  NdsStatus status = NdsReadServedTexts(run.context, &texts);
  if (status != 0) {
    run.CallFailure("NdsReadServedTexts", status);
    return status;
  }
  if (texts.empty()) return 0;  // a tree that keeps no texts of its own: the lines say it all
  run.Line("Backing up NDS Schema definitions as the directory serves them...");
  StageFile file(run);
  *wrote = true;
  status = file.Write(archive_format::kServedMarker);
  const std::string* entry = nullptr;  // the schema entry of the lines written last
  for (const NdsServedText& served : texts) {
    if (status != 0) break;
    // Each schema entry's line comes before its values.
    if (!served.entry.empty() && (entry == nullptr || *entry != served.entry)) {
      const archive::NameFault fault = archive::ItemNameFault(served.entry);
      if (fault != archive::NameFault::kFits) {
        status = RefuseName(run, "schema entry", served.entry, NameReason(fault));
        break;
      }
      status = file.Write(
          archive_format::ServedLine(archive_format::ServedKind::kEntry, served.entry, ""));
      entry = &served.entry;
      if (status != 0) break;
    }
    status =
        file.Write(archive_format::ServedLine(ServedKindOf(served.kind), served.name, served.text));
  }
  KeepFirst(status, file.Flush());
  return status;
}

NdsStatus DumpSchema(const RunContext& run) {
  bool served = false;  // whether the archive has a section of served definitions
  return RunWhileOk(0, {
                           [&] { return CheckWholeSchema(run); },
                           [&] { return DumpAttrDefs(run); },
                           [&] { return DumpClassDefs(run); },
                           [&] { return DumpServedTexts(run, &served); },
                           [&] { return ReadBackArchive(run, served); },
                       });
}
