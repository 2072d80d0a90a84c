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

#include "common/archive_records.h"
#include "common/archive_walk.h"
#include "common/nwclient.h"
#include "common/run_context.h"

// What the lines above "[EOF]" say of each definition, for the served lines:
// each attribute's information block, and where each class's block begins,
// read again only for a served line that names it.
struct ArchiveLines {
  std::unordered_map<std::string, NdsAttrInfo> attrs;
  std::unordered_map<std::string, ClassPlace> classes;
};

// Reads the header and both sections, from wherever the walk stands, keeping
// each definition's line in *keep when it is not null and handing each base
// class, with its place among the file's classes, to onBaseClass when it is
// set. Returns 0 at "[EOF]", kArchiveUnread, or what onBaseClass returned
// other than 0; the walk's spot() says where it stopped.
NdsStatus ReadArchiveSections(
    ArchiveWalk& walk, ArchiveLines* keep,
    const std::function<NdsStatus(const ClassRecord&, std::size_t)>& onBaseClass);

// Hands one served line to the client, which checks it against the line
// above that it names: 0; kArchiveUnread after the reader's Malformed, for a
// line that names none or that the client refuses (its reason taken); or the
// status of another failure of the client's call, whose failure line it writes.
NdsStatus OfferServedLine(const RunContext& run, ArchiveWalk& walk, const ArchiveLines& lines,
                          const archive_format::ServedDefinition& served);

// The walk's served section, each line handed to the client as
// OfferServedLine does. Returns as ArchiveWalk::Served, or the status of
// another failure of the client's call, whose failure line it writes.
NdsStatus OfferServedSection(const RunContext& run, ArchiveWalk& walk, const ArchiveLines& lines);
