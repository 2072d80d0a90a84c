#include "client/checks.h"

#include <algorithm>
#include <optional>

#include "client/codepage.h"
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
      line += (i > 0 ? 1 : 0) + (codePage != nullptr && codePage->FromUtf8(name, &inCodePage)
                                     ? inCodePage.size()
                                     : name.size());
      if (line > archive_format::kMaxLineLength) return false;
    }
  }
  return true;
}

NdsStatus CheckOptionals(const Schema& schema, std::size_t position, const CodePage* codePage,
                         std::vector<std::string>* names) {
  for (std::string& name : *names) {
    const std::optional<std::size_t> attr = schema.FindAttr(name);
    if (!attr) return kMissingAttribute;
    name = schema.attrs()[*attr].name;
  }
  SchemaClass grown = schema.classes()[position];
  std::vector<std::string> present;
  for (std::size_t i = 0; i < grown.ItemCount(kOptionalAttrs); ++i) {
    present.push_back(FoldName(grown.Item(kOptionalAttrs, i)));
  }
  for (const std::string& name : *names) {
    std::string folded = FoldName(name);
    if (std::find(present.begin(), present.end(), folded) != present.end()) {
      return kAlreadyOptional;
    }
    present.push_back(std::move(folded));
    grown.AppendOptional(name);
  }
  return FitsOneResult(grown) && FitsArchiveLines(grown, codePage) ? kNdsOk : kDefinitionTooLarge;
}

}  // namespace nds
