// The client's process-wide state: the tree store named by NDS_TREE and its
// settings, the loaded code page, live contexts, buffers and iterations, the
// schema held in memory, and the fault plan.
//
// How this client behaves where a directory client may choose:
// - The tree is opened at the first call; its settings and fault rules are
//   read then, once. The schema is loaded at the first NWDSCreateContext and
//   kept for the process; every change is written to the tree first.
// - Attribute and class names are two name spaces; within each, names match
//   without regard to letter case. Item lists of a new class hold the tree's
//   own spelling of each name.
// - A named read returns the definitions in the order named. A read that
//   fails ends its iteration; a read made to fail by the fault plan does not.
// - Server and tree names are handed out as the store holds them (they are
//   read before the code-page tables load).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/buffer.h"
#include "client/directory.h"
#include "client/faults.h"
#include "client/schema.h"
#include "common/nwclient.h"

namespace nds {

class CodePage;

// One open schema read: what it selected and how far it has come.
struct Iteration {
  NdsContext context = 0;
  std::uint32_t verb = 0;  // kVerbReadAttrDef or kVerbReadClassDef
  std::uint32_t infoType = 0;
  std::vector<std::size_t> selection;  // named reads: positions in the schema
  bool all = false;
  std::size_t next = 0;  // next position in the schema or in selection
};

struct Session {
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::unique_ptr<Directory> directory;  // null: no connection
  TreeSettings settings;
  std::unique_ptr<CodePage> codePage;  // null: tables not loaded

  std::vector<NdsContext> contexts;  // live ones, in the order made
  NdsContext nextContext = 1;

  BufferRegistry buffers;
  std::uint32_t nextBufferNumber = 1;

  std::map<NdsIteration, Iteration> iterations;
  NdsIteration nextIteration = 1;

  bool schemaLoaded = false;
  Schema schema;

  // The logged-in identity's rights on [Root], read at its first change and
  // kept for the process: a grant changed meanwhile is seen after a reset.
  std::optional<std::uint32_t> loginRights;

  FaultPlan faults;
};

// The state of this process; the first use after a reset opens NDS_TREE.
Session& TheSession();
// The state as it stands, without opening NDS_TREE; null before the first use.
const Session* PeekSession();
// Forgets all state; the next use opens NDS_TREE afresh.
void ResetSession();

// The live buffer at pointer, or null for a null, unknown or released one.
NdsBuffer* LiveBuffer(const NdsBuffer* buffer);
bool LiveContext(NdsContext context);
// The identity the workstation is logged in as, "[Public]" when none.
std::string LoginIdentity();

}  // namespace nds
