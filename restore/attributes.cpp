// The attribute restore stage: every extended attribute of SCHEMA.DAT that the
// tree lacks is defined; base attributes and those the tree has are skipped.
#include "restore/attributes.h"

#include <string>
#include <string_view>

#include "common/archive_records.h"
#include "common/request_buffer.h"
#include "common/status_gate.h"
#include "restore/name_buffer.h"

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
NdsStatus DefineAttrFromRecord(const RestoreRun& run, const AttrRecord& record) {
  const NdsStatus status = NWDSDefineAttr(run.context, record.name, &record.info);
  if (status == 0) {
    run.Line(NameLine(" Restored Extended attribute: ", record.name));
  } else {
    run.Line(NameLine(" Error on Extended attribute: ", record.name));
    run.CallFailure("NWDSDefineAttr", status);
  }
  return status;
}

// Looks one extended attribute up by name and defines it when the tree lacks
// it. Both buffers belong to this attribute alone.
NdsStatus RestoreExtendedAttr(const RestoreRun& run, const AttrRecord& record, Outcome* outcome) {
  // Declared in this order so that the names buffer goes first, then the result buffer.
  BufferHandle result;
  BufferHandle names;
  NdsStatus status =
      RunWhileOk(0, {
                        [&] { return AllocateLogged(run, names); },
                        [&] { return AllocateLogged(run, result); },
                        [&] {
                          return InitBufferWithName(run, kVerbReadAttrDef, names.get(),
                                                    NameKind::kAttribute, record.name);
                        },
                    });
  if (status != 0) return status;

  status = ReadAttrByName(run.context, names.get(), result.get());
  if (status == kNoSuchAttribute) {
    *outcome = Outcome::kRestored;
    return DefineAttrFromRecord(run, record);
  }
  if (status == 0) {
    run.Line(NameLine(" Skipped  Extended attribute: ", record.name, " (already exists)"));
    *outcome = Outcome::kSkippedExisting;
  } else {
    run.CallFailure("NWDSReadAttrDef", status);
  }
  return status;
}

// One attribute line: base attributes are reported without a call.
NdsStatus RestoreAttrRecord(const RestoreRun& run, const AttrRecord& record, Outcome* outcome) {
  if ((record.info.flags & kNdsBaseFlag) != 0) {
    run.Line(NameLine(" Skipped  Base     attribute: ", record.name));
    *outcome = Outcome::kSkippedBase;
    return 0;
  }
  return RestoreExtendedAttr(run, record, outcome);
}

}  // namespace

NdsStatus RestoreAttributes(RestoreRun& run) {
  run.Header("Restoring NDS Schema attributes...");
  ArchiveReader& reader = run.walk.reader();
  if (run.walk.Header() != ReadResult::kRead) {
    run.Line(reader.FailureLine());
    return reader.FailureStatus();
  }
  NdsStatus status = 0;
  for (std::size_t line = 0; status == 0; ++line) {
    AttrRecord record{};
    const ReadResult read = run.walk.NextAttr(&record);
    if (read == ReadResult::kMarker) break;
    if (read != ReadResult::kRead) {
      run.Line(reader.FailureLine());
      return reader.FailureStatus();
    }
    Outcome outcome = Outcome::kFailed;
    status = RestoreAttrRecord(run, record, &outcome);
    run.events->Attr(line, status == 0 ? outcome : Outcome::kFailed);
  }
  return status;
}
