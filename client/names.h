// Names across the seam: callers pass and receive 8-bit text in the loaded
// code page; the client and the store hold UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/nwclient.h"

namespace nds {

// Takes a caller's text of at most maxChars characters into *utf8.
// kBadArgument for null, kNoUnicodeTables before NWInitUnicodeTables,
// kNameTooLong past maxChars, kNotInCodePage for a byte the code page lacks;
// after a failure *utf8 holds nothing of use.
NdsStatus TextIn(const char* text, std::size_t maxChars, std::string* utf8);
// A schema name: TextIn with kNdsMaxNameLength; an empty name is kBadArgument.
NdsStatus NameIn(const char* text, std::string* utf8);

// Writes utf8 as 8-bit text, terminated, into area of areaSize bytes.
// kNoUnicodeTables, kNotInCodePage for a character the code page cannot
// hold, kNameTooLong when it does not fit the area; the area is then untouched.
NdsStatus TextOut(std::string_view utf8, char* area, std::size_t areaSize);

}  // namespace nds
