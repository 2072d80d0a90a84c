#include "client/session.h"

#include <cstdlib>

#include "client/codepage.h"

namespace nds {

namespace {

// Reachable for the life of the process, so the exit line can still count
// what is live after static objects are gone.
Session* current = nullptr;
bool opened = false;

// Opens the store NDS_TREE names; unset, empty or unreadable leaves no connection.
void OpenTree(Session* session) {
  const char* path = std::getenv("NDS_TREE");
  if (path == nullptr || *path == '\0') return;
  std::string error;
  std::unique_ptr<TreeStore> store = TreeStore::Open(path, &error);
  if (store == nullptr) return;
  TreeSettings settings;
  std::vector<FaultRule> rules;
  if (!store->ReadSettings(&settings) || !store->ReadFaults(&rules)) return;
  session->settings = std::move(settings);
  session->faults.SetStoreRules(std::move(rules));
  session->store = std::move(store);
}

}  // namespace

void Schema::Assign(std::vector<AttrDef> attrs, std::vector<ClassDef> classes) {
  attrs_ = std::move(attrs);
  classes_ = std::move(classes);
  attrIndex_.clear();
  classIndex_.clear();
  attrIndex_.reserve(attrs_.size());
  classIndex_.reserve(classes_.size());
  for (std::size_t i = 0; i < attrs_.size(); ++i) {
    attrIndex_.emplace(FoldName(attrs_[i].name), static_cast<std::uint32_t>(i));
  }
  for (std::size_t i = 0; i < classes_.size(); ++i) {
    classIndex_.emplace(FoldName(classes_[i].name), static_cast<std::uint32_t>(i));
  }
}

std::int64_t Schema::FindAttr(std::string_view utf8) const {
  FoldNameInto(utf8, &folded_);
  const auto it = attrIndex_.find(folded_);
  return it == attrIndex_.end() ? -1 : static_cast<std::int64_t>(it->second);
}

std::int64_t Schema::FindClass(std::string_view utf8) const {
  FoldNameInto(utf8, &folded_);
  const auto it = classIndex_.find(folded_);
  return it == classIndex_.end() ? -1 : static_cast<std::int64_t>(it->second);
}

void Schema::AppendAttr(AttrDef def) {
  attrIndex_.emplace(FoldName(def.name), static_cast<std::uint32_t>(attrs_.size()));
  attrs_.push_back(std::move(def));
}

void Schema::AppendClass(ClassDef def) {
  classIndex_.emplace(FoldName(def.name), static_cast<std::uint32_t>(classes_.size()));
  classes_.push_back(std::move(def));
}

void Schema::AppendOptional(std::size_t classIndex, std::string attrName) {
  classes_[classIndex].items[kOptionalAttrs].push_back(std::move(attrName));
}

Session::Session() = default;
Session::~Session() = default;

Session& TheSession() {
  if (current == nullptr) current = new Session;
  if (!opened) {
    opened = true;
    OpenTree(current);
  }
  return *current;
}

const Session* PeekSession() { return current; }

void ResetSession() {
  delete current;
  current = nullptr;
  opened = false;
}

NdsBuffer* LiveBuffer(const NdsBuffer* buffer) {
  Session& session = TheSession();
  const auto it = session.buffers.find(buffer);
  return it == session.buffers.end() ? nullptr : it->second.get();
}

bool LiveContext(NdsContext context) { return TheSession().contexts.count(context) != 0; }

std::string LoginIdentity() {
  const std::string& login = TheSession().settings.login;
  return login.empty() ? "[Public]" : login;
}

}  // namespace nds
