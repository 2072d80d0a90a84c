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
#include <vector>

#include "common/archive_reader.h"
#include "common/archive_records.h"
#include "common/nwclient.h"
#include "common/run_context.h"
#include "common/served_text.h"

// What the lines above "[EOF]" say of each definition, for the served lines:
// each class's record is kept as read, and its lists are copied out only for
// a served line that names it.
struct ArchiveLines {
  std::unordered_map<std::string, NdsAttrInfo> attrs;
  std::unordered_map<std::string, ClassRecord> classes;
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

// What takes each line of a served section: 0, kArchiveUnread after the
// reader's Malformed, or another status that ends the section.
using ServedLineTaker = std::function<NdsStatus(const archive_format::ServedDefinition&)>;

// Reads the lines of the served section to the end of the file, each handed
// to take after the section's own rules: a second line for one definition
// (the same kind and name, a syntax's OID in any letter case), and a raw
// carriage return or line feed inside a text (a writer escapes both), are
// malformed lines with their own reasons. Returns 0, kArchiveUnread (the
// reader's fault() and faultLine() say which and why), or what take gave;
// spot names the line's definition.
NdsStatus ReadServedSection(ArchiveReader& reader, const ServedLineTaker& take, ArchiveSpot* spot);

// Hands one served line to the client, which checks it against the line
// above that it names: 0; kArchiveUnread after the reader's Malformed, for a
// line that names none or that the client refuses (its reason taken); or the
// status of another failure of the client's call, whose failure line it writes.
NdsStatus OfferServedLine(const RunContext& run, ArchiveReader& reader, const ArchiveLines& lines,
                          const archive_format::ServedDefinition& served);

// ReadServedSection, handing each line to the client, which checks it
// against the line above that it names: a line that names none, or that the
// client refuses (its reason taken), is malformed too. Returns as
// ReadServedSection, or the status of another failure of the client's call,
// whose failure line it writes.
NdsStatus OfferServedSection(const RunContext& run, ArchiveReader& reader,
                             const ArchiveLines& lines, ArchiveSpot* spot);
