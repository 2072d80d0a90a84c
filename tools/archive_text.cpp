#include "tools/archive_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "common/archive_format.h"

namespace nds::treetext {
namespace {

using archive_format::EqualsIgnoringAsciiCase;
using archive_format::kAttributesMarker;
using archive_format::kClassesMarker;
using archive_format::kEofMarker;
using archive_format::kMaxIdentifierLength;
using archive_format::SplitFields;

constexpr std::size_t kReadChunk = 65536;
constexpr const char* kItemListNames[kItemListCount] = {"super classes", "containment classes",
                                                        "naming attributes", "mandatory attributes",
                                                        "optional attributes"};

class Parser {
 public:
  Parser(std::string_view text, const std::string& fileName, const CodePage& codePage)
      : text_(text), fileName_(fileName), codePage_(codePage) {}

  bool Parse(Definitions* schema, std::string* error) {
    Definitions parsed;
    const bool ok = ParseHeader() && ParseAttributes(&parsed) && ParseClasses(&parsed);
    if (!ok) {
      *error = fileName_ + ":" + std::to_string(lineNumber_) + ": " + fault_;
      return false;
    }
    *schema = std::move(parsed);
    return true;
  }

 private:
  // Takes the next line without its line end; false at the end of the text.
  bool NextLine(std::string_view* line) {
    ++lineNumber_;
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view taken = text_.substr(pos_, end - pos_);
    if (!taken.empty() && taken.back() == '\r') taken.remove_suffix(1);
    pos_ = end + 1;
    *line = taken;
    return true;
  }

  bool Fail(std::string what) {
    fault_ = std::move(what);
    return false;
  }

  bool ParseHeader() {
    std::string_view line;
    if (!NextLine(&line)) return Fail("the file is empty; it must start with \"[Attributes]\"");
    const std::vector<std::string_view> fields = SplitFields(line);
    if (fields.empty() || !EqualsIgnoringAsciiCase(fields[0], kAttributesMarker)) {
      return Fail("the first line is not \"[Attributes]\"");
    }
    return true;
  }

  bool ParseAttributes(Definitions* schema) {
    std::string_view line;
    while (NextLine(&line)) {
      const std::vector<std::string_view> fields = SplitFields(line);
      if (fields.empty()) return Fail("empty line where an attribute line is expected");
      if (EqualsIgnoringAsciiCase(fields[0], kClassesMarker)) return true;
      AttrDef def;
      if (!ParseAttrLine(fields, &def)) return false;
      schema->attrs.push_back(std::move(def));
    }
    return Fail("the file ends before its \"[Classes]\" line");
  }

  bool ParseClasses(Definitions* schema) {
    std::string_view line;
    while (NextLine(&line)) {
      const std::vector<std::string_view> fields = SplitFields(line);
      if (fields.empty()) return Fail("empty line where a class definition line is expected");
      if (EqualsIgnoringAsciiCase(fields[0], kEofMarker)) return true;
      ClassDef def;
      if (!ParseClassLine(fields, &def) || !ParseItemLines(&def)) return false;
      schema->classes.push_back(std::move(def));
    }
    return Fail("the file ends before its \"[EOF]\" line");
  }

  bool ParseAttrLine(const std::vector<std::string_view>& fields, AttrDef* def) {
    if (fields.size() < 6 || fields.size() > 7) {
      return Fail("attribute line has " + std::to_string(fields.size()) +
                  " fields; it needs 7 (6 when the identifier is empty)");
    }
    static constexpr const char* kFieldNames[] = {"flags", "syntax", "lower bound", "upper bound"};
    std::uint32_t* targets[] = {&def->flags, &def->syntax, &def->lower, &def->upper};
    if (!ConvertName(fields[0], &def->name)) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      if (!Number(fields[i + 1], kFieldNames[i], targets[i])) return false;
    }
    return Identifier(fields[5], fields.size() == 7 ? fields[6] : std::string_view(), &def->asn1);
  }

  bool ParseClassLine(const std::vector<std::string_view>& fields, ClassDef* def) {
    if (fields.size() < 3 || fields.size() > 4) {
      return Fail("class definition line has " + std::to_string(fields.size()) +
                  " fields; it needs 4 (3 when the identifier is empty)");
    }
    return ConvertName(fields[0], &def->name) && Number(fields[1], "flags", &def->flags) &&
           Identifier(fields[2], fields.size() == 4 ? fields[3] : std::string_view(), &def->asn1);
  }

  bool ParseItemLines(ClassDef* def) {
    for (std::size_t list = 0; list < kItemListCount; ++list) {
      std::string_view line;
      if (!NextLine(&line)) {
        return Fail("the file ends before the " + std::string(kItemListNames[list]) +
                    " line of class <" + def->name + ">");
      }
      for (std::string_view field : SplitFields(line)) {
        std::string name;
        if (!ConvertName(field, &name)) return false;
        def->items[list].push_back(std::move(name));
      }
    }
    return true;
  }

  bool Number(std::string_view field, const char* what, std::uint32_t* value) {
    const std::optional<std::uint32_t> parsed = archive_format::ParseNumber(field);
    if (!parsed) {
      return Fail(std::string(what) + " \"" + std::string(field) + "\" is not a 32-bit number");
    }
    *value = *parsed;
    return true;
  }

  bool Identifier(std::string_view lengthField, std::string_view hex,
                  std::vector<std::uint8_t>* bytes) {
    std::uint32_t length = 0;
    if (!Number(lengthField, "identifier length", &length)) return false;
    if (length > kMaxIdentifierLength) {
      return Fail("identifier length " + std::string(lengthField) + " is outside 0 to 32");
    }
    if (hex.size() != 2 * std::size_t{length}) {
      return Fail("identifier \"" + std::string(hex) + "\" has " + std::to_string(hex.size()) +
                  " hex digits; its length " + std::to_string(length) + " needs " +
                  std::to_string(2 * length));
    }
    std::uint8_t parsed[kMaxIdentifierLength] = {};
    if (!archive_format::DecodeIdentifier(hex, length, parsed)) {
      return Fail("identifier \"" + std::string(hex) + "\" holds a character that is not hex");
    }
    bytes->assign(parsed, parsed + length);
    return true;
  }

  bool ConvertName(std::string_view field, std::string* name) {
    if (codePage_.ToUtf8(field, name)) return true;
    return Fail("name \"" + std::string(field) + "\" is not text of code page " +
                std::to_string(codePage_.number()));
  }

  std::string_view text_;
  const std::string& fileName_;
  const CodePage& codePage_;
  std::size_t pos_ = 0;
  std::size_t lineNumber_ = 0;
  std::string fault_;
};

class Writer {
 public:
  Writer(const CodePage& codePage, std::string_view lineEnd, std::string* error)
      : codePage_(codePage), lineEnd_(lineEnd), error_(error) {}

  bool Write(const Definitions& schema, std::string* text) {
    Line(kAttributesMarker);
    for (const AttrDef& def : schema.attrs) {
      if (!Name(def.name)) return false;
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

  void Identifier(const std::vector<std::uint8_t>& bytes) {
    out_ += std::to_string(bytes.size()) + ",";
    out_ += archive_format::IdentifierText(static_cast<std::uint32_t>(bytes.size()), bytes.data());
  }

  bool Name(const std::string& name) {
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

bool ParseArchive(std::string_view text, const std::string& fileName, const CodePage& codePage,
                  Definitions* schema, std::string* error) {
  return Parser(text, fileName, codePage).Parse(schema, error);
}

namespace {

// What a file that is not a regular file is, for the refusal.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Opens path for reading only when it is a regular file. The open does not
// block (a FIFO without a writer would hang it) and the test is made on the
// opened file, so nothing can be swapped in between.
FILE* OpenRegularFile(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = path + ": cannot open the file (" + std::strerror(errno) + ")";
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    *error = path + ": cannot open the file (" + std::strerror(errno) + ")";
    close(fd);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file (" + KindOf(info.st_mode) + ")";
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    *error = path + ": cannot open the file (" + std::strerror(errno) + ")";
    close(fd);
  }
  return file;
}

}  // namespace

bool ReadArchiveFile(const std::string& path, const CodePage& codePage, Definitions* schema,
                     std::string* error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(OpenRegularFile(path, error), &std::fclose);
  if (file == nullptr) return false;
  std::string text;
  char chunk[kReadChunk];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) text.append(chunk, got);
  if (std::ferror(file.get())) {
    *error = path + ": cannot read the file (" + std::strerror(errno) + ")";
    return false;
  }
  return ParseArchive(text, path, codePage, schema, error);
}

bool FormatArchive(const Definitions& schema, const CodePage& codePage, std::string_view lineEnd,
                   std::string* text, std::string* error) {
  return Writer(codePage, lineEnd, error).Write(schema, text);
}

}  // namespace nds::treetext
