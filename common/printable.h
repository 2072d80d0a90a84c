// Text from outside (a directory's names, a server's messages) made safe to
// print on a terminal or in a log: a control byte (below 0x20, and 0x7F)
// becomes a backslash and two hex digits, so no name can move the cursor,
// ring the bell or start a line of its own.
#pragma once

#include <string>
#include <string_view>

// True when text holds a control byte.
bool HasControlByte(std::string_view text);

// text with every control byte written as \hh (lower-case hex): ESC is \1b.
std::string PrintableText(std::string_view text);
