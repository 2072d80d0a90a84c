// The logged-in identity and its effective rights.
#include <string>

#include "client/call.h"
#include "client/names.h"
#include "client/session.h"
#include "common/nwclient.h"

namespace {

// The rights of subject on [Root], the one object this client knows.
NdsStatus EffectiveRights(NdsContext context, const char* subject, const char* object,
                          const char* attribute, std::uint32_t* privileges) {
  // The checks run in the order context, pointers, subject, object, and the first that fails
  // decides the status.
  if (!nds::LiveContext(context)) return kBadContext;
  if (object == nullptr || attribute == nullptr || privileges == nullptr) return kBadArgument;
  std::string identity;
  const NdsStatus status = nds::TextIn(subject, kNdsMaxDnLength, &identity);
  if (status != kNdsOk) return status;
  // An exact, case-sensitive match: "[root]" gives kNoSuchObject. The attribute is required to be
  // non-null but does not affect the answer.
  if (std::string_view(object) != "[Root]") return kNoSuchObject;
  // Read into a local so that the caller's *privileges keeps its value on failure.
  std::uint32_t rights = 0;
  const NdsStatus read = nds::TheSession().directory->ReadRootRightsOf(identity, &rights);
  if (read == kNdsOk) *privileges = rights;
  return read;
}

}  // namespace

NdsStatus NWDSWhoAmI(NdsContext context, char* name) {
  nds::TraceArgs args;
  args.Num("ctx", context);
  return nds::Call("NWDSWhoAmI", args, [&] {
    if (!nds::LiveContext(context)) return kBadContext;
    if (name == nullptr) return kBadArgument;
    // The caller's buffer must hold kNdsMaxDnLength + 1 characters, the extra one for the
    // terminating null.
    const NdsStatus status = nds::TextOut(nds::LoginIdentity(), name, kNdsMaxDnLength + 1);
    // Traced after success alone, since until then the caller's buffer may hold no readable text.
    if (status == kNdsOk) args.Name("name", name);
    return status;
  });
}

NdsStatus NWDSGetEffectiveRights(NdsContext context, const char* subject, const char* object,
                                 const char* attribute, std::uint32_t* privileges) {
  nds::TraceArgs args;
  // Recorded before the call runs, so the arguments are in the trace data even when a check
  // rejects them.
  args.Num("ctx", context).Name("subject", subject).Name("object", object).Name("attr", attribute);
  return nds::Call("NWDSGetEffectiveRights", args, [&] {
    return EffectiveRights(context, subject, object, attribute, privileges);
  });
}
