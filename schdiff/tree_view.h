// A view of the attached tree through the directory client calls: its code
// page, the logged-in identity, and every definition, with its own texts of
// them, read before the restore's stages run over it in the client's memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/nwclient.h"
#include "schdiff/schema.h"

namespace schdiff {

struct TreeView {
  std::uint16_t codePage = 0;
  std::string identity;  // as NWDSWhoAmI gives it
  Schema schema;         // in the tree's order
  // With CheckLoadOrder: each value of the tree's configuration that names
  // what loads after it, one line each (the server would not start again).
  std::vector<std::string> loadFaults;
};

// Reads every definition of the tree in context into *schema, in the tree's
// order (a dry run's changes included). Returns false with *error naming
// the call that failed.
bool ReadSchema(NdsContext context, Schema* schema, std::string* error);

// The directory session of one run: code-page tables and a context, released
// when it goes.
class TreeSession {
 public:
  TreeSession() = default;
  ~TreeSession();
  TreeSession(const TreeSession&) = delete;
  TreeSession& operator=(const TreeSession&) = delete;

  // Connects and makes the context, with every change of this process kept
  // in the client's memory (the restore's stages then run over it without
  // writing). Returns false with *error, also for a partial view of the
  // schema (NdsCheckWholeSchema).
  bool Open(std::string* error);
  // Reads the identity, the whole schema and its served texts into *view. Returns false with
  // *error naming the call that failed.
  bool Read(TreeView* view, std::string* error);

  // Whether the tree loads as a whole as it is now, before any change of the
  // dry run: the client's reasons where it does not go into view->loadFaults.
  // Returns false with *error when the check itself cannot be made.
  bool CheckLoadOrder(TreeView* view, std::string* error);

  NdsContext context() const { return context_; }
  std::uint16_t codePage() const { return codePage_; }

 private:
  bool tables_ = false;
  bool contextMade_ = false;
  NdsContext context_ = 0;
  std::uint16_t codePage_ = 0;
};

}  // namespace schdiff
