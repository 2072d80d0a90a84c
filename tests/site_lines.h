// What the end-to-end tests against real servers take out of the programs'
// outputs and archives: the site's own definitions (names that start
// "kestrova"), apart from the server's, whose lines differ with its version
// and come in its own order.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace e2e {

// Whether an archive name is one of the site's.
inline bool IsSite(const std::string& name) { return name.rfind("kestrova", 0) == 0; }

// An archive line's first field: the definition's name.
inline std::string FirstField(const std::string& line) { return line.substr(0, line.find(',')); }

// text without its lines that start with start, which it counts into *count
// when one is given; every line kept ends in LF.
inline std::string WithoutLinesStarting(const std::string& text, const std::string& start,
                                        std::size_t* count = nullptr) {
  std::string out;
  std::size_t dropped = 0;
  for (const std::string& line : Lines(text)) {
    if (line.rfind(start, 0) == 0) {
      ++dropped;
    } else {
      out += line + "\n";
    }
  }
  if (count != nullptr) *count = dropped;
  return out;
}

// The lines above [EOF] of the site's definitions: each attribute's line and
// each class's block of six, every line ended by lineEnd.
inline std::string SiteLines(const std::string& archive, const std::string& lineEnd) {
  const std::vector<std::string> lines = Lines(archive);
  std::string out;
  std::size_t i = 1;
  for (; i < lines.size() && lines[i] != "[Classes]"; ++i) {
    if (IsSite(FirstField(lines[i]))) out += lines[i] + lineEnd;
  }
  for (++i; i + 5 < lines.size() && lines[i] != "[EOF]"; i += 6) {
    if (!IsSite(FirstField(lines[i]))) continue;
    for (std::size_t k = 0; k < 6; ++k) out += lines[i + k] + lineEnd;
  }
  return out;
}

}  // namespace e2e
