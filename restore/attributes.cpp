// The attribute restore stage: every extended attribute of SCHEMA.DAT that the
// tree lacks is defined; base attributes and those the tree has are skipped.
#include "restore/attributes.h"

#include <string>
#include <string_view>

#include "common/frame.h"
#include "common/request_buffer.h"
#include "common/status_gate.h"
#include "restore/name_buffer.h"
#include "restore/records.h"

namespace {

// The names-only read of the name in the names buffer. 0: the tree has it;
// kNoSuchAttribute: it has not; anything else is the read's failure, not yet
// reported. A live iteration is closed; the close's result changes nothing.
NdsStatus ReadAttrByName(NdsContext context, NdsBuffer* names, NdsBuffer* result) {
  NdsIteration iteration = -1;
  const NdsStatus status = NWDSReadAttrDef(context, kInfoNames, false, names, &iteration, result);
  if (iteration != -1) NWDSCloseIteration(context, iteration, kVerbReadAttrDef);
  return status;
}

// Defines the attribute from the record's own information block.
NdsStatus DefineAttrFromRecord(NdsContext context, const AttrRecord& record) {
  const NdsStatus status = NWDSDefineAttr(context, record.name, &record.info);
  if (status == 0) {
    LogLine(NameLine(" Restored Extended attribute: ", record.name));
  } else {
    LogLine(NameLine(" Error on Extended attribute: ", record.name));
    LogCallFailure("NWDSDefineAttr", status);
  }
  return status;
}

// Looks one extended attribute up by name and defines it when the tree lacks
// it. Both buffers belong to this attribute alone.
NdsStatus RestoreExtendedAttr(NdsContext context, const AttrRecord& record) {
  // Declared in this order so that the names buffer goes first, then the result buffer.
  BufferHandle result;
  BufferHandle names;
  NdsStatus status =
      RunWhileOk(0, {
                        [&] { return AllocateLogged(names); },
                        [&] { return AllocateLogged(result); },
                        [&] {
                          return InitBufferWithName(context, kVerbReadAttrDef, names.get(),
                                                    NameKind::kAttribute, record.name);
                        },
                    });
  if (status != 0) return status;

  status = ReadAttrByName(context, names.get(), result.get());
  if (status == kNoSuchAttribute) return DefineAttrFromRecord(context, record);
  if (status == 0) {
    LogLine(NameLine(" Skipped  Extended attribute: ", record.name, " (already exists)"));
  } else {
    LogCallFailure("NWDSReadAttrDef", status);
  }
  return status;
}

// One attribute line: base attributes are reported without a call.
NdsStatus RestoreAttrRecord(NdsContext context, const AttrRecord& record) {
  if ((record.info.flags & kNdsBaseFlag) != 0) {
    LogLine(NameLine(" Skipped  Base     attribute: ", record.name));
    return 0;
  }
  return RestoreExtendedAttr(context, record);
}

}  // namespace

NdsStatus RestoreAttributes(RestoreRun& run) {
  LogLine("Restoring NDS Schema attributes...");
  ArchiveReader& reader = run.reader;
  if (reader.ReadHeaderLine() != ReadResult::kRead) {
    LogLine(reader.FailureLine());
    return reader.FailureStatus();
  }
  NdsStatus status = 0;
  while (status == 0) {
    AttrRecord record{};
    const ReadResult read = ReadAttrRecord(reader, &record);
    if (read == ReadResult::kMarker) break;
    if (read != ReadResult::kRead) {
      LogLine(reader.FailureLine());
      return reader.FailureStatus();
    }
    status = RestoreAttrRecord(run.context, record);
  }
  return status;
}
