#include "common/connection.h"

#include <cstring>
#include <string>

#include "common/frame.h"
#include "common/program_status.h"

namespace {

// A name the client wrote into an area, up to its terminator or the area's end.
std::string NameInArea(const char* area) {
  return std::string(area, strnlen(area, kNdsNameAreaSize));
}

// The failure lines of the connection checks carry their own line end, so
// LogLine leaves an empty line after them.
void LogCheckFailure(const char* callName, long result) {
  LogLine(std::string(callName) + "() = <" + std::to_string(result) + ">\n");
}

// Returns the connection status of the two connection calls; on 0 fills serverName.
NdsStatus FindServer(NdsConnHandle* conn, char* serverName) {
  NdsStatus connStatus = NWGetPreferredDSServer(conn);
  if (connStatus == kNoDsConnection) {
    LogLine("An NDS connection is required.");
    return connStatus;
  }
  if (connStatus != 0) {
    LogCheckFailure("NWGetPreferredDSServer", connStatus);
    return connStatus;
  }
  connStatus = NWGetFileServerInformation(*conn, serverName, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr);
  if (connStatus != 0) LogCheckFailure("NWGetFileServerInformation", connStatus);
  return connStatus;
}

}  // namespace

NdsStatus CheckConnection() {
  NdsConnHandle conn = 0;
  char serverName[kNdsNameAreaSize] = {};
  const NdsStatus found = FindServer(&conn, serverName);
  LogNotices();  // what the client met while it connected (a password file others may read)
  if (found != 0) return kFrameFailure;

  LogLine("NDS server is <" + NameInArea(serverName) + ">");
  char treeName[kNdsNameAreaSize] = {};
  const std::int32_t isDirectoryServer = NWIsDSServer(conn, treeName);
  if (isDirectoryServer != 0) {
    LogLine("Tree is <" + NameInArea(treeName) + ">");
  } else {
    LogCheckFailure("NWIsDSServer", isDirectoryServer);
  }
  return kNdsOk;
}

NdsStatus LoadUnicodeTables(std::uint16_t* codePage) {
  NdsLocaleInfo locale{};
  NWQueryLocale(&locale);
  *codePage = locale.codePage;
  const NdsStatus status = NWInitUnicodeTables(locale.countryId, locale.codePage);
  if (status != 0) LogCallFailure("NWInitUnicodeTables", status);
  return status;
}

NdsStatus CreateContext(DirectorySession* session) {
  const NdsContext context = NWDSCreateContext();
  if (context == kNoContext) {
    LogCallFailure("NWDSCreateContext", kNoContext);
    return static_cast<NdsStatus>(kNoContext);
  }
  session->context = context;
  session->contextCreated = true;
  LogNotices();  // what the client met reading the schema (definitions it cannot place)
  return kNdsOk;
}

NdsStatus CloseDirectory(const DirectorySession& session) {
  NdsStatus status = 0;
  if (session.contextCreated) {
    status = NWDSFreeContext(session.context);
    if (status != 0) LogCallFailure("NWDSFreeContext", status);
  }
  NWFreeUnicodeTables();
  return status;
}
