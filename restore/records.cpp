// Making and releasing the reader's records. Name nodes and class records come
// from pools of fixed-size slots carved from large blocks, so a node costs its
// own bytes and not an allocator chunk besides; a released slot goes on its
// pool's free list for the next record. Sanitizer builds take every record from
// the global allocator instead, so that a leaked or reused record is still found.
#include "restore/records.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define RECORDS_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECORDS_PLAIN_ALLOCATION 1
#endif
#endif

namespace {

#ifndef RECORDS_PLAIN_ALLOCATION

constexpr std::size_t kBlockBytes = 64 * 1024;

// Slots of one size and alignment. A free slot holds the link to the next free
// one. The blocks are released with the pool, at process end.
template <std::size_t kSlotSize, std::size_t kSlotAlign>
class SlotPool {
 public:
  static_assert(kSlotSize >= sizeof(void*) && kSlotAlign >= alignof(void*));
  static_assert(kSlotSize % kSlotAlign == 0);
  static constexpr std::size_t kSlotsPerBlock = kBlockBytes / kSlotSize;

  // Returns a zeroed slot.
  void* Take() {
    void* slot = free_;
    if (slot != nullptr) {
      free_ = static_cast<FreeSlot*>(slot)->next;
    } else {
      if (unused_ == 0) AddBlock();
      slot = next_;
      next_ += kSlotSize;
      --unused_;
    }
    return std::memset(slot, 0, kSlotSize);
  }

  void Give(void* slot) {
    if (slot == nullptr) return;
    free_ = ::new (slot) FreeSlot{free_};
  }

 private:
  struct FreeSlot {
    FreeSlot* next;
  };
  struct BlockDeleter {
    void operator()(std::byte* block) const {
      ::operator delete (block, std::align_val_t{kSlotAlign});
    }
  };

  void AddBlock() {
    auto* block = static_cast<std::byte*>(
        ::operator new (kSlotsPerBlock* kSlotSize, std::align_val_t{kSlotAlign}));
    blocks_.emplace_back(block);
    next_ = block;
    unused_ = kSlotsPerBlock;
  }

  std::vector<std::unique_ptr<std::byte, BlockDeleter>> blocks_;
  FreeSlot* free_ = nullptr;
  std::byte* next_ = nullptr;  // the newest block's first slot never handed out
  std::size_t unused_ = 0;     // slots of the newest block never handed out
};

template <typename Record>
SlotPool<sizeof(Record), alignof(Record)>& PoolOf() {
  static SlotPool<sizeof(Record), alignof(Record)> pool;
  return pool;
}

template <typename Record>
void* TakeSlot() {
  return PoolOf<Record>().Take();
}

template <typename Record>
void GiveSlot(void* slot) {
  PoolOf<Record>().Give(slot);
}

#else

template <typename Record>
void* TakeSlot() {
  return std::memset(::operator new(sizeof(Record)), 0, sizeof(Record));
}

template <typename Record>
void GiveSlot(void* slot) {
  ::operator delete(slot);
}

#endif

}  // namespace

// Only a whole record is ever allocated (no class derives from these), so the
// size asked for is always the slot's.
void* NameNode::operator new(std::size_t) { return TakeSlot<NameNode>(); }

void NameNode::operator delete(void* slot) { GiveSlot<NameNode>(slot); }

void* ClassRecord::operator new(std::size_t) { return TakeSlot<ClassRecord>(); }

void ClassRecord::operator delete(void* slot) { GiveSlot<ClassRecord>(slot); }

AttrRecord* NewAttrRecord() { return new AttrRecord{}; }

ClassRecord* NewClassRecord() { return new ClassRecord{}; }

void FreeAttrRecord(AttrRecord* record) { delete record; }

void FreeClassRecord(ClassRecord* record) {
  if (record == nullptr) return;
  FreeNameList(record->superClasses);
  FreeNameList(record->containmentClasses);
  FreeNameList(record->namingAttrs);
  FreeNameList(record->mandatoryAttrs);
  FreeNameList(record->optionalAttrs);
  delete record;
}

void FreeNameList(NameNode* head) {
  while (head != nullptr) {
    NameNode* next = head->next;
    delete head;
    head = next;
  }
}
