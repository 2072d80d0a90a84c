#include "client/session.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "client/codepage.h"
#include "client/notices.h"
#include "client/open_directory.h"

namespace nds {

namespace {

// Reachable for the life of the process, so the exit line can still count
// what is live after static objects are gone.
Session* current = nullptr;

// NdsKeepChangesInMemory's mode: outside the session, since it is set before
// the call that opens the tree.
bool keepChangesInMemory = false;

// Leaves the session without a connection, keeping why for the calls that
// fail for want of one. The line names the tree, so it stands in for the
// reasons the directory queued while it was read.
void Unusable(Session* session, const std::string& why, std::uint64_t mark) {
  WithdrawReasonsSince(mark);
  session->noConnection = "NDS_TREE: " + why;
}

// Closes the tree when the process ends: a tree store then holds every change
// in its one file. A killed process leaves its changes in the WAL for the next.
void CloseTreeAtExit() {
  if (current != nullptr) {
    current->directory.reset();
    current->underDryRun.reset();
  }
}

// Puts the session's directory under a dry run of its own, the overlay
// standing in for it until the dry run ends.
void UnderDryRun(Session* session) {
  session->underDryRun = std::move(session->directory);
  session->directory = session->underDryRun->DryRun();
}

// Attaches to the tree NDS_TREE names; unset, empty or unusable leaves no connection.
void OpenTree(Session* session) {
  const std::uint64_t mark = NoticeMark();
  const char* tree = std::getenv("NDS_TREE");
  if (tree == nullptr || *tree == '\0') {
    return Unusable(session,
                    std::string(tree == nullptr ? "not set" : "empty") +
                        "; it names the tree: a tree store's path or an LDAP URL (ldap://, "
                        "ldaps://, ldapi://)",
                    mark);
  }
  std::string error;
  std::unique_ptr<Directory> directory = OpenDirectory(tree, &error);
  if (directory == nullptr) return Unusable(session, error, mark);
  TreeSettings settings;
  if (directory->ReadSettings(&settings) != kNdsOk) {
    return Unusable(session, tree + (": " + directory->error()), mark);
  }
  // A dry run applies no stored fault rule: their counts would be written.
  StoredFaults* stored = keepChangesInMemory ? nullptr : StoredFaultsOf(directory.get());
  std::vector<FaultRule> rules;
  if (stored != nullptr && !stored->ReadFaults(&rules)) {
    return Unusable(session, tree + (": " + directory->error()), mark);
  }
  session->settings = std::move(settings);
  session->faults.SetStoreRules(stored, std::move(rules));
  session->directory = std::move(directory);
  if (keepChangesInMemory) UnderDryRun(session);
  static const bool closesAtExit = std::atexit(CloseTreeAtExit) == 0;
  static_cast<void>(closesAtExit);
}

}  // namespace

Session::Session() = default;
Session::~Session() = default;

Session& TheSession() {
  if (current == nullptr) {
    current = new Session;
    OpenTree(current);
  }
  return *current;
}

void TellNoConnection(const Session& session) {
  if (!session.noConnection.empty()) AddReason(session.noConnection);
}

const Session* PeekSession() { return current; }

void ResetSession() {
  delete current;
  current = nullptr;
  keepChangesInMemory = false;
}

bool ChangesKeptInMemory() { return keepChangesInMemory; }

NdsStatus KeepChangesInMemory() {
  if (keepChangesInMemory) return kNdsOk;
  if (current != nullptr && (current->changed || current->beforeDryRun)) return kOutOfOrder;
  keepChangesInMemory = true;
  if (current != nullptr && current->directory != nullptr) {
    UnderDryRun(current);
    current->faults.SetStoreRules(nullptr, {});
  }
  return kNdsOk;
}

bool InDryRun() { return current != nullptr && current->beforeDryRun.has_value(); }

NdsStatus BeginDryRun() {
  Session& session = TheSession();
  if (keepChangesInMemory || session.beforeDryRun) return kOutOfOrder;
  session.beforeDryRun = Session::BeforeDryRun{.schema = session.schema,
                                               .changed = session.changed,
                                               .nextBufferNumber = session.nextBufferNumber,
                                               .nextIteration = session.nextIteration,
                                               .liveBuffers = session.buffers.size(),
                                               .liveIterations = session.iterations.size()};
  if (session.directory != nullptr) UnderDryRun(&session);
  return kNdsOk;
}

NdsStatus EndDryRun() {
  Session& session = TheSession();
  if (!session.beforeDryRun) return kOutOfOrder;
  Session::BeforeDryRun& before = *session.beforeDryRun;
  session.schema = std::move(before.schema);
  session.changed = before.changed;
  // The numbers a dry run gave are used again only when it released all it had.
  if (session.buffers.size() == before.liveBuffers &&
      session.iterations.size() == before.liveIterations) {
    session.nextBufferNumber = before.nextBufferNumber;
    session.nextIteration = before.nextIteration;
  }
  if (session.underDryRun != nullptr) session.directory = std::move(session.underDryRun);
  session.beforeDryRun.reset();
  return kNdsOk;
}

NdsBuffer* LiveBuffer(const NdsBuffer* buffer) { return TheSession().buffers.Find(buffer); }

bool LiveContext(NdsContext context) {
  const std::vector<NdsContext>& live = TheSession().contexts;
  return std::find(live.begin(), live.end(), context) != live.end();
}

std::string LoginIdentity() {
  const std::string& login = TheSession().settings.login;
  return login.empty() ? kPublicIdentity : login;
}

}  // namespace nds
