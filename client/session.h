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

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/buffer.h"
#include "client/buffer_registry.h"
#include "client/directory.h"
#include "client/faults.h"
#include "common/nwclient.h"

namespace nds {

class CodePage;

// One open schema read: what it selected and how far it has come.
struct Iteration {
  NdsContext context = 0;
  std::uint32_t verb = 0;  // kVerbReadAttrDef or kVerbReadClassDef
  std::uint32_t infoType = 0;
  std::vector<std::uint32_t> selection;  // named reads: indexes in the schema
  bool all = false;
  std::size_t next = 0;  // next position in the schema or in selection
};

// Every distinct name of the schema, held once; a name is known by its index.
class NamePool {
 public:
  // The index of name, added when the pool does not hold it yet.
  std::uint32_t Intern(std::string_view name);
  // Valid for the life of the pool: a name never moves.
  std::string_view Name(std::uint32_t id) const {
    const std::uint64_t span = spans_[id];
    const std::uint64_t at = span >> 32;
    return std::string_view(blocks_[at / kBlockSize].get() + at % kBlockSize,
                            static_cast<std::size_t>(span & 0xFFFFFFFFu));
  }
  void Reserve(std::size_t names);
  void ShrinkToFit();

 private:
  static constexpr std::size_t kBlockSize = 64 * 1024;
  // Room for size bytes; *at is where it starts, counting kBlockSize bytes a block.
  char* Room(std::size_t size, std::uint64_t* at);
  void Rehash(std::size_t slotCount);
  // The names' bytes in blocks of kBlockSize, filled in turn; a longer name
  // has a block of its own, followed by empty entries for the room it spans.
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0;              // bytes taken in the last block
  std::vector<std::uint64_t> spans_;  // name i: where it starts << 32 | its size
  std::vector<std::uint32_t> slots_;  // open addressing by the name's hash: index + 1, 0 empty
};

// Definitions by the folded form of their names: open addressing over
// definition positions, each slot keeping the folded name's hash.
class FoldedIndex {
 public:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  // Empties the index, with room for expected definitions.
  void Clear(std::size_t expected);
  // Positions go in as 0, 1, 2, ...; of two with the same folded name the first is found.
  void Insert(std::uint32_t position, std::uint32_t hash);
  // Calls same(position) for each definition whose folded hash is hash, until it says true.
  template <typename Same>
  std::int64_t Find(std::uint32_t hash, Same&& same) const {
    if (slots_.empty()) return -1;
    const std::uint32_t mask = static_cast<std::uint32_t>(slots_.size() - 1);
    for (std::uint32_t at = hash & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (slot.position == kEmpty) return -1;
      if (slot.hash == hash && same(slot.position)) {
        return slot.position;
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t position = kEmpty;
    std::uint32_t hash = 0;
  };
  void Place(std::uint32_t position, std::uint32_t hash);
  void Grow(std::size_t slotCount);
  std::vector<Slot> slots_;  // a power of two, at most half full
  std::size_t count_ = 0;
};

// One attribute or class definition as a read hands it out; the views hold
// until the schema next changes.
struct AttrView {
  std::string_view name;
  std::uint32_t flags;
  std::uint32_t syntax;
  std::uint32_t lower;
  std::uint32_t upper;
  std::span<const std::uint8_t> asn1;
};
struct ClassView {
  std::string_view name;
  std::uint32_t flags;
  std::span<const std::uint8_t> asn1;
  std::array<std::span<const std::uint32_t>, kItemListCount> items;  // name indexes
};

// The tree's schema in the tree's order, with an index by folded name. Every
// name is held once, in the pool; definitions and item lists hold its index.
class Schema {
 public:
  // Replaces the schema with the tree's, read from directory a definition at
  // a time; false, with the schema empty, when it cannot be read.
  bool Load(Directory* directory);
  std::size_t attrCount() const { return attrs_.size(); }
  std::size_t classCount() const { return classes_.size(); }
  AttrView Attr(std::size_t position) const;
  ClassView Class(std::size_t position) const;
  std::string_view Name(std::uint32_t id) const { return names_.Name(id); }
  std::string_view AttrName(std::size_t position) const {
    return names_.Name(attrs_[position].name);
  }
  std::string_view ClassName(std::size_t position) const {
    return names_.Name(classes_[position].name);
  }
  // Position of the definition named utf8 in any letter case, or -1.
  std::int64_t FindAttr(std::string_view utf8) const;
  std::int64_t FindClass(std::string_view utf8) const;
  void AppendAttr(const AttrDef& def);
  void AppendClass(const ClassDef& def);
  // The same for a class whose item names are already in the schema: itemIds
  // holds, list by list, the index of each name of def.items.
  void AppendClass(const ClassDef& def,
                   const std::array<std::vector<std::uint32_t>, kItemListCount>& itemIds);
  // The pool index of a definition's name.
  std::uint32_t AttrNameId(std::size_t position) const { return attrs_[position].name; }
  std::uint32_t ClassNameId(std::size_t position) const { return classes_[position].name; }
  void AppendOptional(std::size_t classPosition, std::string_view attrName);

 private:
  struct StoredAttr {
    std::uint32_t name;
    std::uint32_t flags;
    std::uint32_t syntax;
    std::uint32_t lower;
    std::uint32_t upper;
    std::uint32_t asn1;  // start in identifiers_
    std::uint8_t asn1Size;
  };
  struct StoredClass {
    std::uint32_t name;
    std::uint32_t flags;
    std::uint32_t asn1;
    std::uint8_t asn1Size;
    std::array<std::uint32_t, kItemListCount - 1> ends;  // where each list but the last ends
    std::vector<std::uint32_t> items;                    // the five lists, one after another
  };
  class Loader;
  void Clear(std::size_t attrCount, std::size_t classCount);
  std::uint32_t Identifier(const std::vector<std::uint8_t>& asn1);
  template <typename ItemId>
  void AppendStoredClass(const ClassDef& def, ItemId&& itemId);
  std::uint32_t FoldedHash(std::string_view utf8) const;
  std::int64_t Find(const FoldedIndex& index, bool classes, std::string_view utf8) const;

  NamePool names_;
  std::vector<std::uint8_t> identifiers_;  // every definition's identifier bytes
  // Deques: a schema that grows by one definition at a time is never copied
  // whole into room twice its size.
  std::deque<StoredAttr> attrs_;
  std::deque<StoredClass> classes_;
  FoldedIndex attrIndex_;
  FoldedIndex classIndex_;
  mutable std::string folded_;     // the folded name of the last look-up, its memory reused
  mutable std::string candidate_;  // a definition's folded name, compared with folded_
};

struct Session {
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  std::unique_ptr<Directory> directory;  // null: no connection
  TreeSettings settings;
  std::unique_ptr<CodePage> codePage;  // null: tables not loaded

  std::vector<NdsContext> contexts;  // live ones, in the order made: a program holds one or two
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

namespace session_detail {
extern Session* opened;  // the state once its store was opened; null before
Session& Open();
}  // namespace session_detail

// The state of this process; the first use after a reset opens NDS_TREE.
// Every client call asks, so once opened it costs a load.
inline Session& TheSession() {
  Session* session = session_detail::opened;
  return session != nullptr ? *session : session_detail::Open();
}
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
