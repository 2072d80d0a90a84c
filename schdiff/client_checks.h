// What the client says of making one definition of the file now, over the
// directory the stages' dry run leaves: each refusal with its reason, through
// the client's check-only calls. schdiff's reasons come from these alone.
#pragma once

#include <string_view>
#include <vector>

#include "common/nwclient.h"
#include "schdiff/schema.h"

namespace schdiff {

// The refusals of NWDSDefineAttr and NWDSDefineClass (with the name checks of
// the buffers that come before them) for def; none when it would be made.
std::vector<NdsCulprit> CulpritsOfAttr(NdsContext context, const AttrDef& def);
std::vector<NdsCulprit> CulpritsOfClass(NdsContext context, const ClassDef& def);
// The refusals of adding attr to the optional attributes of className.
std::vector<NdsCulprit> CulpritsOfOptional(NdsContext context, std::string_view className,
                                           std::string_view attr);

}  // namespace schdiff
