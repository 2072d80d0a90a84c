// Connection, locale, code-page tables and contexts.
#include <cstring>

#include "client/codepage.h"
#include "client/faults.h"
#include "client/kill_switch.h"
#include "client/session.h"
#include "client/trace.h"
#include "common/nwclient.h"

namespace {

constexpr NdsConnHandle kConnection = 1;
constexpr std::uint16_t kDefaultCountry = 1;
constexpr std::uint16_t kDefaultCodePage = 437;

// Copies text, cut to fit, terminated, into an area of kNdsNameAreaSize bytes.
void CopyToArea(const std::string& text, char* area) {
  const std::size_t n = std::min(text.size(), kNdsNameAreaSize - 1);
  std::memcpy(area, text.data(), n);
  area[n] = '\0';
}

template <typename T>
void Fill(T* figure, T value) {
  if (figure != nullptr) *figure = value;
}

}  // namespace

NdsStatus NWGetPreferredDSServer(NdsConnHandle* conn) {
  nds::TraceArgs args;
  std::int32_t planned = 0;
  if (nds::PlannedFault("NWGetPreferredDSServer", &planned)) {
    return nds::TraceStatus("NWGetPreferredDSServer", args, planned, true);
  }
  NdsStatus status = kNdsOk;
  if (nds::TheSession().directory == nullptr) {
    status = kNoDsConnection;
  } else if (conn == nullptr) {
    status = kBadArgument;
  } else {
    *conn = kConnection;
  }
  return nds::TraceStatus("NWGetPreferredDSServer", args, status);
}

NdsStatus NWGetFileServerInformation(NdsConnHandle conn, char* serverName,
                                     std::uint8_t* versionMajor, std::uint8_t* versionMinor,
                                     std::uint8_t* revision, std::uint16_t* maxConnections,
                                     std::uint16_t* peakConnections,
                                     std::uint16_t* connectionsInUse, std::uint16_t* volumes,
                                     std::uint8_t* faultTolerance, std::uint8_t* transactionLevel) {
  constexpr const char* kCall = "NWGetFileServerInformation";
  nds::TraceArgs args;
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) return nds::TraceStatus(kCall, args, planned, true);
  const nds::Session& session = nds::TheSession();
  NdsStatus status = kNdsOk;
  if (session.directory == nullptr) {
    status = kNoDsConnection;
  } else if (conn != kConnection || serverName == nullptr) {
    status = kBadArgument;
  } else {
    CopyToArea(session.settings.server, serverName);
    args.Name("name", serverName);
    Fill<std::uint8_t>(versionMajor, 4);
    Fill<std::uint8_t>(versionMinor, 11);
    Fill<std::uint8_t>(revision, 0);
    Fill<std::uint16_t>(maxConnections, 250);
    Fill<std::uint16_t>(peakConnections, 14);
    Fill<std::uint16_t>(connectionsInUse, 3);
    Fill<std::uint16_t>(volumes, 2);
    Fill<std::uint8_t>(faultTolerance, 0);
    Fill<std::uint8_t>(transactionLevel, 1);
  }
  return nds::TraceStatus(kCall, args, status);
}

std::int32_t NWIsDSServer(NdsConnHandle conn, char* treeName) {
  constexpr const char* kCall = "NWIsDSServer";
  nds::TraceArgs args;
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) {
    return static_cast<std::int32_t>(nds::TraceCall(kCall, args, planned, true));
  }
  const nds::Session& session = nds::TheSession();
  std::int32_t result = 0;
  if (session.directory != nullptr && conn == kConnection && treeName != nullptr &&
      session.settings.directoryServer) {
    CopyToArea(session.settings.tree, treeName);
    args.Name("name", treeName);
    result = 1;
  }
  return static_cast<std::int32_t>(nds::TraceCall(kCall, args, result));
}

void NWQueryLocale(NdsLocaleInfo* locale) {
  nds::CountCallForKill();  // a void call passes no fault plan, so it counts here
  const nds::Session& session = nds::TheSession();
  const std::uint16_t country = session.directory ? session.settings.countryId : kDefaultCountry;
  const std::uint16_t codePage = session.directory ? session.settings.codePage : kDefaultCodePage;
  if (locale != nullptr) {
    std::memset(locale, 0, sizeof(*locale));
    locale->countryId = country;
    locale->codePage = codePage;
  }
  nds::TraceCall("NWQueryLocale",
                 nds::TraceArgs().Num("country", country).Num("codepage", codePage), 0);
}

NdsStatus NWInitUnicodeTables(std::uint16_t countryId, std::uint16_t codePage) {
  constexpr const char* kCall = "NWInitUnicodeTables";
  nds::TraceArgs args;
  args.Num("country", countryId).Num("codepage", codePage);
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) return nds::TraceStatus(kCall, args, planned, true);
  std::unique_ptr<nds::CodePage> tables = nds::CodePage::Load(codePage);
  NdsStatus status = kNdsOk;
  if (tables == nullptr) {
    status = kUnknownCodePage;
  } else {
    nds::TheSession().codePage = std::move(tables);
  }
  return nds::TraceStatus(kCall, args, status);
}

void NWFreeUnicodeTables() {
  nds::CountCallForKill();
  nds::TheSession().codePage.reset();
  nds::TraceCall("NWFreeUnicodeTables", nds::TraceArgs(), 0);
}

NdsContext NWDSCreateContext() {
  constexpr const char* kCall = "NWDSCreateContext";
  nds::TraceArgs args;
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) {
    return static_cast<NdsContext>(nds::TraceCall(kCall, args, planned, true));
  }
  nds::Session& session = nds::TheSession();
  NdsContext context = kNoContext;
  if (session.directory != nullptr && session.codePage != nullptr) {
    if (!session.schemaLoaded) {
      session.schemaLoaded = session.schema.Load(session.directory.get());
    }
    if (session.schemaLoaded) {
      context = session.nextContext++;
      session.contexts.push_back(context);
    }
  }
  return static_cast<NdsContext>(nds::TraceCall(kCall, args, context));
}

NdsStatus NWDSFreeContext(NdsContext context) {
  constexpr const char* kCall = "NWDSFreeContext";
  nds::TraceArgs args;
  args.Num("ctx", context);
  std::int32_t planned = 0;
  if (nds::PlannedFault(kCall, &planned)) return nds::TraceStatus(kCall, args, planned, true);
  nds::Session& session = nds::TheSession();
  NdsStatus status = kNdsOk;
  if (std::erase(session.contexts, context) == 0) {
    status = kBadContext;
  } else {
    std::erase_if(session.iterations,
                  [context](const auto& entry) { return entry.second.context == context; });
  }
  return nds::TraceStatus(kCall, args, status);
}
