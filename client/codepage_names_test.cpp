// The code page's name rules that the restore, schdiff and ndstree call: the
// key under which two names are the same definition, and the count of
// characters.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/codepage.h"

namespace nds {
namespace {

TEST(CodePageTest, NameKeyFoldsTheNameAsTheTreeMatchesIt) {
  const struct {
    std::uint16_t codePage;
    std::string name;
    std::optional<std::string> key;
  } cases[] = {
      {437, "Locker CODE", "locker code"},
      {437, "\x90tage", "\xC3\xA9tage"},  // E-acute lowers to e-acute
      {850,
       "\x8E"
       "RGER",
       "\xC3\xA4rger"},  // A-umlaut
      {932, "\x93\xFA\x96\x7B Zone", "\xE6\x97\xA5\xE6\x9C\xAC zone"},
      {1252, "A\x81", std::nullopt},  // 0x81 is no character of 1252
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CodePage> page = CodePage::Load(c.codePage);
    ASSERT_NE(page, nullptr);
    std::string key = "untouched";
    ASSERT_EQ(page->NameKey(c.name, &key), c.key.has_value());
    EXPECT_EQ(key, c.key.value_or("untouched"));
    std::string utf8;
    if (c.key) {
      ASSERT_TRUE(page->ToUtf8(c.name, &utf8));
      EXPECT_EQ(key, FoldName(utf8));
    }
  }
}

TEST(CodePageTest, CharactersCountsInTheCodePage) {
  const struct {
    std::uint16_t codePage;
    std::string text;
    std::optional<std::size_t> characters;
  } cases[] = {
      {437, "Locker Code", 11},     {437, "Caf\x82", 4},
      {932, "\x93\xFA\x96\x7B", 2},  // two characters of two bytes each
      {932, "A\x93\xFA", 2},        {1252, "A\x81", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<CodePage> page = CodePage::Load(c.codePage);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Characters(c.text), c.characters);
  }
}

}  // namespace
}  // namespace nds
