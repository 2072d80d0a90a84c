// One pass over a whole archive through the reader schrest uses: the lines
// above "[EOF]" into records, then the section of definitions as the
// archive's directory served them, each served line handed to the client,
// which checks it against the line above that it names (NdsOfferServed*).
// schrest makes the pass before its first change; scharch makes it over the
// archive it has just written, before that archive may replace the last one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>

#include "common/archive_reader.h"
#include "common/archive_records.h"
#include "common/nwclient.h"
#include "common/run_context.h"

// What the lines above "[EOF]" say of each definition, for the served lines.
struct ArchiveLines {
  std::unordered_map<std::string, NdsAttrInfo> attrs;
  std::unordered_map<std::string, NdsClassInfo> classes;
};

// Where a pass stopped: the section, and the line of the definition whose
// line or block the reader refused (the line itself outside a class block).
enum class ArchiveSection { kHeader, kAttributes, kClasses, kServed };
struct ArchiveSpot {
  ArchiveSection section = ArchiveSection::kHeader;
  long definitionLine = 0;
};

// A status of a pass: the reader met a line it refuses or could not read on
// (its fault() or lastErrno() says which).
inline constexpr NdsStatus kArchiveUnread = 1;

// Reads the header and both sections, from wherever the reader's file
// stands, keeping each definition's line in *keep when it is not null and
// handing each base class, with its place among the file's classes, to
// onBaseClass when it is set. Returns 0 at "[EOF]", kArchiveUnread, or what
// onBaseClass returned other than 0; *spot says where it stopped.
NdsStatus ReadArchiveSections(
    ArchiveReader& reader, ArchiveLines* keep,
    const std::function<NdsStatus(const ClassRecord&, std::size_t)>& onBaseClass,
    ArchiveSpot* spot);

// Whether the line after "[EOF]" opens the section of served definitions.
bool AtServedSection(ArchiveReader& reader);

// Hands each line of the served section to the client, to the end of the
// file. Returns 0; kArchiveUnread for a line the reader or the client
// refuses (the reader's fault() says why, with the client's reason), spot
// naming it; or the status of another failure of the client's call, whose
// failure line it writes.
NdsStatus OfferServedSection(const RunContext& run, ArchiveReader& reader,
                             const ArchiveLines& lines, ArchiveSpot* spot);
