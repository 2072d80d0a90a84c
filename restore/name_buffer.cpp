#include "restore/name_buffer.h"

#include "common/call_failure.h"
#include "common/status_gate.h"

NdsStatus InitBufferWithName(NdsContext context, std::uint32_t verb, NdsBuffer* buffer,
                             NameKind kind, const char* name) {
  return RunWhileOk(
      0, {
             [&] { return Reported("NWDSInitBuf", NWDSInitBuf(context, verb, buffer)); },
             [&] {
               return kind == NameKind::kClass
                          ? Reported("NWDSPutClassName", NWDSPutClassName(context, buffer, name))
                          : Reported("NWDSPutAttrName", NWDSPutAttrName(context, buffer, name));
             },
         });
}
