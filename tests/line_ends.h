// Log text as the tests write it, with "\n" for the host's line end (CR LF
// on Windows). A line end of another form is shown, never matched: a bare LF
// on Windows reads "<LF>", a CR LF on POSIX stays "\r\n".
#pragma once

#include <string>

#include "host/files.h"

namespace testing_support {

inline std::string WithLf(const std::string& text) {
  if (host::kLineEnd == "\n") return text;
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, host::kLineEnd.size(), host::kLineEnd) == 0) {
      lf += '\n';
      i += host::kLineEnd.size() - 1;
    } else if (text[i] == '\n') {
      lf += "<LF>";
    } else {
      lf += text[i];
    }
  }
  return lf;
}

}  // namespace testing_support
