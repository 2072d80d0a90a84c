// The writing side of SCHEMA.DAT: the text of each kind of line, and a writer
// that puts lines into the open data file and remembers the first failed write.
//
// The line texts carry no line end; DataWriter adds CR LF to every line on
// every host, so an archive reads the same everywhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/archive_format.h"
#include "common/nwclient.h"

namespace archive {

// The format's pieces (common/archive_format.h) under the names the dump uses.
using archive_format::DefinitionNameFault;
using archive_format::FitsArchive;
using archive_format::IdentifierText;
using archive_format::ItemNameFault;
using archive_format::kAttributesMarker;
using archive_format::kClassesMarker;
using archive_format::kLineEnd;
using archive_format::NameFault;
inline constexpr std::string_view kEndMarker = archive_format::kEofMarker;
// A 32-bit field as the file holds it: signed decimal, so 4294967295 is "-1".
inline std::string NumberField(std::uint32_t value) { return archive_format::NumberText(value); }

// "name,flags,syntax,lower,upper,length,identifier".
std::string AttrLine(std::string_view name, const NdsAttrInfo& info);

// "name,flags,length,identifier".
std::string ClassLine(std::string_view name, const NdsClassInfo& info);

// The names of one item list joined by ","; "" for an empty list.
std::string ItemLine(const std::vector<std::string>& names);
// Adds a name to an item line being built, after a "," unless the line is
// still empty (a name never is).
void AppendItem(std::string* line, std::string_view name);

// Writes lines to a file it does not own. The first failed write or flush is
// kept with its errno; from then on nothing more is written, so the file
// holds only what reached it before the failure.
class DataWriter {
 public:
  // A null file fails every write (errno EBADF).
  explicit DataWriter(std::FILE* file);

  // Writes text and CR LF. Returns false when this or an earlier write failed.
  bool WriteLine(std::string_view text);
  // Hands buffered lines to the system. Returns false on failure, as WriteLine.
  bool Flush();

  bool failed() const { return failed_; }
  // errno of the first failure; 0 while none.
  int error() const { return error_; }

 private:
  bool Fail();

  std::FILE* file_;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace archive
