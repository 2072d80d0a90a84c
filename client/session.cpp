#include "client/session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "client/codepage.h"

namespace nds {

namespace {

// Reachable for the life of the process, so the exit line can still count
// what is live after static objects are gone.
Session* current = nullptr;

// Says on standard error why the tree NDS_TREE names cannot be used; the
// workstation then has no connection, which is all the programs may say.
void Unusable(const std::string& why) { std::fprintf(stderr, "NDS_TREE: %s\n", why.c_str()); }

// Attaches to the tree NDS_TREE names; unset, empty or unusable leaves no connection.
void OpenTree(Session* session) {
  const char* tree = std::getenv("NDS_TREE");
  if (tree == nullptr || *tree == '\0') return;
  std::string error;
  std::unique_ptr<Directory> directory = OpenDirectory(tree, &error);
  if (directory == nullptr) return Unusable(error);
  TreeSettings settings;
  if (directory->ReadSettings(&settings) != kNdsOk) {
    return Unusable(tree + (": " + directory->error()));
  }
  StoredFaults* stored = directory->storedFaults();
  std::vector<FaultRule> rules;
  if (stored != nullptr && !stored->ReadFaults(&rules)) {
    return Unusable(tree + (": " + directory->error()));
  }
  session->settings = std::move(settings);
  session->faults.SetStoreRules(stored, std::move(rules));
  session->directory = std::move(directory);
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
}

NdsBuffer* LiveBuffer(const NdsBuffer* buffer) { return TheSession().buffers.Find(buffer); }

bool LiveContext(NdsContext context) {
  const std::vector<NdsContext>& live = TheSession().contexts;
  return std::find(live.begin(), live.end(), context) != live.end();
}

std::string LoginIdentity() {
  const std::string& login = TheSession().settings.login;
  return login.empty() ? "[Public]" : login;
}

}  // namespace nds
