// The OID macros and DIT content rules of an archive's server and of a tree,
// compared name by name: what schdiff --exact adds to the definitions, so
// that a tree that lacks the source's macros or rules does not pass for it.
#pragma once

#include <string>
#include <vector>

#include "schdiff/schema.h"

namespace schdiff {

// Takes a macro's value (macro) or a DIT content rule's text with its OID
// into texts, a macro resolved by those taken before it.
void TakeLayoutText(bool macro, const std::string& name, const std::string& text,
                    ServedTexts* texts);

// One line for each macro (by name, in any letter case) and each DIT content
// rule (by OID) that the tree lacks, holds otherwise, or alone holds:
// "macro <AcmeRoot>: file 1.3.6.1.4.1.99999, tree none". Sorted, so that a
// report is the same from run to run.
std::vector<std::string> CompareLayout(const ServedTexts& file, const ServedTexts& tree);

}  // namespace schdiff
