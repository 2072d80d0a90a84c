// Request buffers: allocation, release, binding to a verb, and the puts.
#include <algorithm>
#include <initializer_list>

#include "client/buffer.h"
#include "client/faults.h"
#include "client/names.h"
#include "client/session.h"
#include "client/trace.h"
#include "common/nwclient.h"

namespace {

constexpr std::size_t kSmallestBuffer = 16;
constexpr std::size_t kLargestBuffer = 64 * 1024;
constexpr std::size_t kCountField = 4;
// NWDSDefineClass accepts a request only with exactly this many groups, one for each item list of
// a class.
constexpr std::uint32_t kGroupCount = 5;

bool KnownVerb(std::uint32_t verb) {
  return verb == kVerbReadAttrDef || verb == kVerbDefineClass || verb == kVerbReadClassDef ||
         verb == kVerbModifyClassDef;
}

// The checks every put shares; on success sets *live.
NdsStatus UsableRequest(NdsContext context, NdsBuffer* buffer, NdsBuffer** live) {
  // The context is judged before the buffer, so a call with both bad reports kBadContext.
  if (!nds::LiveContext(context)) return kBadContext;
  *live = nds::LiveBuffer(buffer);
  return *live == nullptr ? kNoBuffer : kNdsOk;
}

// Adds one to the u32 at offset. Those four bytes must already be written, since PatchU32 checks
// no bounds; NWDSInitBuf writes the one at 0 and BeginGroup the one at groupAt.
void BumpCount(std::vector<std::uint8_t>* bytes, std::size_t offset) {
  nds::ByteReader reader(*bytes, offset);
  std::uint32_t count = 0;
  reader.U32(&count);
  nds::PatchU32(bytes, offset, count + 1);
}

// Opens the next item group of a buffer of verb 14.
NdsStatus BeginGroup(NdsBuffer* live) {
  if (live->groupsBegun == kGroupCount) return kBadItemGroups;
  nds::ByteWriter writer(&live->bytes, live->size);
  // Checked before anything changes, because U32 itself would write past the limit.
  if (!writer.Fits(kCountField)) return kBufferFull;
  // Must be taken before the zero count is appended: in a freshly bound buffer the first group's
  // count lies at 4, after the group count.
  live->groupAt = live->bytes.size();
  writer.U32(0);
  ++live->groupsBegun;
  nds::PatchU32(&live->bytes, 0, live->groupsBegun);
  return kNdsOk;
}

// Appends a name to a buffer whose verb is one of allowed and counts it: in
// the buffer's name count, or with inGroup in the current item group's.
NdsStatus PutName(NdsContext context, NdsBuffer* buffer, const char* name,
                  std::initializer_list<std::uint32_t> allowed, bool inGroup) {
  NdsBuffer* live = nullptr;
  NdsStatus status = UsableRequest(context, buffer, &live);
  if (status != kNdsOk) return status;
  // An unbound buffer has verb 0, which is in no allowed list, so past this point the count at
  // offset 0 exists.
  if (std::find(allowed.begin(), allowed.end(), live->verb) == allowed.end()) return kWrongVerb;
  // With no group begun groupAt is still 0, and the name would be counted as a group.
  if (inGroup && live->groupsBegun == 0) return kBadItemGroups;
  static std::string utf8;  // kept from call to call, so a put costs no allocation
  if ((status = nds::NameIn(name, &utf8)) != kNdsOk) return status;
  nds::ByteWriter writer(&live->bytes, live->size);
  // The whole encoded name is measured first, so a refused put leaves bytes and count as they
  // were. In a 16-byte buffer "abc" takes 12 bytes after the 4-byte count and just fits; a second
  // name is refused.
  if (!writer.Fits(nds::EncodedNameSize(utf8))) return kBufferFull;
  writer.Name(utf8);
  BumpCount(&live->bytes, inGroup ? live->groupAt : 0);
  return kNdsOk;
}

// A put call: the fault plan first, then PutName, traced with the name.
NdsStatus TracedPut(const char* call, NdsContext context, NdsBuffer* buffer, const char* name,
                    std::initializer_list<std::uint32_t> allowed, bool inGroup) {
  nds::TraceArgs args;
  args.Num("ctx", context).Buf("buf", buffer).Name("name", name);
  std::int32_t planned = 0;
  // A planned failure returns before PutName, so the buffer is untouched, yet the trace line still
  // carries the arguments.
  if (nds::PlannedFault(call, &planned)) return nds::TraceStatus(call, args, planned, true);
  return nds::TraceStatus(call, args, PutName(context, buffer, name, allowed, inGroup));
}

}  // namespace

NdsStatus NWDSAllocBuf(std::size_t size, NdsBuffer** buffer) {
  constexpr const char* kCall = "NWDSAllocBuf";
  nds::TraceArgs args;
  args.Num("size", static_cast<std::int64_t>(size));
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) {
    // A failed call leaves the caller a null pointer, not whatever the variable held before.
    if (buffer != nullptr) *buffer = nullptr;
    return nds::TraceStatus(kCall, args, planned, true);
  }
  if (buffer == nullptr) return nds::TraceStatus(kCall, args, kBadArgument);
  *buffer = nullptr;
  // Both bounds are allowed sizes: 16 and 65536 pass, 15 and 65537 do not.
  if (size < kSmallestBuffer || size > kLargestBuffer) {
    return nds::TraceStatus(kCall, args, kBadArgument);
  }
  // Numbers are used up only here, so refused and planned failures leave no gap in them.
  nds::Session& session = nds::TheSession();
  *buffer = session.buffers.Add(session.nextBufferNumber++, size);
  args.Buf("buf", *buffer);
  return nds::TraceStatus(kCall, args, kNdsOk);
}

NdsStatus NWDSReleaseBuf(NdsBuffer* buffer) {
  constexpr const char* kCall = "NWDSReleaseBuf";
  nds::TraceArgs args;
  args.Buf("buf", buffer);
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) return nds::TraceStatus(kCall, args, planned, true);
  // Releasing the same pointer twice gives kNoBuffer the second time, unless a later allocation
  // has received that address.
  const bool released = nds::TheSession().buffers.Release(buffer);
  return nds::TraceStatus(kCall, args, released ? kNdsOk : kNoBuffer);
}

NdsStatus NWDSInitBuf(NdsContext context, std::uint32_t verb, NdsBuffer* buffer) {
  constexpr const char* kCall = "NWDSInitBuf";
  nds::TraceArgs args;
  args.Num("ctx", context).Num("verb", verb).Buf("buf", buffer);
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) return nds::TraceStatus(kCall, args, planned, true);
  NdsBuffer* live = nullptr;
  NdsStatus status = UsableRequest(context, buffer, &live);
  // An unknown verb is refused before the buffer is touched, so its earlier binding and contents
  // survive.
  if (status == kNdsOk && !KnownVerb(verb)) status = kWrongVerb;
  if (status == kNdsOk) {
    live->verb = verb;
    // Binding again, even to the same verb, discards earlier names or a result.
    live->bytes.clear();
    live->groupsBegun = 0;
    live->groupAt = 0;
    live->cursor = nds::ResultCursor{};
    // The zero item count that later puts and groups patch in place. It needs no room check, as no
    // buffer is smaller than 16 bytes.
    nds::ByteWriter(&live->bytes, live->size).U32(0);
  }
  return nds::TraceStatus(kCall, args, status);
}

NdsStatus NWDSPutAttrName(NdsContext context, NdsBuffer* buffer, const char* name) {
  return TracedPut("NWDSPutAttrName", context, buffer, name,
                   {kVerbReadAttrDef, kVerbModifyClassDef}, false);
}

// Class names that belong to a new class's definition go through NWDSPutClassItem instead.
NdsStatus NWDSPutClassName(NdsContext context, NdsBuffer* buffer, const char* name) {
  return TracedPut("NWDSPutClassName", context, buffer, name, {kVerbReadClassDef}, false);
}

NdsStatus NWDSBeginClassItem(NdsContext context, NdsBuffer* buffer) {
  constexpr const char* kCall = "NWDSBeginClassItem";
  nds::TraceArgs args;
  args.Num("ctx", context).Buf("buf", buffer);
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) return nds::TraceStatus(kCall, args, planned, true);
  NdsBuffer* live = nullptr;
  NdsStatus status = UsableRequest(context, buffer, &live);
  if (status == kNdsOk && live->verb != kVerbDefineClass) status = kWrongVerb;
  // Starting a group also ends the previous one, which may stay empty; a sixth group gets
  // kBadItemGroups.
  if (status == kNdsOk) status = BeginGroup(live);
  return nds::TraceStatus(kCall, args, status);
}

// Takes class and attribute names alike; the group's position decides which they are when the
// class is defined. NWDSBeginClassItem must come first, and each name joins the latest group.
NdsStatus NWDSPutClassItem(NdsContext context, NdsBuffer* buffer, const char* name) {
  return TracedPut("NWDSPutClassItem", context, buffer, name, {kVerbDefineClass}, true);
}
