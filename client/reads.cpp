// Schema reads: portions of definitions packed into result buffers, the gets
// that take them out in order, and iterations.
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/buffer.h"
#include "client/call.h"
#include "client/names.h"
#include "client/results.h"
#include "client/session.h"
#include "common/nwclient.h"

namespace {

// The area size TextOut is given for every name handed out. GetItem passes the caller's own area
// with it, so that area must hold at least this many bytes.
constexpr std::size_t kNameArea = kNdsNameSize;

// What tells an attribute read from a class read.
struct ReadKind {
  // Ties a names buffer and an iteration to the kind of read they were made for; Read refuses
  // either when its verb differs.
  std::uint32_t verb;
  std::uint32_t resultKind;
  // The status of a read that asks by name for a definition the schema lacks.
  NdsStatus absent;
};
constexpr ReadKind kAttrRead{kVerbReadAttrDef, nds::kResultAttrs, kNoSuchAttribute};
constexpr ReadKind kClassRead{kVerbReadClassDef, nds::kResultClasses, kNoSuchClass};

// Tells the kinds apart by resultKind, as the other helpers do: whatever is not attributes is
// taken as classes.
std::size_t DefinitionCount(const nds::Schema& schema, const ReadKind& kind) {
  return kind.resultKind == nds::kResultAttrs ? schema.attrs().size() : schema.classes().size();
}

// The bytes the definition at position `at` takes in a result of infoType.
std::size_t SizeOf(const nds::Schema& schema, const ReadKind& kind, std::size_t at,
                   std::uint32_t infoType) {
  return kind.resultKind == nds::kResultAttrs ? nds::EntrySize(schema.attrs()[at], infoType)
                                              : nds::EntrySize(schema.classes()[at], infoType);
}

// Must write just the bytes SizeOf counts for the same definition and infoType: Pack chooses and
// reserves the portion by those sizes before anything is written.
void PackOne(const nds::Schema& schema, const ReadKind& kind, std::size_t at,
             std::uint32_t infoType, nds::ByteWriter* writer) {
  if (kind.resultKind == nds::kResultAttrs) {
    nds::WriteEntry(schema.attrs()[at], infoType, writer);
  } else {
    nds::WriteEntry(schema.classes()[at], infoType, writer);
  }
}

// Resolves the names of a names buffer to positions in the schema.
NdsStatus Select(const nds::Schema& schema, const ReadKind& kind, const NdsBuffer* names,
                 std::vector<std::size_t>* selection) {
  // A names buffer holds a count and then that many names; one cut short of its count is
  // kBadArgument.
  nds::ByteReader reader(names->bytes, 0);
  std::uint32_t count = 0;
  if (!reader.U32(&count)) return kBadArgument;
  std::string name;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!reader.Name(&name)) return kBadArgument;
    const std::optional<std::size_t> found =
        kind.resultKind == nds::kResultAttrs ? schema.FindAttr(name) : schema.FindClass(name);
    // One unknown name fails the whole read, so no portion is packed for the names that were
    // found.
    if (!found) return kind.absent;
    // Positions are kept in the order asked, and a name given twice is packed twice. Later
    // portions index the schema with them, so a definition must keep its position while an
    // iteration over it goes on.
    selection->push_back(*found);
  }
  return kNdsOk;
}

// Packs the iteration's next definitions, as many as fit size bytes, into
// bytes, which are allocated once for them; kDefinitionTooLarge when not
// even one fits an empty buffer of size bytes.
NdsStatus Pack(const nds::Schema& schema, const ReadKind& kind, nds::Iteration* it,
               std::size_t size, std::vector<std::uint8_t>* bytes) {
  const std::size_t total = it->all ? DefinitionCount(schema, kind) : it->selection.size();
  // Turns a step of the iteration into a schema position: the step itself when all are read, else
  // an entry of the selection. With selection {7, 2}, step 0 packs definition 7 and step 1
  // definition 2.
  const auto position = [it](std::size_t n) { return it->all ? n : it->selection[n]; };
  // Without this check size - portion below would wrap round for a buffer smaller than the header.
  if (size < nds::kResultHeader) return kDefinitionTooLarge;
  // The portion's definitions: those that fit after the header, in order.
  std::size_t end = it->next;
  std::size_t portion = nds::kResultHeader;
  for (; end < total; ++end) {
    const std::size_t entry = SizeOf(schema, kind, position(end), it->infoType);
    // portion never exceeds size, so the subtraction cannot wrap. With size 1000 and 900 bytes in
    // use, an entry of 100 still fits and one of 101 ends the portion.
    if (entry > size - portion) break;
    portion += entry;
  }
  // Only a definition that is left and does not fit is an error. With nothing to read, such as an
  // empty names buffer, the portion is a bare header with count 0.
  if (end == it->next && end < total) return kDefinitionTooLarge;
  bytes->reserve(portion);
  bytes->assign(nds::kResultHeader, 0);  // the portion starts with its header
  nds::PatchU32(bytes, 0, kind.resultKind);
  nds::PatchU32(bytes, 4, it->infoType);
  // The count has to be taken before the loop below moves next up to end; Read fetches it back
  // from offset 8 for the cursor.
  nds::PatchU32(bytes, 8, static_cast<std::uint32_t>(end - it->next));
  nds::ByteWriter writer(bytes, size);
  for (; it->next < end; ++it->next)
    PackOne(schema, kind, position(it->next), it->infoType, &writer);
  return kNdsOk;
}

// Does one read: checks the arguments, starts or resumes an iteration, packs its next portion and
// sets the result's cursor for the gets. The result buffer and *iteration change only once Pack
// has succeeded, so a failed read leaves an earlier result in place.
NdsStatus Read(const ReadKind& kind, NdsContext context, std::uint32_t infoType, bool all,
               NdsBuffer* names, NdsIteration* iteration, NdsBuffer* result) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (iteration == nullptr || infoType > kInfoFull) return kBadArgument;
  NdsBuffer* out = nds::LiveBuffer(result);
  if (out == nullptr) return kNoBuffer;

  // A new iteration lives here on the stack and enters the session only if definitions are left
  // over. live stays at end() for it, which is how the end of the function tells a new iteration
  // from a resumed one.
  nds::Iteration fresh;
  nds::Iteration* it = &fresh;
  auto live = session.iterations.end();
  // -1 asks for a new iteration. With any other value, infoType, all and names are not used to
  // choose what is read: the stored iteration keeps those of its first call.
  if (*iteration == -1) {
    fresh = nds::Iteration{context, kind.verb, infoType, {}, all, 0};
    if (!all) {
      const NdsBuffer* request = nds::LiveBuffer(names);
      // A missing names buffer is a bad argument, while a pointer that is not a live buffer is
      // kNoBuffer.
      if (request == nullptr) return names == nullptr ? kBadArgument : kNoBuffer;
      if (request->verb != kind.verb) return kWrongVerb;
      // Names are resolved once, before the result buffer is touched; later portions need only the
      // positions.
      const NdsStatus status = Select(session.schema, kind, request, &fresh.selection);
      if (status != kNdsOk) return status;
    }
  } else {
    live = session.iterations.find(*iteration);
    // A handle resumes only under the context and the kind of read that began it; an attribute
    // read cannot go on with a class read's handle.
    if (live == session.iterations.end() || live->second.context != context ||
        live->second.verb != kind.verb) {
      return kUnknownIteration;
    }
    it = &live->second;
  }

  // Grown as definitions are packed: a portion takes what it holds, never the
  // buffer's whole size.
  std::vector<std::uint8_t> bytes;
  // Advances it->next, for a resumed iteration directly in the session's entry. Pack fails only
  // before it advances anything.
  const NdsStatus status = Pack(session.schema, kind, it, out->size, &bytes);
  if (status != kNdsOk) return status;
  out->Reset();
  out->bytes = std::move(bytes);
  out->cursor.holds = true;
  out->cursor.kind = kind.resultKind;
  out->cursor.infoType = it->infoType;
  // The gets start right behind the header, whose count the cursor already carries.
  out->cursor.pos = nds::kResultHeader;
  nds::ByteReader(out->bytes, 8).U32(&out->cursor.count);

  // With five definitions of which three fit, the first read leaves next at 3 and stores a handle;
  // the second packs two, reaches 5, erases the entry and gives back -1. A resumed iteration with
  // more to come takes neither branch below and keeps its handle.
  const std::size_t total = it->all ? DefinitionCount(session.schema, kind) : it->selection.size();
  if (it->next >= total) {
    if (live != session.iterations.end()) session.iterations.erase(live);
    *iteration = -1;
  } else if (live == session.iterations.end()) {
    // fresh is moved from here, so it, which points at fresh for a new iteration, must not be used
    // after this.
    const NdsIteration handle = session.nextIteration++;
    session.iterations.emplace(handle, std::move(fresh));
    *iteration = handle;
  }
  return kNdsOk;
}

// A read call. A read that fails ends the iteration it was given, whatever
// the reason; one made to fail by the fault plan does nothing.
NdsStatus TracedRead(nds::FaultableCall call, const ReadKind& kind, NdsContext context,
                     std::uint32_t infoType, bool all, NdsBuffer* names, NdsIteration* iteration,
                     NdsBuffer* result) {
  // Reads *iteration each time it is called, so it gives the handle as it stands before or after
  // the read.
  const auto handle = [iteration] {
    return iteration == nullptr ? std::string("none") : std::to_string(*iteration);
  };
  nds::TraceArgs args;
  // Has to be taken before the read, which may overwrite *iteration.
  const std::string before = args.on() ? handle() : std::string();
  args.Num("ctx", context).Num("info", infoType).Num("all", all ? 1 : 0).Buf("names", names);
  const auto read = [&] {
    const NdsStatus status = Read(kind, context, infoType, all, names, iteration, result);
    // Read changes *iteration only on success, so after a failure it still names the caller's
    // handle. Erasing a handle the session does not hold does nothing.
    if (status != kNdsOk && iteration != nullptr && *iteration != -1) {
      nds::TheSession().iterations.erase(*iteration);
    }
    return status;
  };
  const auto trail = [&](nds::TraceArgs& done) {
    // A first read that leaves more to fetch under handle 4 shows as -1>4, and the one that
    // finishes it as 4>-1.
    if (done.on()) done.Text("iter", before + ">" + handle());
    done.Buf("result", result);
  };
  return nds::Call<NdsStatus>(call, args, read, trail);
}

// The result buffer a get reads, if the context and buffer are live.
NdsStatus Readable(NdsContext context, NdsBuffer* result, NdsBuffer** live) {
  // The context is judged before the buffer, so a call wrong in both gets kBadContext.
  if (!nds::LiveContext(context)) return kBadContext;
  *live = nds::LiveBuffer(result);
  return *live == nullptr ? kNoBuffer : kNdsOk;
}

// Opens a result for the gets that follow: TakeEntry refuses until the count was read. It can be
// read once per result, since a second reading would set defsLeft back to the full count while the
// position had moved on.
NdsStatus GetCount(std::uint32_t resultKind, NdsContext context, NdsBuffer* result,
                   std::uint32_t* count) {
  NdsBuffer* live = nullptr;
  NdsStatus status = Readable(context, result, &live);
  if (status != kNdsOk) return status;
  if (count == nullptr) return kBadArgument;
  nds::ResultCursor& cursor = live->cursor;
  if (!cursor.holds || cursor.kind != resultKind || cursor.countRead) return kOutOfOrder;
  cursor.countRead = true;
  cursor.defsLeft = cursor.count;
  *count = cursor.count;
  return kNdsOk;
}

// Reads the next definition's entry header and name; on success the cursor
// stands after the name and *entryEnd is where the entry ends.
NdsStatus TakeEntry(std::uint32_t resultKind, NdsBuffer* live, char* name, nds::ByteReader* reader,
                    std::size_t* entryEnd) {
  nds::ResultCursor& cursor = live->cursor;
  if (!cursor.holds || cursor.kind != resultKind || !cursor.countRead) return kOutOfOrder;
  // Once the last definition is taken, further gets end here without touching the bytes.
  if (cursor.defsLeft == 0) return kBufferExhausted;
  std::uint32_t length = 0;
  std::string& utf8 = cursor.name;
  // The stored length runs from the entry's first byte and includes the length field, so the start
  // is noted before reading: an entry at 100 with length 40 ends at 140.
  const std::size_t start = reader->pos();
  if (!reader->U32(&length) || !reader->Name(&utf8)) return kBufferExhausted;
  *entryEnd = start + length;
  return nds::TextOut(utf8, name, kNameArea);
}

// Takes the full fixed field whatever length says, so the fields after it stay at the same
// distance.
bool ReadIdentifier(nds::ByteReader* reader, std::uint32_t* length, std::uint8_t* bytes) {
  return reader->U32(length) && reader->Raw(bytes, nds::kIdentifierField);
}

// Reads into locals first and commits last. On failure name, info, position and defsLeft stay as
// they were, so a repeated call meets the same definition again.
NdsStatus GetAttr(NdsContext context, NdsBuffer* result, char* name, NdsAttrInfo* info) {
  NdsBuffer* live = nullptr;
  NdsStatus status = Readable(context, result, &live);
  if (status != kNdsOk) return status;
  if (name == nullptr) return kBadArgument;
  nds::ResultCursor& cursor = live->cursor;
  const bool full = cursor.infoType == kInfoFull;
  // info may be null when the result holds names only; it is then neither needed nor filled.
  if (full && info == nullptr) return kBadArgument;
  nds::ByteReader reader(live->bytes, cursor.pos);
  std::size_t entryEnd = 0;
  char area[kNameArea];
  if ((status = TakeEntry(nds::kResultAttrs, live, area, &reader, &entryEnd)) != kNdsOk) {
    return status;
  }
  NdsAttrInfo read{};
  if (full &&
      !(reader.U32(&read.flags) && reader.U32(&read.syntax) && reader.U32(&read.lower) &&
        reader.U32(&read.upper) && ReadIdentifier(&reader, &read.asn1Length, read.asn1Bytes))) {
    return kBufferExhausted;
  }
  // Copies the text and its terminator only, five bytes for "Room"; the rest of the caller's area
  // is left alone.
  std::memcpy(name, area, std::strlen(area) + 1);
  if (full) *info = read;
  // Goes to the entry's stated end rather than to where the reader stopped.
  cursor.pos = entryEnd;
  --cursor.defsLeft;
  return kNdsOk;
}

// Works as GetAttr does, but after a full entry it leaves the cursor inside the class, at its item
// lists, for GetItemCount and GetItem to walk.
NdsStatus GetClass(NdsContext context, NdsBuffer* result, char* name, NdsClassInfo* info) {
  NdsBuffer* live = nullptr;
  NdsStatus status = Readable(context, result, &live);
  if (status != kNdsOk) return status;
  if (name == nullptr) return kBadArgument;
  nds::ResultCursor& cursor = live->cursor;
  const bool full = cursor.infoType == kInfoFull;
  if (full && info == nullptr) return kBadArgument;
  // A class whose lists were not read to the end is skipped whole.
  nds::ByteReader reader(live->bytes, cursor.inClass ? cursor.entryEnd : cursor.pos);
  std::size_t entryEnd = 0;
  char area[kNameArea];
  if ((status = TakeEntry(nds::kResultClasses, live, area, &reader, &entryEnd)) != kNdsOk) {
    return status;
  }
  NdsClassInfo read{};
  if (full &&
      !(reader.U32(&read.flags) && ReadIdentifier(&reader, &read.asn1Length, read.asn1Bytes))) {
    return kBufferExhausted;
  }
  std::memcpy(name, area, std::strlen(area) + 1);
  if (full) *info = read;
  --cursor.defsLeft;
  // Kept so that the next GetClass can find the following entry however far the lists were read.
  cursor.entryEnd = entryEnd;
  // In a full entry the reader now stands at the first list's count. An entry without full
  // information has no lists to walk, so the cursor goes to its end and GetItemCount answers
  // kOutOfOrder.
  cursor.pos = full ? reader.pos() : entryEnd;
  cursor.inClass = full;
  cursor.listsLeft = full ? static_cast<std::uint32_t>(nds::kItemListCount) : 0;
  cursor.namesLeft = 0;
  cursor.listOpen = false;
  return kNdsOk;
}

// Opens the class's next item list. Lists come in their packed order and none can be passed over:
// every name of the open list must be taken before the next count is given.
NdsStatus GetItemCount(NdsContext context, NdsBuffer* result, std::uint32_t* count) {
  NdsBuffer* live = nullptr;
  NdsStatus status = Readable(context, result, &live);
  if (status != kNdsOk) return status;
  if (count == nullptr) return kBadArgument;
  nds::ResultCursor& cursor = live->cursor;
  if (!cursor.inClass || cursor.namesLeft != 0) return kOutOfOrder;
  if (cursor.listsLeft == 0) return kBufferExhausted;
  nds::ByteReader reader(live->bytes, cursor.pos);
  std::uint32_t n = 0;
  if (!reader.U32(&n)) return kBufferExhausted;
  cursor.pos = reader.pos();
  cursor.namesLeft = n;
  --cursor.listsLeft;
  // Set for an empty list too: GetItem then answers kBufferExhausted, not kOutOfOrder, and the
  // next GetItemCount can go straight on.
  cursor.listOpen = true;
  *count = n;
  return kNdsOk;
}

NdsStatus GetItem(NdsContext context, NdsBuffer* result, char* name) {
  NdsBuffer* live = nullptr;
  NdsStatus status = Readable(context, result, &live);
  if (status != kNdsOk) return status;
  if (name == nullptr) return kBadArgument;
  nds::ResultCursor& cursor = live->cursor;
  if (!cursor.inClass || !cursor.listOpen) return kOutOfOrder;
  if (cursor.namesLeft == 0) return kBufferExhausted;
  nds::ByteReader reader(live->bytes, cursor.pos);
  std::string& utf8 = cursor.name;
  if (!reader.Name(&utf8)) return kBufferExhausted;
  // Writes straight into the caller's area. If the name cannot be converted, the cursor has not
  // moved and the next call tries the same name.
  if ((status = nds::TextOut(utf8, name, kNameArea)) != kNdsOk) return status;
  cursor.pos = reader.pos();
  --cursor.namesLeft;
  return kNdsOk;
}

// Any live handle of the context ends, whatever operation the caller names.
NdsStatus CloseIteration(NdsContext context, NdsIteration iteration) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  // -1 is what a finished read leaves behind, so it has a status of its own, apart from handles
  // the session does not know.
  if (iteration == -1) return kInvalidIteration;
  const auto live = session.iterations.find(iteration);
  // Another context's handle gets the same answer as one that does not exist, and stays open.
  if (live == session.iterations.end() || live->second.context != context) {
    return kUnknownIteration;
  }
  session.iterations.erase(live);
  return kNdsOk;
}

// A get that fills a count, traced with the count it gave.
template <typename Get>
NdsStatus CountCall(nds::FaultableCall call, NdsContext context, NdsBuffer* result,
                    std::uint32_t* count, Get get) {
  nds::TraceArgs args;
  args.Num("ctx", context).Buf("buf", result);
  return nds::Call(call, args, [&] {
    const NdsStatus status = get();
    // count is read only after success, which both count gets refuse to give for a null pointer.
    if (status == kNdsOk) args.Num("count", *count);
    return status;
  });
}

// A get that hands out a name, traced with the name it gave.
template <typename Get>
NdsStatus NameCall(nds::FaultableCall call, NdsContext context, NdsBuffer* result, const char* name,
                   Get get) {
  nds::TraceArgs args;
  args.Num("ctx", context).Buf("buf", result);
  // The name is added to the trace inside the call, because before get has succeeded the caller's
  // area holds nothing to show.
  return nds::Call(call, args, [&] {
    const NdsStatus status = get();
    if (status == kNdsOk) args.Name("name", name);
    return status;
  });
}

}  // namespace

NdsStatus NWDSReadAttrDef(NdsContext context, std::uint32_t infoType, bool allAttrs,
                          NdsBuffer* names, NdsIteration* iteration, NdsBuffer* result) {
  return TracedRead("NWDSReadAttrDef", kAttrRead, context, infoType, allAttrs, names, iteration,
                    result);
}

NdsStatus NWDSReadClassDef(NdsContext context, std::uint32_t infoType, bool allClasses,
                           NdsBuffer* names, NdsIteration* iteration, NdsBuffer* result) {
  return TracedRead("NWDSReadClassDef", kClassRead, context, infoType, allClasses, names, iteration,
                    result);
}

// Must come before the first NWDSGetAttrDef on a result; on a result that holds classes it gives
// kOutOfOrder.
NdsStatus NWDSGetAttrCount(NdsContext context, NdsBuffer* result, std::uint32_t* count) {
  return CountCall("NWDSGetAttrCount", context, result, count,
                   [&] { return GetCount(nds::kResultAttrs, context, result, count); });
}

NdsStatus NWDSGetClassDefCount(NdsContext context, NdsBuffer* result, std::uint32_t* count) {
  return CountCall("NWDSGetClassDefCount", context, result, count,
                   [&] { return GetCount(nds::kResultClasses, context, result, count); });
}

// Goes with a class just taken by NWDSGetClassDef with full information, once for each of its
// lists.
NdsStatus NWDSGetClassItemCount(NdsContext context, NdsBuffer* result, std::uint32_t* count) {
  return CountCall("NWDSGetClassItemCount", context, result, count,
                   [&] { return GetItemCount(context, result, count); });
}

NdsStatus NWDSGetAttrDef(NdsContext context, NdsBuffer* result, char* name, NdsAttrInfo* info) {
  return NameCall("NWDSGetAttrDef", context, result, name,
                  [&] { return GetAttr(context, result, name, info); });
}

NdsStatus NWDSGetClassDef(NdsContext context, NdsBuffer* result, char* name, NdsClassInfo* info) {
  return NameCall("NWDSGetClassDef", context, result, name,
                  [&] { return GetClass(context, result, name, info); });
}

NdsStatus NWDSGetClassItem(NdsContext context, NdsBuffer* result, char* name) {
  return NameCall("NWDSGetClassItem", context, result, name,
                  [&] { return GetItem(context, result, name); });
}

// The operation is only traced; it has no part in which iteration ends.
NdsStatus NWDSCloseIteration(NdsContext context, NdsIteration iteration, std::uint32_t operation) {
  nds::TraceArgs args;
  args.Num("ctx", context).Num("iter", iteration).Num("op", operation);
  return nds::Call("NWDSCloseIteration", args, [&] { return CloseIteration(context, iteration); });
}

// The context is checked before the directory is reached through the session; past that, the
// status is the directory's own answer.
NdsStatus NdsCheckWholeSchema(NdsContext context) {
  return nds::Settled([&] {
    nds::Session& session = nds::TheSession();
    if (!nds::LiveContext(context)) return kBadContext;
    return session.directory->CheckWholeSchema();
  });
}

NdsStatus NdsCheckLoadOrder(NdsContext context) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  return session.directory->CheckLoadOrder();
}
