/*
 * Turns schemas into archive text and back. The text is a header line, attribute lines, a classes
 * marker, a fixed-size block of lines for each class and an end marker. Reading keeps the raw
 * lines beside the parsed fields and marks the classes verbatim, so that writing them again
 * repeats their text, while generated classes are put together from their fields.
 */
#include "bench/gen/schema_model.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

constexpr char kLineEnd[] = "\r\n";

void AppendLine(std::string* text, const std::string& line) {
  *text += line;
  *text += kLineEnd;
}

// An empty list gives an empty line, which still has to be written to hold its group's place in
// the block. Names are not quoted, so they must not contain commas.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string line;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ',';
    line += names[i];
  }
  return line;
}

// Accepts lines ending in LF or CRLF and a last line with no ending. Blank lines are kept, since
// they stand for empty groups: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> SplitNames(const std::string& line) {
  std::vector<std::string> names;
  // Without this an empty line would give one empty name.
  if (line.empty()) return names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    // With no comma left, comma is npos and the count exceeds what remains, so substr takes the
    // rest. A trailing comma yields an empty last field.
    names.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

// The marker must be given in lower case, as only the line is folded.
bool IsMarker(const std::string& line, const char* marker) {
  if (line.size() != std::char_traits<char>::length(marker)) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != marker[i]) return false;
  }
  return true;
}

}  // namespace

std::string ArchiveText(const GenSchema& schema) {
  std::string text;
  AppendLine(&text, "[Attributes]");
  for (const GenAttr& attr : schema.attrs) AppendLine(&text, attr.line);
  AppendLine(&text, "[Classes]");
  for (const GenClass& cls : schema.classes) {
    // Changes to name, flags or items of a verbatim class do not show in the output.
    if (cls.verbatim) {
      AppendLine(&text, cls.headLine);
    } else {
      std::string head = cls.name;
      head += ',' + std::to_string(static_cast<std::int32_t>(cls.flags));
      head += ',' + std::to_string(cls.identifier.size() / 2);
      head += ',' + cls.identifier;
      AppendLine(&text, head);
    }
    for (std::size_t g = 0; g < kItemGroups; ++g) {
      AppendLine(&text, cls.verbatim ? cls.itemLines[g] : JoinNames(cls.items[g]));
    }
  }
  AppendLine(&text, "[EOF]");
  return text;
}

// Appends to schema. On failure it returns false with error set, and schema may already hold the
// definitions read so far.
bool ReadArchiveFile(const std::string& path, GenSchema* schema, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  std::stringstream content;
  content << in.rdbuf();
  const std::vector<std::string> lines = SplitLines(content.str());
  std::size_t i = 1;  // the header line is not examined, as the reader does
  for (; i < lines.size() && !IsMarker(lines[i], "[classes]"); ++i) {
    GenAttr attr;
    attr.line = lines[i];
    attr.name = lines[i].substr(0, lines[i].find(','));
    const std::vector<std::string> fields = SplitNames(lines[i]);
    // A line with no second field counts as not base.
    attr.base = fields.size() > 1 &&
                (static_cast<std::uint32_t>(std::strtol(fields[1].c_str(), nullptr, 10)) &
                 kNdsBaseFlag) != 0;
    schema->attrs.push_back(std::move(attr));
  }
  if (i == lines.size()) {
    *error = path + ": no [Classes] line";
    return false;
  }
  for (++i; i < lines.size() && !IsMarker(lines[i], "[eof]"); i += 1 + kItemGroups) {
    // The block's last line is at i + kItemGroups, so that index must exist before the groups are
    // read.
    if (i + kItemGroups >= lines.size()) {
      *error = path + ": class block cut short at line " + std::to_string(i + 1);
      return false;
    }
    const std::vector<std::string> fields = SplitNames(lines[i]);
    // Name, flags, byte count and identifier; an empty identifier still counts as a field thanks
    // to the comma before it. The byte count is not checked against the identifier.
    if (fields.size() < 4) {
      *error = path + ": class line " + std::to_string(i + 1) + " has too few fields";
      return false;
    }
    GenClass cls;
    cls.name = fields[0];
    cls.headLine = lines[i];
    cls.flags = static_cast<std::uint32_t>(std::strtol(fields[1].c_str(), nullptr, 10));
    cls.identifier = fields[3];
    cls.base = (cls.flags & kNdsBaseFlag) != 0;
    cls.verbatim = true;
    for (std::size_t g = 0; g < kItemGroups; ++g) {
      cls.itemLines[g] = lines[i + 1 + g];
      cls.items[g] = SplitNames(lines[i + 1 + g]);
    }
    schema->classes.push_back(std::move(cls));
  }
  // Reached when the lines run out exactly at the end of a block. Lines after the end marker are
  // ignored.
  if (i >= lines.size()) {
    *error = path + ": no [EOF] line";
    return false;
  }
  return true;
}

}  // namespace bench
