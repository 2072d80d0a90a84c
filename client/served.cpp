// The definitions as the directory itself serves them, for an archive that
// must give back exactly what it backed up.
#include <string>
#include <vector>

#include "client/names.h"
#include "client/session.h"
#include "common/nwclient.h"

NdsStatus NdsReadServedTexts(NdsContext context, std::vector<NdsServedText>* texts) {
  nds::Session& session = nds::TheSession();
  if (!nds::LiveContext(context)) return kBadContext;
  if (texts == nullptr) return kBadArgument;
  std::vector<NdsServedText> served;
  NdsStatus status = session.directory->ServedTexts(&served);
  for (NdsServedText& one : served) {
    if (status != kNdsOk) break;
    char area[kNdsNameSize] = {};
    status = nds::TextOut(one.name, area, sizeof area);
    one.name = area;
  }
  if (status == kNdsOk) *texts = std::move(served);
  return status;
}
