/*
 * Converts bytes to hex digits and back, splitting each byte into its high and low four bits.
 * Encode and Decode create the result and leave the conversion to AppendEncoded and DecodeInto.
 * DigitValue decides for the decoder what counts as a digit.
 */
#include "common/hex.h"

#include <algorithm>

namespace hex {
namespace {

constexpr char kDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

}  // namespace

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendEscaped(unsigned char byte, DigitCase digits, std::string* text) {
  const char* set = digits == DigitCase::kUpper ? kUpperDigits : kDigits;
  text->push_back('\\');
  text->push_back(set[byte >> 4]);
  text->push_back(set[byte & 0x0F]);
}

std::string Encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  AppendEncoded(bytes, &text);
  return text;
}

void AppendEncoded(std::span<const std::uint8_t> bytes, std::string* text) {
  text->reserve(text->size() + 2 * bytes.size());
  for (const std::uint8_t byte : bytes) {
    text->push_back(kDigits[byte >> 4]);
    text->push_back(kDigits[byte & 0x0F]);
  }
}

bool DecodeInto(std::string_view digits, std::span<std::uint8_t> out) {
  if (digits.size() != 2 * out.size()) return false;
  // Every digit is checked before the first write, which keeps out untouched on a refusal and
  // keeps DigitValue's -1 out of the sum below.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return DigitValue(c) >= 0; })) {
    return false;
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The first digit of a pair is the high one: "2a" gives 2 * 16 + 10 = 42.
    out[i] =
        static_cast<std::uint8_t>(DigitValue(digits[2 * i]) * 16 + DigitValue(digits[2 * i + 1]));
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> Decode(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(digits.size() / 2);
  if (!DecodeInto(digits, bytes)) return std::nullopt;
  return bytes;
}

}  // namespace hex
