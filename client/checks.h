// The checks the client makes of a change against its copy of the schema
// that do not need the session, shared with ndstree so that its edits refuse
// what a change through the client refuses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "client/directory.h"
#include "client/schema.h"
#include "common/nwclient.h"

namespace nds {

class CodePage;  // client/codepage.h
class Findings;  // client/findings.h

// Whether utf8 holds a control character (a byte below 0x20, or 0x7F), which
// no definition's name may hold: it would reach consoles and logs raw.
bool HasControlCharacter(std::string_view utf8);

// Whether the definition, with full information, fits an empty result buffer
// of kNdsBufferSize bytes, so that a schema read can hand it out. A tree
// holding one that does not cannot be archived; every definition an archive
// can hold fits.
bool FitsOneResult(const AttrDef& def);
bool FitsOneResult(const SchemaClass& def);

// Whether each of the class's five item lists fits one line of an archive:
// its names in codePage (UTF-8 where it cannot hold one, or without a code
// page), a comma between
// two, at most archive_format::kMaxLineLength bytes, so that the archive's
// readers take the class back whole.
bool FitsArchiveLines(const SchemaClass& def, const CodePage* codePage);

// The checks of adding the optional attributes in *names to the class at
// position: each is an attribute of the schema (kMissingAttribute), neither
// in the class's optional list nor named twice (kAlreadyOptional), and the
// class with them still fits one result and, in codePage, the lines of an
// archive (kDefinitionTooLarge). Returns 0 with each name replaced by the
// tree's own spelling; on failure the status, with *names partly replaced.
// With found, each refusal goes there too, with its reason (a check-only
// call's go on past the first).
NdsStatus CheckOptionals(const Schema& schema, std::size_t position, const CodePage* codePage,
                         std::vector<std::string>* names, Findings* found = nullptr);

}  // namespace nds
