// The logged-in identity and its effective rights.
#include <string>

#include "client/faults.h"
#include "client/names.h"
#include "client/session.h"
#include "client/trace.h"
#include "common/nwclient.h"

NdsStatus NWDSWhoAmI(NdsContext context, char* name) {
  constexpr const char* kCall = "NWDSWhoAmI";
  nds::TraceArgs args;
  args.Num("ctx", context);
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) return nds::TraceStatus(kCall, args, planned, true);
  NdsStatus status = kNdsOk;
  if (!nds::LiveContext(context)) {
    status = kBadContext;
  } else if (name == nullptr) {
    status = kBadArgument;
  } else {
    status = nds::TextOut(nds::LoginIdentity(), name, kNdsMaxDnLength + 1);
    if (status == kNdsOk) args.Name("name", name);
  }
  return nds::TraceStatus(kCall, args, status);
}

NdsStatus NWDSGetEffectiveRights(NdsContext context, const char* subject, const char* object,
                                 const char* attribute, std::uint32_t* privileges) {
  constexpr const char* kCall = "NWDSGetEffectiveRights";
  nds::TraceArgs args;
  args.Num("ctx", context).Name("subject", subject).Name("object", object).Name("attr", attribute);
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) return nds::TraceStatus(kCall, args, planned, true);
  nds::Session& session = nds::TheSession();
  std::string identity;
  std::uint32_t rights = 0;
  NdsStatus status = kNdsOk;
  if (!nds::LiveContext(context)) {
    status = kBadContext;
  } else if (object == nullptr || attribute == nullptr || privileges == nullptr) {
    status = kBadArgument;
  } else if ((status = nds::TextIn(subject, kNdsMaxDnLength, &identity)) != kNdsOk) {
    // status says why the subject was refused
  } else if (std::string_view(object) != "[Root]") {
    status = kNoSuchObject;
  } else if (!session.store->ReadRights(identity, &rights)) {
    status = kStoreUnreadable;
  } else {
    *privileges = rights;
  }
  return nds::TraceStatus(kCall, args, status);
}
