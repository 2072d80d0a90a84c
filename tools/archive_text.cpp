/*
 * Converts a tree's schema definitions to and from archive text. Reading, from a string or from a
 * file on disk, goes through one Loader, which pulls records off a stream in file order (header,
 * attributes, classes) and converts each name from the archive's code page to UTF-8. Writing goes
 * through a Writer, which builds the text in the same order and converts names back. Both
 * directions work on a private result and hand it over only at the end, so a failure leaves the
 * caller's output as it was and puts one message in *error.
 */
#include "tools/archive_text.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/archive_format.h"
#include "common/archive_records.h"
#include "common/archive_walk.h"
#include "host/files.h"

namespace nds::treetext {
namespace {

using archive_format::kAttributesMarker;
using archive_format::kClassesMarker;
using archive_format::kEofMarker;

// Reads an archive through the restore's own reader, so ndstree takes and
// refuses exactly the lines schrest does, and turns its records into the
// store's definitions, names in UTF-8.
class Loader {
 public:
  Loader(std::FILE* file, const std::string& fileName, const CodePage& codePage)

      : walk_(file, codePage.number()),
        reader_(walk_.reader()),
        fileName_(fileName),
        codePage_(codePage) {}

  // The three stages share one stream position, so they must run in this order, and the first
  // failure stops the rest. The failing stage has by then set faultLine_ and fault_, which become
  // "fileName:line: fault".
  bool Load(Definitions* schema, std::string* error) {
    Definitions loaded;
    if (!LoadHeader() || !LoadAttributes(&loaded) || !LoadClasses(&loaded)) {
      *error = fileName_ + ":" + std::to_string(faultLine_) + ": " + fault_;
      return false;
    }
    *schema = std::move(loaded);
    return true;
  }

 private:
  // Returns false in every case, so a caller can record the fault and leave in one statement.
  bool Fail(long line, std::string what) {
    faultLine_ = line;
    fault_ = std::move(what);
    return false;
  }

  // A read that gave neither a record nor the marker: the reader's own fault
  // for a malformed line, else the end of the file (`ends` says before what)
  // or the system's error.
  bool FailRead(ReadResult result, const std::string& ends) {
    // A malformed line has been read and counted, so its own number is reported. In the two cases
    // below the line could not be read, so the fault lies one past the last line counted.
    if (result == ReadResult::kMalformed) return Fail(reader_.lineNumber(), reader_.fault());
    if (reader_.lastErrno() != 0) {
      return Fail(reader_.lineNumber() + 1,
                  std::string("cannot read the file (") + std::strerror(reader_.lastErrno()) + ")");
    }
    return Fail(reader_.lineNumber() + 1, "the file ends before " + ends);
  }

  bool LoadHeader() {
    const ReadResult result = walk_.Header();
    if (result == ReadResult::kRead) return true;
    // A failed read without a system error means that the stream ended before any line, which gets
    // a clearer message than FailRead would give.
    if (result == ReadResult::kFailed && reader_.lastErrno() == 0) {
      return Fail(1, "the file is empty; it must start with \"[Attributes]\"");
    }
    return FailRead(result, "its first line");
  }

  bool LoadAttributes(Definitions* schema) {
    for (;;) {
      AttrRecord record{};
      const ReadResult result = walk_.NextAttr(&record);
      if (result == ReadResult::kMarker) return true;
      if (result != ReadResult::kRead) return FailRead(result, "its \"[Classes]\" line");
      AttrDef def;
      // An attribute takes a single line, so the reader's current line is still the one that holds
      // this name.
      if (!ConvertName(record.name, reader_.lineNumber(), &def.name)) return false;
      def.flags = record.info.flags;
      def.syntax = record.info.syntax;
      def.lower = record.info.lower;
      def.upper = record.info.upper;
      def.asn1.assign(record.info.asn1Bytes, record.info.asn1Bytes + record.info.asn1Length);
      schema->attrs.push_back(std::move(def));
    }
  }

  bool LoadClasses(Definitions* schema) {
    for (;;) {
      // Taken before the read, because NextClass moves on over the item list lines as well and
      // later messages need the line where the class began.
      const long definitionLine = reader_.lineNumber() + 1;
      ClassRecord record{};
      const ReadResult result = walk_.NextClass(&record);
      if (result == ReadResult::kMarker) return true;
      if (result == ReadResult::kFailed && reader_.lineNumber() >= definitionLine) {
        const std::size_t list = static_cast<std::size_t>(reader_.lineNumber() - definitionLine);
        return FailRead(result, "the " + std::string(kItemListNames[list]) + " line of class <" +
                                    record.name + ">");
      }
      if (result != ReadResult::kRead) return FailRead(result, "its \"[EOF]\" line");
      ClassDef def;
      if (!ConvertClass(record, definitionLine, &def)) return false;
      schema->classes.push_back(std::move(def));
    }
  }

  bool ConvertClass(const ClassRecord& record, long definitionLine, ClassDef* def) {
    if (!ConvertName(record.name, definitionLine, &def->name)) return false;
    def->flags = record.info.flags;
    def->asn1.assign(record.info.asn1Bytes, record.info.asn1Bytes + record.info.asn1Length);
    // The order here must match the order of the list lines in the archive, since the index serves
    // both as the slot in def->items and as the line offset.
    const NameList* const lists[kItemListCount] = {&record.superClasses, &record.containmentClasses,
                                                   &record.namingAttrs, &record.mandatoryAttrs,
                                                   &record.optionalAttrs};
    for (std::size_t list = 0; list < kItemListCount; ++list) {
      const long line = definitionLine + 1 + static_cast<long>(list);
      for (const char* item : *lists[list]) {
        std::string name;
        if (!ConvertName(item, line, &name)) return false;
        def->items[list].push_back(std::move(name));
      }
    }
    return true;
  }

  bool ConvertName(std::string_view field, long line, std::string* name) {
    if (codePage_.ToUtf8(field, name)) return true;
    return Fail(line, "name \"" + std::string(field) + "\" is not text of code page " +
                          std::to_string(codePage_.number()));
  }

  // Must stay declared before reader_, which is bound to the reader inside walk_ during
  // construction.
  ArchiveWalk walk_;
  ArchiveReader& reader_;
  // Held by reference, like the code page, so a Loader must not outlive the arguments it was built
  // from; the callers use it as a temporary within one statement.
  const std::string& fileName_;
  const CodePage& codePage_;
  long faultLine_ = 0;
  std::string fault_;
};

// Collects the text in out_ and moves it out at the end, so one Writer serves for one Write call.
class Writer {
 public:
  Writer(const CodePage& codePage, std::string_view lineEnd, std::string* error)
      : codePage_(codePage), lineEnd_(lineEnd), error_(error) {}

  bool Write(const Definitions& schema, std::string* text) {
    Line(kAttributesMarker);
    for (const AttrDef& def : schema.attrs) {
      if (!Name(def.name)) return false;
      // The order is the field order of the line: "Locker Code,35,3,1,32,3,2a0304" has flags 35,
      // syntax 3, lower 1 and upper 32, followed by the identifier's length and bytes.
      for (const std::uint32_t field : {def.flags, def.syntax, def.lower, def.upper}) {
        out_ += ',';
        out_ += archive_format::NumberText(field);
      }
      out_ += ',';
      Identifier(def.asn1);
      out_ += lineEnd_;
    }
    Line(kClassesMarker);
    for (const ClassDef& def : schema.classes) {
      if (!Name(def.name)) return false;
      out_ += ',';
      out_ += archive_format::NumberText(def.flags);
      out_ += ',';
      Identifier(def.asn1);
      out_ += lineEnd_;
      for (const std::vector<std::string>& list : def.items) {
        for (std::size_t i = 0; i < list.size(); ++i) {
          if (i > 0) out_ += ',';
          if (!Name(list[i])) return false;
        }
        // Written for an empty list too, because a list is known only by its line's position below
        // the definition.
        out_ += lineEnd_;
      }
    }
    Line(kEofMarker);
    *text = std::move(out_);
    return true;
  }

 private:
  void Line(std::string_view text) {
    out_ += text;
    out_ += lineEnd_;
  }

  // Writes the byte count, a comma and then the bytes. An empty identifier still gives "0,", which
  // is why a class line can end in a comma, as in "Equipment Locker,2,0,".
  void Identifier(const std::vector<std::uint8_t>& bytes) {
    out_ += std::to_string(bytes.size()) + ",";
    out_ += archive_format::IdentifierText(static_cast<std::uint32_t>(bytes.size()), bytes.data());
  }

  bool Name(const std::string& name) {
    // Names are written without quoting, so a comma or line end inside one would be read back as a
    // field or line boundary.
    if (!archive_format::FitsArchive(name)) {
      *error_ = "name <" + name + "> holds a comma or a line end, which archive text cannot hold";
      return false;
    }
    std::string converted;
    if (!codePage_.FromUtf8(name, &converted)) {
      *error_ = "name <" + name + "> cannot be written in code page " +
                std::to_string(codePage_.number());
      return false;
    }
    out_ += converted;
    return true;
  }

  const CodePage& codePage_;
  std::string_view lineEnd_;
  std::string* error_;
  std::string out_;
};

}  // namespace

// fileName only labels the messages; no file of that name is opened.
bool ParseArchive(std::string_view text, const std::string& fileName, const CodePage& codePage,
                  Definitions* schema, std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(host::OpenTextStream(text), &std::fclose);
  if (file == nullptr) {
    *error = fileName + ": cannot read the text (" + std::strerror(errno) + ")";
    return false;
  }
  return Loader(file.get(), fileName, codePage).Load(schema, error);
}

namespace {

// What a file that is not a regular file is, for the refusal.
std::string KindOf(host::FileKind kind) {
  switch (kind) {
    case host::FileKind::kFolder:
      return "a folder";
    case host::FileKind::kFifo:
      return "a FIFO";
    case host::FileKind::kCharacterDevice:
      return "a character device";
    case host::FileKind::kBlockDevice:
      return "a block device";
    case host::FileKind::kSocket:
      return "a socket";
    default:
      return "not a plain file";
  }
}

// Opens path for reading only when it is a regular file, without blocking (a
// FIFO without a writer would hang the open).
FILE* OpenRegularFile(const std::string& path, std::string* error) {
  // Decides the message when no stream comes back: a missing or regular file failed in the open
  // itself, so errno explains it, while another kind was turned down for what it is.
  host::FileKind kind = host::FileKind::kMissing;
  FILE* file = host::OpenForReading(path, &kind);
  if (file != nullptr) return file;
  if (kind == host::FileKind::kMissing || kind == host::FileKind::kRegular) {
    *error = path + ": cannot open the file (" + std::strerror(errno) + ")";
  } else {
    *error = path + ": not a regular file (" + KindOf(kind) + ")";
  }
  return nullptr;
}

}  // namespace

bool ReadArchiveFile(const std::string& path, const CodePage& codePage, Definitions* schema,
                     std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(OpenRegularFile(path, error), &std::fclose);
  // OpenRegularFile has already filled *error.
  if (file == nullptr) return false;
  return Loader(file.get(), path, codePage).Load(schema, error);
}

// lineEnd closes every line, the "[EOF]" line included.
bool FormatArchive(const Definitions& schema, const CodePage& codePage, std::string_view lineEnd,
                   std::string* text, std::string* error) {
  return Writer(codePage, lineEnd, error).Write(schema, text);
}

}  // namespace nds::treetext
