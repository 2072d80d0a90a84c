/*
 * Scans the text first and rebuilds it byte by byte only when a control byte turns up.
 */
#include "common/printable.h"

#include "common/ascii.h"
#include "common/hex.h"

bool HasControlByte(std::string_view text) { return ascii::HasControl(text); }

std::string PrintableText(std::string_view text) {
  if (!HasControlByte(text)) return std::string(text);  // most texts: copied whole
  std::string out;
  // A lower bound: each escape turns one byte into three.
  out.reserve(text.size());
  for (const char c : text) {
    if (ascii::IsControl(c)) {
      hex::AppendEscaped(static_cast<unsigned char>(c), hex::DigitCase::kLower, &out);
    } else {
      out.push_back(c);
    }
  }
  return out;
}
