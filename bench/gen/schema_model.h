// Definitions of a generated schema, kept as the archive file's fields, and the
// archive text they make (CR LF lines, as scharch writes them).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/item_lists.h"
#include "common/nwclient.h"

namespace bench {

// A class block's item lines: super, containment, naming, mandatory, optional.
inline constexpr std::size_t kItemGroups = nds::kItemListCount;

struct GenAttr {
  std::string line;  // the whole attribute line, without its line end
  std::string name;
  bool base = false;
};

struct GenClass {
  std::string name;
  std::string headLine;  // the class definition line, when verbatim
  std::uint32_t flags = 0;
  std::string identifier;  // hex text
  std::array<std::vector<std::string>, kItemGroups> items;
  std::array<std::string, kItemGroups> itemLines;  // used instead of items when verbatim
  bool verbatim = false;  // copied from a file: itemLines hold the lines as they stood
  bool base = false;
};

struct GenSchema {
  std::vector<GenAttr> attrs;
  std::vector<GenClass> classes;
};

// The archive text of schema: "[Attributes]", attribute lines, "[Classes]",
// class blocks, "[EOF]", every line ending in CR LF.
std::string ArchiveText(const GenSchema& schema);

// Reads an archive file as it stands: attribute lines and class blocks kept
// verbatim. Returns false with *error set when the file is not in that form.
bool ReadArchiveFile(const std::string& path, GenSchema* schema, std::string* error);

}  // namespace bench
