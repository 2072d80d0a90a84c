// Placeholder until the schema dump lands: the stages write nothing.
#include "archive/dump.h"

NdsStatus DumpAttrDefs(NdsContext) { return 0; }
NdsStatus DumpClassDefs(NdsContext) { return 0; }
NdsStatus DumpSchema(NdsContext context) {
  NdsStatus status = DumpAttrDefs(context);
  if (status == 0) status = DumpClassDefs(context);
  return status;
}
