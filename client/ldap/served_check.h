// Whether a definition's text as an archive's server served it agrees with
// the archive's line for it (a hand-edited archive may make them differ),
// in every field both carry, as the archive's own reading of that server
// gave the line.
#pragma once

#include <functional>
#include <string>

#include "client/directory.h"
#include "client/ldap/schema_text.h"

namespace nds::ldap {

// The first field of ours in which the text differs from the line ("its
// identifier", "its single-valued flag", "its flags", "its syntax", "its
// bounds"); empty when they agree. A type without a SYNTAX of its own, and
// none of our words, takes the rest from its super type, which is compared
// where that type is.
std::string ServedDisagreement(const SchemaDescription& text, const AttrDef& line);

// As above for a class: "its flags", "its identifier", or one of its lists
// ("its mandatory attributes"), each compared by name without regard to
// letter case or order; ourName gives our name for a class (classes true)
// or attribute name or OID as the text gives it.
std::string ServedDisagreement(const SchemaDescription& text, const ClassDef& line,
                               const std::function<std::string(const std::string&, bool)>& ourName);

}  // namespace nds::ldap
