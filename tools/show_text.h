// The schema as `ndstree show` prints it for people: each definition with its
// fields labelled, or one line per definition in a stable order for diff.
// Names stay in the store's UTF-8.
#pragma once

#include <string>
#include <vector>

#include "tools/archive_text.h"

namespace nds::treetext {

// Each definition as a heading line ("attribute: NAME", "class: NAME") and one
// indented "label: value" line per field, in the tree's order.
std::string LabelledSchema(const Definitions& schema);

// One line per definition, attributes then classes, each kind sorted by its
// folded name (then by name), lists sorted the same way: two trees give the
// same lines exactly when they hold the same definitions.
std::string SchemaLines(const Definitions& schema);

// The definitions of schema whose names match one of names, without regard
// to letter case, in the tree's order. Names that match nothing go to
// *unknown, in the order given.
Definitions SelectDefinitions(const Definitions& schema, const std::vector<std::string>& names,
                              std::vector<std::string>* unknown);

}  // namespace nds::treetext
