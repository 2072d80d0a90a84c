// Connection, locale, code-page tables and contexts.
#include <algorithm>
#include <cstring>

#include "client/call.h"
#include "client/codepage.h"
#include "client/session.h"
#include "common/nwclient.h"

namespace {

// The one handle there is: NWGetPreferredDSServer gives it out, and the calls that take a
// connection refuse other values.
constexpr NdsConnHandle kConnection = 1;
constexpr std::uint16_t kDefaultCountry = 1;
constexpr std::uint16_t kDefaultCodePage = 437;

// Copies text, cut to fit, terminated, into an area of kNdsNameAreaSize bytes.
void CopyToArea(const std::string& text, char* area) {
  // One byte is kept for the terminator, so longer text loses its tail. The caller's area must
  // really have kNdsNameAreaSize bytes, as no length is passed in.
  const std::size_t n = std::min(text.size(), kNdsNameAreaSize - 1);
  std::memcpy(area, text.data(), n);
  area[n] = '\0';
}

// kNoDsConnection, with the reason queued.
NdsStatus NoConnection(const nds::Session& session) {
  nds::TellNoConnection(session);
  return kNoDsConnection;
}

// A null figure is one the program did not ask for, and is skipped.
template <typename T>
void Fill(T* figure, T value) {
  if (figure != nullptr) *figure = value;
}

}  // namespace

NdsStatus NWGetPreferredDSServer(NdsConnHandle* conn) {
  nds::TraceArgs args;
  return nds::Call("NWGetPreferredDSServer", args, [&] {
    const nds::Session& session = nds::TheSession();
    // Tested before the argument, so a null conn without a directory gives kNoDsConnection, not
    // kBadArgument.
    if (session.directory == nullptr) return NoConnection(session);
    if (conn == nullptr) return kBadArgument;
    *conn = kConnection;
    return kNdsOk;
  });
}

NdsStatus NWGetFileServerInformation(NdsConnHandle conn, char* serverName,
                                     std::uint8_t* versionMajor, std::uint8_t* versionMinor,
                                     std::uint8_t* revision, std::uint16_t* maxConnections,
                                     std::uint16_t* peakConnections,
                                     std::uint16_t* connectionsInUse, std::uint16_t* volumes,
                                     std::uint8_t* faultTolerance, std::uint8_t* transactionLevel) {
  nds::TraceArgs args;
  return nds::Call("NWGetFileServerInformation", args, [&] {
    const nds::Session& session = nds::TheSession();
    if (session.directory == nullptr) return NoConnection(session);
    if (conn != kConnection || serverName == nullptr) return kBadArgument;
    CopyToArea(session.settings.server, serverName);
    // Recorded from the area after the copy, so the trace has the name as the program gets it, cut
    // if need be.
    args.Name("name", serverName);
    // The figures are constants, not read from the session. T is spelled out because the literal
    // is an int and the pointer is not, so deduction would find two different types.
    Fill<std::uint8_t>(versionMajor, 4);
    Fill<std::uint8_t>(versionMinor, 11);
    Fill<std::uint8_t>(revision, 0);
    Fill<std::uint16_t>(maxConnections, 250);
    Fill<std::uint16_t>(peakConnections, 14);
    Fill<std::uint16_t>(connectionsInUse, 3);
    Fill<std::uint16_t>(volumes, 2);
    Fill<std::uint8_t>(faultTolerance, 0);
    Fill<std::uint8_t>(transactionLevel, 1);
    return kNdsOk;
  });
}

// Answers 1 or 0 rather than a status, so a missing connection, a wrong handle and a null area all
// read as "no", with treeName left alone and no notice queued here.
std::int32_t NWIsDSServer(NdsConnHandle conn, char* treeName) {
  nds::TraceArgs args;
  return nds::Call<std::int32_t>("NWIsDSServer", args, [&] {
    const nds::Session& session = nds::TheSession();
    if (session.directory == nullptr || conn != kConnection || treeName == nullptr ||
        !session.settings.directoryServer) {
      return 0;
    }
    CopyToArea(session.settings.tree, treeName);
    args.Name("name", treeName);
    return 1;
  });
}

void NWQueryLocale(NdsLocaleInfo* locale) {
  nds::TraceArgs args;
  nds::CallWithoutResult("NWQueryLocale", args, [&] {
    const nds::Session& session = nds::TheSession();
    const bool attached = session.directory != nullptr;
    const std::uint16_t country = attached ? session.settings.countryId : kDefaultCountry;
    // This is the code page of the settings, whether or not tables for it, or for another one,
    // have been loaded.
    const std::uint16_t codePage = attached ? session.settings.codePage : kDefaultCodePage;
    if (locale != nullptr) {
      // Clears the whole structure first, so the fields not set below reach the program as zero.
      std::memset(locale, 0, sizeof(*locale));
      locale->countryId = country;
      locale->codePage = codePage;
    }
    args.Num("country", country).Num("codepage", codePage);
  });
}

NdsStatus NWInitUnicodeTables(std::uint16_t countryId, std::uint16_t codePage) {
  nds::TraceArgs args;
  args.Num("country", countryId).Num("codepage", codePage);
  return nds::Call("NWInitUnicodeTables", args, [&] {
    // Loaded into a local first, so an unknown code page leaves the tables of an earlier call in
    // place. The country is only traced, and no directory is needed.
    std::unique_ptr<nds::CodePage> tables = nds::CodePage::Load(codePage);
    if (tables == nullptr) return kUnknownCodePage;
    nds::TheSession().codePage = std::move(tables);
    return kNdsOk;
  });
}

void NWFreeUnicodeTables() {
  nds::TraceArgs args;
  // Harmless when no tables are loaded. Contexts already created stay in the list, but
  // NWDSCreateContext gives kNoContext until tables are loaded again.
  nds::CallWithoutResult("NWFreeUnicodeTables", args, [] { nds::TheSession().codePage.reset(); });
}

NdsContext NWDSCreateContext() {
  nds::TraceArgs args;
  return nds::Call<NdsContext>("NWDSCreateContext", args, [] {
    nds::Session& session = nds::TheSession();
    // Only the missing connection is told here; missing tables give kNoContext without a notice
    // from this function.
    if (session.directory == nullptr) nds::TellNoConnection(session);
    if (session.directory == nullptr || session.codePage == nullptr) return kNoContext;
    // The first context loads the schema and later ones share it. A failed load leaves the flag
    // false, so the next call tries again.
    if (!session.schemaLoaded) {
      session.schemaLoaded = session.schema.Load(session.directory.get()) == kNdsOk;
    }
    if (!session.schemaLoaded) return kNoContext;
    const NdsContext context = session.nextContext++;
    session.contexts.push_back(context);
    return context;
  });
}

NdsStatus NWDSFreeContext(NdsContext context) {
  nds::TraceArgs args;
  args.Num("ctx", context);
  return nds::Call("NWDSFreeContext", args, [&] {
    nds::Session& session = nds::TheSession();
    // The erase doubles as the validity test: it removes nothing for a handle never given out or
    // already freed, so a second free gives kBadContext.
    if (std::erase(session.contexts, context) == 0) return kBadContext;
    // Iterations started under this context end with it, while those of other contexts, the schema
    // and the tables stay.
    std::erase_if(session.iterations,
                  [context](const auto& entry) { return entry.second.context == context; });
    return kNdsOk;
  });
}
