// UTF-8, as the client holds every name inside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nds {

// Decodes the character at text[*pos] and moves *pos past it. False, with
// *pos unchanged, for a byte that does not start a well-formed character
// (overlong forms, surrogates and values past U+10FFFF included).
bool DecodeUtf8(std::string_view text, std::size_t* pos, char32_t* out);

// Appends c, a value up to U+10FFFF, in UTF-8.
void AppendUtf8(char32_t c, std::string* out);

// Characters (code points) of UTF-8 text: the bytes that are not
// continuation bytes, which is what the tree's length limits count.
std::size_t CountChars(std::string_view utf8);

}  // namespace nds
