/*
 * Converts names between 8-bit text in the session's code page and UTF-8, refusing both directions
 * while no tables are loaded.
 */
#include "client/names.h"

#include <cstring>

#include "client/codepage.h"
#include "client/session.h"
#include "client/utf8.h"

namespace nds {

NdsStatus TextIn(const char* text, std::size_t maxChars, std::string* utf8) {
  if (text == nullptr) return kBadArgument;
  const CodePage* tables = TheSession().codePage.get();
  if (tables == nullptr) return kNoUnicodeTables;
  if (!tables->ToUtf8(text, utf8)) return kNotInCodePage;
  // A character takes at least a byte, so only a longer text needs counting.
  return utf8->size() > maxChars && CountChars(*utf8) > maxChars ? kNameTooLong : kNdsOk;
}

NdsStatus NameIn(const char* text, std::string* utf8) {
  // Null falls through to TextIn, which refuses it with the same status.
  if (text != nullptr && *text == '\0') return kBadArgument;
  return TextIn(text, kNdsMaxNameLength, utf8);
}

NdsStatus TextOut(std::string_view utf8, char* area, std::size_t areaSize) {
  const CodePage* tables = TheSession().codePage.get();
  if (tables == nullptr) return kNoUnicodeTables;
  std::string converted;
  // Views either the caller's bytes or converted, so converted must live as long as this view.
  std::string_view text = utf8;
  if (!tables->SameInBoth(utf8)) {
    if (!tables->FromUtf8(utf8, &converted)) return kNotInCodePage;
    text = converted;
  }
  // The terminator counts: 8 bytes of text need an area of 9.
  if (text.size() + 1 > areaSize) return kNameTooLong;
  std::memcpy(area, text.data(), text.size());
  area[text.size()] = '\0';
  return kNdsOk;
}

}  // namespace nds
