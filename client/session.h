// The client's process-wide state: the directory NDS_TREE names (a tree
// store or an LDAP server) and its settings, the loaded code page, live contexts, buffers and
// iterations, the schema held in memory, and the fault plan.
//
// How this client behaves where a directory client may choose:
// - The tree is opened at the first call; its settings and fault rules are
//   read then, once. A tree that cannot be used leaves no connection, and
//   each call that fails for want of one gives the reason as a notice. The schema is loaded at the
//   first NWDSCreateContext and kept for the process; every change is written to the tree first.
// - Attribute and class names are two name spaces; within each, names match
//   without regard to letter case. Item lists of a new class hold the tree's
//   own spelling of each name.
// - A named read returns the definitions in the order named. A read that
//   fails ends its iteration; a read made to fail by the fault plan does not.
// - Server and tree names are handed out as the directory gives them (they
//   are read before the code-page tables load).
// - In a process that keeps its changes in memory (NdsKeepChangesInMemory)
//   the tree is opened for that, without the tree's stored fault rules, and
//   every change is checked as a real one and then held in memory only.
// - A dry run within a process that writes (NdsBeginDryRun to NdsEndDryRun)
//   does the same over the schema as it then stands, and its end forgets
//   every change it made. Its calls are a trial, not the program's: none is
//   traced, counted for NDS_KILL_AT or the fault plan, or numbers a buffer
//   or an iteration that the calls after it see.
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

  // The tree under a dry run (Directory::DryRun), whose overlay is then
  // directory; null outside one. Declared first, so it outlives the overlay.
  std::unique_ptr<Directory> underDryRun;
  std::unique_ptr<Directory> directory;  // null: no connection
  std::string noConnection;              // why there is none: one line naming NDS_TREE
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

  // Whether the tree has taken a change in this process (in memory or not).
  bool changed = false;

  // What a dry run may change, as it stood when the dry run began; none
  // outside a dry run.
  struct BeforeDryRun {
    Schema schema;
    bool changed = false;
    std::uint32_t nextBufferNumber = 1;
    NdsIteration nextIteration = 1;
    std::size_t liveBuffers = 0;
    std::size_t liveIterations = 0;
  };
  std::optional<BeforeDryRun> beforeDryRun;

  FaultPlan faults;
};

// The state of this process; the first use after a reset opens NDS_TREE.
Session& TheSession();
// Queues, as the reason of a call that fails for want of a connection, why
// the tree NDS_TREE names cannot be used.
void TellNoConnection(const Session& session);

// The state as it stands, without opening NDS_TREE; null before the first use.
const Session* PeekSession();
// Forgets all state, the memory mode too; the next use opens NDS_TREE afresh.
void ResetSession();

// Whether this process keeps its schema changes in memory: a flag of the
// process, set before or after the session is made, and read when the tree
// is opened.
bool ChangesKeptInMemory();
// Sets that flag; a tree already open is told at once and its stored fault
// rules are dropped. Returns 0, or kOutOfOrder, changing nothing, once the
// tree has taken a real change.
NdsStatus KeepChangesInMemory();

// Whether a dry run (BeginDryRun) is under way: its calls are not the program's own.
bool InDryRun();
// Begins a dry run: from now on every change is checked as a real one and
// kept in memory only. Returns 0, or kOutOfOrder, changing nothing, when the
// process keeps its changes in memory already or a dry run is under way.
NdsStatus BeginDryRun();
// Ends the dry run: the schema, the tree and the numbering of buffers and
// iterations are as they were at its beginning, and changes are written
// again. Returns 0, or kOutOfOrder when no dry run is under way.
NdsStatus EndDryRun();

// The live buffer at pointer, or null for a null, unknown or released one.
NdsBuffer* LiveBuffer(const NdsBuffer* buffer);
bool LiveContext(NdsContext context);
// The identity the workstation is logged in as, "[Public]" when none.
std::string LoginIdentity();

}  // namespace nds
