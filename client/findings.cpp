/*
 * Words the reasons that go with refused names, and prepares text for showing in the tree's code
 * page or as printable text.
 */
#include "client/findings.h"

#include "client/codepage.h"
#include "common/printable.h"

namespace nds {

std::string Findings::Printable(const std::string& reason) { return PrintableText(reason); }

std::string InCodePage(const CodePage* codePage, std::string_view utf8) {
  std::string text;
  // When the conversion fails, whatever it left in text is dropped and the whole name returns as
  // UTF-8.
  if (codePage != nullptr && codePage->FromUtf8(utf8, &text)) return text;
  return std::string(utf8);
}

std::string Quoted(std::string_view name) { return std::string("<").append(name).append(">"); }

std::string NameRefusal(NdsStatus status, std::string_view name) {
  // The missing-tables and empty-name reasons leave name out; an unlisted status still gets a
  // general sentence.
  switch (status) {
    case kNameTooLong:
      return Quoted(name) + " is longer than the tree's " + std::to_string(kNdsMaxNameLength) +
             " characters";
    case kNotInCodePage:
      return Quoted(name) + " holds a character that the tree's code page cannot hold";
    case kNoUnicodeTables:
      return "the code-page tables are not loaded";
    case kBadArgument:
      return "an empty name";
    default:
      return Quoted(name) + " is refused";
  }
}

}  // namespace nds
