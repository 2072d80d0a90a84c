#include "common/connection.h"

#include <cstring>
#include <string>

#include "common/program_status.h"

namespace {

// A name the client wrote into an area, up to its terminator or the area's end.
std::string NameInArea(const char* area) {
  return std::string(area, strnlen(area, kNdsNameAreaSize));
}

// The lines of the connection checks' calls carry their own line end, so an
// empty line follows them.
std::string CheckLine(const char* callName, long result) {
  return std::string(callName) + "() = <" + std::to_string(result) + ">\n";
}

// Each line the client has for the operator (NdsNextNotice).
void WriteNotices(LineSink& lines) {
  for (const std::string& notice : TakeNotices()) lines.Line(notice);
}

// Returns the connection status of the two connection calls; on 0 fills serverName.
NdsStatus FindServer(LineSink& lines, NdsConnHandle* conn, char* serverName) {
  NdsStatus connStatus = NWGetPreferredDSServer(conn);
  if (connStatus == kNoDsConnection) {
    lines.FailureLine("An NDS connection is required.");
    return connStatus;
  }
  if (connStatus != 0) {
    lines.FailureLine(CheckLine("NWGetPreferredDSServer", connStatus));
    return connStatus;
  }
  connStatus = NWGetFileServerInformation(*conn, serverName, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
  if (connStatus != 0) lines.FailureLine(CheckLine("NWGetFileServerInformation", connStatus));
  return connStatus;
}

}  // namespace

NdsStatus CheckConnection(LineSink& lines) {
  NdsConnHandle conn = 0;
  char serverName[kNdsNameAreaSize] = {};
  const NdsStatus found = FindServer(lines, &conn, serverName);
  WriteNotices(lines);  // what the client met while it connected (a password file others may read)
  if (found != 0) return kFrameFailure;

  lines.Line("NDS server is <" + NameInArea(serverName) + ">");
  char treeName[kNdsNameAreaSize] = {};
  const std::int32_t isDirectoryServer = NWIsDSServer(conn, treeName);
  if (isDirectoryServer != 0) {
    lines.Line("Tree is <" + NameInArea(treeName) + ">");
  } else {
    lines.Line(CheckLine("NWIsDSServer", isDirectoryServer));  // not a failure: the run goes on
  }
  return kNdsOk;
}

NdsStatus LoadUnicodeTables(LineSink& lines, std::uint16_t* codePage) {
  NdsLocaleInfo locale{};
  NWQueryLocale(&locale);
  *codePage = locale.codePage;
  const NdsStatus status = NWInitUnicodeTables(locale.countryId, locale.codePage);
  if (status != 0) lines.CallFailure("NWInitUnicodeTables", status, TakeNotices());
  return status;
}

NdsStatus CreateContext(LineSink& lines, DirectorySession* session) {
  const NdsContext context = NWDSCreateContext();
  if (context == kNoContext) {
    lines.CallFailure("NWDSCreateContext", kNoContext, TakeNotices());
    return static_cast<NdsStatus>(kNoContext);
  }
  session->context = context;
  session->contextCreated = true;
  WriteNotices(lines);  // what the client met reading the schema (definitions it cannot place)
  return kNdsOk;
}

NdsStatus CloseDirectory(LineSink& lines, const DirectorySession& session) {
  NdsStatus status = 0;
  if (session.contextCreated) {
    status = NWDSFreeContext(session.context);
    if (status != 0) lines.CallFailure("NWDSFreeContext", status, TakeNotices());
  }
  NWFreeUnicodeTables();
  return status;
}
