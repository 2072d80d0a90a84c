/*
 * Binds an already allocated request buffer to one verb, then puts a single class or attribute
 * name in it.
 */
#include "restore/name_buffer.h"

#include "common/status_gate.h"

NdsStatus InitBufferWithName(const RunContext& run, std::uint32_t verb, NdsBuffer* buffer,
                             NameKind kind, const char* name) {
  return RunWhileOk(
      0, {
             [&] { return run.Reported("NWDSInitBuf", NWDSInitBuf(run.context, verb, buffer)); },
             [&] {
               // A kVerbModifyClassDef request takes kAttribute: the buffer names the attribute to
               // add, while the class name goes to NWDSModifyClassDef itself.
               return kind == NameKind::kClass
                          ? run.Reported("NWDSPutClassName",
                                         NWDSPutClassName(run.context, buffer, name))
                          : run.Reported("NWDSPutAttrName",
                                         NWDSPutAttrName(run.context, buffer, name));
             },
         });
}
