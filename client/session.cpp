#include "client/session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/codepage.h"
#include "client/open_directory.h"

namespace nds {

namespace {

// Reachable for the life of the process, so the exit line can still count
// what is live after static objects are gone.
Session* current = nullptr;

// NdsKeepChangesInMemory's mode: outside the session, since it is set before
// the call that opens the tree.
bool keepChangesInMemory = false;

// Says on standard error why the tree NDS_TREE names cannot be used; the
// workstation then has no connection, which is all the programs may say.
// The reasons it prints are queued nowhere else: an LDAP directory reads its
// settings when it opens (a failure then is OpenDirectory's *error), and only
// a tree store keeps fault rules.
void Unusable(const std::string& why) { std::fprintf(stderr, "NDS_TREE: %s\n", why.c_str()); }

// Closes the tree when the process ends: a tree store then holds every change
// in its one file. A killed process leaves its changes in the WAL for the next.
void CloseTreeAtExit() {
  if (current != nullptr) current->directory.reset();
}

// Attaches to the tree NDS_TREE names; unset, empty or unusable leaves no connection.
void OpenTree(Session* session) {
  const char* tree = std::getenv("NDS_TREE");
  if (tree == nullptr || *tree == '\0') {
    return Unusable(std::string(tree == nullptr ? "not set" : "empty") +
                    "; it names the tree: a tree store's path or an LDAP URL (ldap://, ldaps://, "
                    "ldapi://)");
  }
  std::string error;
  std::unique_ptr<Directory> directory = OpenDirectory(tree, &error);
  if (directory == nullptr) return Unusable(error);
  TreeSettings settings;
  if (directory->ReadSettings(&settings) != kNdsOk) {
    return Unusable(tree + (": " + directory->error()));
  }
  // A dry run applies no stored fault rule: their counts would be written.
  if (keepChangesInMemory) directory->KeepChangesInMemory();
  StoredFaults* stored = keepChangesInMemory ? nullptr : StoredFaultsOf(directory.get());
  std::vector<FaultRule> rules;
  if (stored != nullptr && !stored->ReadFaults(&rules)) {
    return Unusable(tree + (": " + directory->error()));
  }
  session->settings = std::move(settings);
  session->faults.SetStoreRules(stored, std::move(rules));
  session->directory = std::move(directory);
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

const Session* PeekSession() { return current; }

void ResetSession() {
  delete current;
  current = nullptr;
  keepChangesInMemory = false;
}

bool ChangesKeptInMemory() { return keepChangesInMemory; }

NdsStatus KeepChangesInMemory() {
  if (keepChangesInMemory) return kNdsOk;
  if (current != nullptr && current->changed) return kOutOfOrder;
  keepChangesInMemory = true;
  if (current != nullptr && current->directory != nullptr) {
    current->directory->KeepChangesInMemory();
    current->faults.SetStoreRules(nullptr, {});
  }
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
