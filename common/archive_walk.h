// One walk of SCHEMA.DAT through the reader schrest uses: the header, the
// attribute lines, the class blocks up to "[EOF]", then the section of
// definitions as the archive's directory served them, when one follows.
// Every reader of the format (schrest's stages and read-ahead, scharch's
// read-back, schdiff, ndstree) takes the definitions from it in file order and
// keeps only what it needs: a class block read once can be read again from
// the place the walk gave it, so nobody has to keep every class to find one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "common/archive_format.h"
#include "common/archive_reader.h"
#include "common/archive_records.h"
#include "common/nwclient.h"
#include "common/served_text.h"

// Where a walk stopped: the section, and the line of the definition whose
// line or block the reader refused (the line itself outside a class block).
enum class ArchiveSection { kHeader, kAttributes, kClasses, kServed };
struct ArchiveSpot {
  ArchiveSection section = ArchiveSection::kHeader;
  long definitionLine = 0;
};

// Where a class block begins: its byte offset in the file and the number of
// the line before it.
struct ClassPlace {
  long offset = -1;
  long lineBefore = 0;
};

// A status of a walk: the reader met a line it refuses or could not read on
// (its fault() or lastErrno() says which).
inline constexpr NdsStatus kArchiveUnread = 1;

// What takes each line of a served section: 0, kArchiveUnread after the
// reader's Malformed, or another status that ends the section.
using ServedLineTaker = std::function<NdsStatus(const archive_format::ServedDefinition&)>;

class ArchiveWalk {
 public:
  // Walks from wherever file stands. Names are counted in characters of
  // codePage, the tree's: there is no default.
  ArchiveWalk(std::FILE* file, std::uint16_t codePage);
  ArchiveWalk(const ArchiveWalk&) = delete;
  ArchiveWalk& operator=(const ArchiveWalk&) = delete;

  // The "[Attributes]" line: kRead, kMalformed or kFailed.
  ReadResult Header();
  // Fills a fresh record from the next attribute line: kRead; kMarker at
  // "[Classes]"; kMalformed or kFailed, and nothing of the line is taken.
  ReadResult NextAttr(AttrRecord* record);
  // Fills a fresh record from the next class block: kRead; kMarker at
  // "[EOF]"; kMalformed or kFailed, the record holding the lists read before
  // the failed line. With place set, *place says where the block began.
  ReadResult NextClass(ClassRecord* record, ClassPlace* place = nullptr);

  // After "[EOF]": whether the next line opens the section of served
  // definitions. False also when it cannot be read (lastErrno() says whether
  // that was an error) or is malformed.
  bool ServedSectionFollows();
  // Reads the lines of the served section to the end of the file, each handed
  // to take after the section's own rules: a second line for one definition
  // (the same kind and name, a syntax's OID in any letter case), and a raw
  // carriage return or line feed inside a text (a writer escapes both), are
  // malformed lines with their own reasons. Returns 0, kArchiveUnread (the
  // reader's fault() and faultLine() say which and why), or what take gave.
  NdsStatus Served(const ServedLineTaker& take);

  // Reads the class block at place again, then stands where it stood:
  // kRead; or kMalformed or kFailed, with the reader's fault or errno set.
  ReadResult ClassAt(const ClassPlace& place, ClassRecord* record);

  ArchiveReader& reader() { return reader_; }
  const ArchiveReader& reader() const { return reader_; }
  // The definition the walk is at, or stopped at.
  const ArchiveSpot& spot() const { return spot_; }

 private:
  // A file that cannot be put at a place or back: a malformed line.
  ReadResult CannotGoBack(long line);

  ArchiveReader reader_;
  ArchiveSpot spot_;
};
