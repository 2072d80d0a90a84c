// Bytes as hex digits, for every text that carries them: archive identifiers,
// the LDAP client's X-NDS-ID values and short names, and ndstree's listings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hex {

// The value of one hex digit of either case, or -1 for any other byte.
int DigitValue(char c);

// The case of the digits a text writes.
enum class DigitCase { kLower, kUpper };

// Appends a backslash and the byte's two digits, "\1b" or "\1B": the escape
// of a byte that a console line or an archive line must not hold raw.
void AppendEscaped(unsigned char byte, DigitCase digits, std::string* text);

// Two lower-case digits per byte, in order; "" for no bytes.
std::string Encode(std::span<const std::uint8_t> bytes);

// Appends the digits of Encode to *text.
void AppendEncoded(std::span<const std::uint8_t> bytes, std::string* text);

// Decodes digits of either case into out, which holds digits.size() / 2
// bytes. False, with out untouched, when the digits are not exactly two per
// byte of out or one of them is not a hex digit.
bool DecodeInto(std::string_view digits, std::span<std::uint8_t> out);

// The bytes of an even number of hex digits of either case; nullopt otherwise.
std::optional<std::vector<std::uint8_t>> Decode(std::string_view digits);

}  // namespace hex
