// Request buffers: allocation, release, binding to a verb, and the puts.
#include <algorithm>
#include <initializer_list>
#include <string>

#include "client/buffer.h"
#include "client/call.h"
#include "client/names.h"
#include "client/session.h"
#include "common/nwclient.h"

namespace {

constexpr std::size_t kSmallestBuffer = 16;
constexpr std::size_t kLargestBuffer = kNdsBufferSize;  // room for the largest definition
// Size of the count that opens every bound buffer and every item group.
constexpr std::size_t kCountField = 4;
constexpr std::uint32_t kGroupCount = 5;

// The verbs a buffer can be bound to; InitBuf refuses any other number.
bool KnownVerb(std::uint32_t verb) {
  return verb == kVerbReadAttrDef || verb == kVerbDefineClass || verb == kVerbReadClassDef ||
         verb == kVerbModifyClassDef;
}

// The checks every put shares; on success sets *live.
NdsStatus UsableRequest(NdsContext context, NdsBuffer* buffer, NdsBuffer** live) {
  // The context is checked first, so a call with a bad context and a bad buffer reports
  // kBadContext and leaves *live unset.
  if (!nds::LiveContext(context)) return kBadContext;
  *live = nds::LiveBuffer(buffer);
  return *live == nullptr ? kNoBuffer : kNdsOk;
}

// Raises the four-byte count at offset by one, in place. The offset must be that of a count
// already written, by InitBuf at 0 or by BeginGroup at groupAt.
void BumpCount(std::vector<std::uint8_t>* bytes, std::size_t offset) {
  nds::ByteReader reader(*bytes, offset);
  std::uint32_t count = 0;
  reader.U32(&count);
  nds::PatchU32(bytes, offset, count + 1);
}

// Both limits are themselves allowed sizes. The session owns the buffer and the caller gets a
// pointer to it; a refused size uses up no buffer number. The new buffer has no verb, so puts
// answer kWrongVerb until InitBuf binds it.
NdsStatus AllocBuf(std::size_t size, NdsBuffer** buffer) {
  if (buffer == nullptr) return kBadArgument;
  if (size < kSmallestBuffer || size > kLargestBuffer) return kBadArgument;
  nds::Session& session = nds::TheSession();
  *buffer = session.buffers.Add(session.nextBufferNumber++, size);
  return kNdsOk;
}

NdsStatus InitBuf(NdsContext context, std::uint32_t verb, NdsBuffer* buffer) {
  NdsBuffer* live = nullptr;
  const NdsStatus status = UsableRequest(context, buffer, &live);
  if (status != kNdsOk) return status;
  if (!KnownVerb(verb)) return kWrongVerb;
  // The buffer is changed only after all checks have passed, so an unknown verb leaves an earlier
  // binding and its names as they were.
  live->Reset();
  live->verb = verb;
  // This count at offset 0 holds the number of names, or of groups for kVerbDefineClass. The
  // smallest buffer is 16 bytes, so the four always fit.
  nds::ByteWriter(&live->bytes, live->size).U32(0);
  return kNdsOk;
}

// Opens the next item group of a buffer of verb 14.
NdsStatus BeginGroup(NdsContext context, NdsBuffer* buffer) {
  NdsBuffer* live = nullptr;
  const NdsStatus status = UsableRequest(context, buffer, &live);
  if (status != kNdsOk) return status;
  if (live->verb != kVerbDefineClass) return kWrongVerb;
  // Five groups may be begun; the sixth call is refused and changes nothing.
  if (live->groupsBegun == kGroupCount) return kBadItemGroups;
  nds::ByteWriter writer(&live->bytes, live->size);
  if (!writer.Fits(kCountField)) return kBufferFull;
  // The offset is taken before the count is written, so it points at the count itself. The first
  // group's is 4; if that group takes one name of 72 bytes, the second group's is 4 + 4 + 72 = 80.
  // Later item names are counted there.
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
  if (std::find(allowed.begin(), allowed.end(), live->verb) == allowed.end()) return kWrongVerb;
  if (inGroup && live->groupsBegun == 0) return kBadItemGroups;
  // The name in UTF-8 only passes into the buffer: its memory is kept for the
  // next put, as the code page keeps its conversion's.
  thread_local std::string utf8;
  if ((status = nds::NameIn(name, &utf8)) != kNdsOk) return status;
  nds::ByteWriter writer(&live->bytes, live->size);
  if (!writer.Fits(nds::EncodedNameSize(utf8))) return kBufferFull;
  writer.Name(utf8);
  BumpCount(&live->bytes, inGroup ? live->groupAt : 0);
  return kNdsOk;
}

// A put call, traced with the name it was given.
NdsStatus Put(nds::FaultableCall call, NdsContext context, NdsBuffer* buffer, const char* name,
              std::initializer_list<std::uint32_t> allowed, bool inGroup) {
  // The name is traced as the caller gave it, before PutName checks or converts it, so refused
  // names are traced too.
  nds::TraceArgs args;
  args.Num("ctx", context).Buf("buf", buffer).Name("name", name);
  return nds::Call(call, args, [&] { return PutName(context, buffer, name, allowed, inGroup); });
}

}  // namespace

NdsStatus NWDSAllocBuf(std::size_t size, NdsBuffer** buffer) {
  if (buffer != nullptr) *buffer = nullptr;  // what a failed allocation leaves
  nds::TraceArgs args;
  args.Num("size", static_cast<std::int64_t>(size));
  return nds::Call("NWDSAllocBuf", args, [&] {
    const NdsStatus status = AllocBuf(size, buffer);
    // The buffer exists only after a successful allocation, so it joins the trace arguments from
    // inside the call. AllocBuf has refused a null pointer by then, which makes the dereference
    // valid.
    if (status == kNdsOk) args.Buf("buf", *buffer);
    return status;
  });
}

// Needs no context. A buffer released before, or null, gives kNoBuffer.
NdsStatus NWDSReleaseBuf(NdsBuffer* buffer) {
  nds::TraceArgs args;
  args.Buf("buf", buffer);
  return nds::Call("NWDSReleaseBuf", args,
                   [&] { return nds::TheSession().buffers.Release(buffer) ? kNdsOk : kNoBuffer; });
}

NdsStatus NWDSInitBuf(NdsContext context, std::uint32_t verb, NdsBuffer* buffer) {
  nds::TraceArgs args;
  args.Num("ctx", context).Num("verb", verb).Buf("buf", buffer);
  return nds::Call("NWDSInitBuf", args, [&] { return InitBuf(context, verb, buffer); });
}

NdsStatus NWDSPutAttrName(NdsContext context, NdsBuffer* buffer, const char* name) {
  // Both verbs take a plain list of attribute names, counted at the start of the buffer.
  return Put("NWDSPutAttrName", context, buffer, name, {kVerbReadAttrDef, kVerbModifyClassDef},
             false);
}

NdsStatus NWDSPutClassName(NdsContext context, NdsBuffer* buffer, const char* name) {
  return Put("NWDSPutClassName", context, buffer, name, {kVerbReadClassDef}, false);
}

NdsStatus NWDSBeginClassItem(NdsContext context, NdsBuffer* buffer) {
  nds::TraceArgs args;
  args.Num("ctx", context).Buf("buf", buffer);
  return nds::Call("NWDSBeginClassItem", args, [&] { return BeginGroup(context, buffer); });
}

NdsStatus NWDSPutClassItem(NdsContext context, NdsBuffer* buffer, const char* name) {
  // Item names count towards the group begun last, so NWDSBeginClassItem must come first.
  return Put("NWDSPutClassItem", context, buffer, name, {kVerbDefineClass}, true);
}
