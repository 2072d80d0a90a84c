// ndstree's own reading and writing of schema archive text: the attribute
// and class definitions of a tree in the archive's line format, names in the
// tree's code page on the text side and UTF-8 on the store side.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/codepage.h"
#include "client/store.h"

namespace nds::treetext {

struct Definitions {
  std::vector<AttrDef> attrs;
  std::vector<ClassDef> classes;
};

// Parses archive text ("[Attributes]", attribute lines, "[Classes]", class
// blocks of a definition line and five item lines, "[EOF]"; lines end in
// CR LF or LF; nothing after "[EOF]" is read) through the restore's own
// reader (common/archive_reader.h), so it takes exactly the lines schrest takes.
// Names must also be text of the code page, as the store holds UTF-8.
// Returns true and sets *schema, or false with *error as
// "<fileName>:<line>: <what is wrong>".
bool ParseArchive(std::string_view text, const std::string& fileName, const CodePage& codePage,
                  Definitions* schema, std::string* error);

// Reads and parses the file at path; a file that cannot be read is an error too.
bool ReadArchiveFile(const std::string& path, const CodePage& codePage, Definitions* schema,
                     std::string* error);

// Writes the schema as archive text, as the archive program writes it:
// numbers as signed 32-bit decimals, identifiers in lower-case hex, item
// names joined by ",", each line ending in lineEnd. Returns false with
// *error when a name cannot be written (not in the code page, or holding a
// comma or a line end that the format cannot hold).
bool FormatArchive(const Definitions& schema, const CodePage& codePage, std::string_view lineEnd,
                   std::string* text, std::string* error);

inline constexpr std::string_view kArchiveLineEnd = "\r\n";

}  // namespace nds::treetext
