#include "host/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace host {
namespace {

// One conversion each way, or a refusal, in code pages every host must know
// alike: the glibc and the Win32 codecs are held to the same table.
struct CodecCase {
  const char* label;
  std::uint16_t codePage;
  const char* cp;    // the code page's bytes
  const char* utf8;  // the same text in UTF-8
};

TEST(HostTextTest, CodePagesRoundTripExactly) {
  const CodecCase cases[] = {
      {"Ascii437", 437, "Person", "Person"},
      {"Letters437", 437,
       "R\x82sum\x82 Stra\xE1"
       "e",
       "R\xC3\xA9sum\xC3\xA9 Stra\xC3\x9F"
       "e"},
      {"Box437", 437, "\xC9\xCD\xBB", "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"},
      {"Letters850", 850, "\x82\xD5\xE7", "\xC3\xA9\xC4\xB1\xC3\xBE"},
      {"Euro1252", 1252, "\x80\x9C", "\xE2\x82\xAC\xC5\x93"},
      {"Cyrillic866", 866, "\x8C\xA8\xE0", "\xD0\x9C\xD0\xB8\xD1\x80"},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::unique_ptr<CodePageCodec> codec = CodePageCodec::Open(c.codePage);
    ASSERT_NE(codec, nullptr);
    std::string utf8;
    ASSERT_TRUE(codec->ToUtf8(c.cp, &utf8));
    EXPECT_EQ(utf8, c.utf8);
    std::string back;
    ASSERT_TRUE(codec->FromUtf8(c.utf8, &back));
    EXPECT_EQ(back, c.cp);
  }
}

// Refused whole, the result untouched: no look-alike, no undefined byte.
TEST(HostTextTest, WhatACodePageCannotHoldIsRefused) {
  const struct {
    const char* label;
    std::uint16_t codePage;
    bool toUtf8;  // the direction refused
    const char* text;
  } cases[] = {
      {"EuroNotIn437", 437, false, "price \xE2\x82\xAC"},
      {"LookAlikeAWithMacron", 437, false, "\xC4\x80"},     // U+0100, never "A"
      {"LookAlikeFullwidthA", 850, false, "\xEF\xBC\xA1"},  // U+FF21, never "A"
      {"OutsideTheBmp", 437, false, "\xF0\x9F\x98\x80"},    // U+1F600
      {"BrokenUtf8", 437, false, "\xC3"},
      {"Undefined1252Byte81", 1252, true, "a\x81"},
      {"Undefined1252Byte8D", 1252, true, "\x8D"},
      {"Undefined1252Byte8F", 1252, true, "\x8F"},
      {"Undefined1252Byte90", 1252, true, "\x90"},
      {"Undefined1252Byte9D", 1252, true, "\x9D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::unique_ptr<CodePageCodec> codec = CodePageCodec::Open(c.codePage);
    ASSERT_NE(codec, nullptr);
    std::string out = "untouched";
    EXPECT_FALSE(c.toUtf8 ? codec->ToUtf8(c.text, &out) : codec->FromUtf8(c.text, &out));
    EXPECT_EQ(out, "untouched");
  }
}

TEST(HostTextTest, AnUnknownCodePageHasNoCodec) {
  EXPECT_EQ(CodePageCodec::Open(1), nullptr);
  EXPECT_EQ(CodePageCodec::Open(9999), nullptr);
}

TEST(HostTextTest, FoldLowersEveryLetter) {
  const struct {
    char32_t from;
    char32_t to;
  } cases[] = {
      {U'A', U'a'},
      {U'z', U'z'},
      {U'1', U'1'},
      {U'\u00C9', U'\u00E9'},          // É
      {U'\u03A3', U'\u03C3'},          // Σ
      {U'\u0416', U'\u0436'},          // Ж
      {U'\U00010400', U'\U00010428'},  // Deseret: outside the BMP, not cut to 16 bits
      {U'\U0001F600', U'\U0001F600'},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(FoldCharacter(c.from)), static_cast<std::uint32_t>(c.to))
        << std::hex << static_cast<std::uint32_t>(c.from);
  }
}

}  // namespace
}  // namespace host
