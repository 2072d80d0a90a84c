/*
 * Judges definitions by size and a list of new optional attributes against the schema copy,
 * without changing that copy. CheckOptionals resolves the names, tries them on a private copy of
 * the class, then hands that grown copy to the two size checks. Its refusals collect in a
 * Findings, which decides after each one whether to go on and supplies the status returned.
 */
#include "client/checks.h"

#include <algorithm>
#include <optional>

#include "client/codepage.h"
#include "client/findings.h"
#include "client/results.h"
#include "common/ascii.h"

namespace nds {

bool HasControlCharacter(std::string_view utf8) { return ascii::HasControl(utf8); }

bool FitsOneResult(const AttrDef& def) {
  return kResultHeader + EntrySize(def, kInfoFull) <= kNdsBufferSize;
}

bool FitsOneResult(const SchemaClass& def) {
  return kResultHeader + EntrySize(def, kInfoFull) <= kNdsBufferSize;
}

bool FitsArchiveLines(const SchemaClass& def, const CodePage* codePage) {
  std::string inCodePage;
  for (std::size_t list = 0; list < kItemListCount; ++list) {
    const auto items = static_cast<ItemList>(list);
    std::size_t line = 0;
    for (std::size_t i = 0; i < def.ItemCount(items); ++i) {
      const std::string_view name = def.Item(items, i);
      // Each name but the first pays one byte for its comma, so two names of 32 bytes make 32,
      // then 65. The running total lets an oversized list fail early.
      line += (i > 0 ? 1 : 0) + (codePage != nullptr && codePage->FromUtf8(name, &inCodePage)
                                     ? inCodePage.size()
                                     : name.size());
      if (line > archive_format::kMaxLineLength) return false;
    }
  }
  return true;
}

NdsStatus CheckOptionals(const Schema& schema, std::size_t position, const CodePage* codePage,
                         std::vector<std::string>* names, Findings* found) {
  Findings first;
  Findings& findings = found != nullptr ? *found : first;
  const auto shown = [&](std::string_view utf8) { return InCodePage(codePage, utf8); };
  // Runs parallel to *names, so the second pass can skip names already refused as missing.
  std::vector<bool> defined;
  for (std::string& name : *names) {
    const std::optional<std::size_t> attr = schema.FindAttr(name);
    defined.push_back(attr.has_value());
    if (!attr) {
      findings.Add(kMissingAttribute, shown(name),
                   [&] { return "attribute " + Quoted(shown(name)) + " is not in the tree"; });
      if (findings.stopped()) return findings.first();
      continue;
    }
    // The tree's spelling replaces the caller's here, so the size checks below measure the bytes
    // the tree holds.
    name = schema.attrs()[*attr].name;
  }
  SchemaClass grown = schema.classes()[position];
  std::vector<std::string> present;
  for (std::size_t i = 0; i < grown.ItemCount(kOptionalAttrs); ++i) {
    present.push_back(FoldName(grown.Item(kOptionalAttrs, i)));
  }
  // Marks where the class's own names end in present. With three listed, a match at index 2 is in
  // the class, while one at 3 or later was added by this loop.
  const std::size_t listed = present.size();
  for (std::size_t n = 0; n < names->size(); ++n) {
    if (!defined[n]) continue;
    const std::string& name = (*names)[n];
    std::string folded = FoldName(name);
    const auto at = std::find(present.begin(), present.end(), folded);
    if (at != present.end()) {
      const auto index = static_cast<std::size_t>(at - present.begin());
      findings.Add(kAlreadyOptional, shown(name), [&] {
        return index < listed ? "the class lists it already as " +
                                    Quoted(shown(grown.Item(kOptionalAttrs, index)))
                              : std::string("it is named twice");
      });
      if (findings.stopped()) return findings.first();
      continue;
    }
    present.push_back(std::move(folded));
    grown.AppendOptional(name);
  }
  // Sized once, after the loop, because names that fit one by one can be too much together.
  // Refused names are not in grown and do not count.
  if (!FitsOneResult(grown) || !FitsArchiveLines(grown, codePage)) {
    findings.Add(kDefinitionTooLarge, "", [] {
      return std::string(
          "the class would grow past one result of a schema read or one line of an archive");
    });
  }
  return findings.first();
}

}  // namespace nds
