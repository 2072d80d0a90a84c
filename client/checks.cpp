/*
 * Tests a proposed definition without altering the schema. CheckOptionals resolves all names
 * first, then adds them one by one to a copy of the class, and FitsOneResult measures that copy
 * with the result header against the buffer.
 */
#include "client/checks.h"

#include <algorithm>
#include <optional>

#include "client/codepage.h"
#include "client/results.h"

namespace nds {

bool HasControlCharacter(std::string_view utf8) {
  return std::any_of(utf8.begin(), utf8.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

bool FitsOneResult(const AttrDef& def) {
  return kResultHeader + EntrySize(def, kInfoFull) <= kNdsBufferSize;
}

bool FitsOneResult(const SchemaClass& def) {
  return kResultHeader + EntrySize(def, kInfoFull) <= kNdsBufferSize;
}

NdsStatus CheckOptionals(const Schema& schema, std::size_t position,
                         std::vector<std::string>* names) {
  for (std::string& name : *names) {
    const std::optional<std::size_t> attr = schema.FindAttr(name);
    if (!attr) return kMissingAttribute;
    name = schema.attrs()[*attr].name;
  }
  // position must be the index of an existing class. The additions go into this copy, so a refusal
  // leaves the schema's class alone.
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
    // Remembering each accepted name is what catches one given twice in the same call.
    present.push_back(std::move(folded));
    grown.AppendOptional(name);
  }
  return FitsOneResult(grown) ? kNdsOk : kDefinitionTooLarge;
}

}  // namespace nds
