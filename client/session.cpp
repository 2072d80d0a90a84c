#include "client/session.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "client/ascii.h"
#include "client/codepage.h"

namespace nds {

namespace {

// Reachable for the life of the process, so the exit line can still count
// what is live after static objects are gone.
Session* current = nullptr;

// Attaches to the tree NDS_TREE names; unset, empty or unusable leaves no connection.
void OpenTree(Session* session) {
  const char* tree = std::getenv("NDS_TREE");
  if (tree == nullptr || *tree == '\0') return;
  std::string error;
  std::unique_ptr<Directory> directory = OpenDirectory(tree, &error);
  if (directory == nullptr) return;
  TreeSettings settings;
  if (directory->ReadSettings(&settings) != kNdsOk) return;
  StoredFaults* stored = directory->storedFaults();
  std::vector<FaultRule> rules;
  if (stored != nullptr && !stored->ReadFaults(&rules)) return;
  session->settings = std::move(settings);
  session->faults.SetStoreRules(stored, std::move(rules));
  session->directory = std::move(directory);
}

}  // namespace

namespace {

// Names are hashed a word at a time; the tables take the low bits, which
// HashEnd stirs from the high ones.
std::uint64_t HashWord(std::uint64_t hash, std::uint64_t word) {
  hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
  return hash ^ (hash >> 32);
}

std::uint32_t HashEnd(std::uint64_t hash, std::size_t size) {
  hash = (hash ^ size) * 0xBF58476D1CE4E5B9ull;
  hash ^= hash >> 29;
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

std::uint32_t Hash32(std::string_view text) {
  std::uint64_t hash = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) hash = HashWord(hash, LoadWord(text.data() + i));
  if (i < text.size()) hash = HashWord(hash, LoadTail(text.data() + i, text.size() - i));
  return HashEnd(hash, text.size());
}

// The smallest power of two that holds count entries at most half full.
std::size_t SlotsFor(std::size_t count) {
  std::size_t slots = 16;
  while (slots < count * 2) slots *= 2;
  return slots;
}

std::uint32_t U32(std::size_t value) { return static_cast<std::uint32_t>(value); }

char PlainLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// True when folding lowers the ASCII letters and keeps every other ASCII
// character, as under any usual locale: an ASCII name then folds byte by byte.
bool AsciiFoldsPlainly() {
  static const bool plain = [] {
    std::string ascii;
    for (int c = 1; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
    std::string lowered = ascii;
    for (char& c : lowered) c = PlainLower(c);
    return FoldName(ascii) == lowered;
  }();
  return plain;
}

// Whether name folds to folded; *scratch takes the fold of a name that is not ASCII.
bool FoldsTo(std::string_view name, std::string_view folded, std::string* scratch) {
  if (AsciiFoldsPlainly() && IsAscii(name)) {
    if (name.size() != folded.size()) return false;
    std::size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
      if (LowerAsciiWord(LoadWord(name.data() + i)) != LoadWord(folded.data() + i)) return false;
    }
    const std::size_t n = name.size() - i;
    return n == 0 || LowerAsciiWord(LoadTail(name.data() + i, n)) == LoadTail(folded.data() + i, n);
  }
  FoldNameInto(name, scratch);
  return *scratch == folded;
}

}  // namespace

std::uint32_t NamePool::Intern(std::string_view name) {
  if ((spans_.size() + 1) * 2 > slots_.size()) Rehash(SlotsFor(spans_.size() + 1));
  const std::uint32_t mask = U32(slots_.size() - 1);
  for (std::uint32_t at = Hash32(name) & mask;; at = (at + 1) & mask) {
    const std::uint32_t held = slots_[at];
    if (held == 0) {
      const std::uint32_t id = U32(spans_.size());
      std::uint64_t start = 0;
      std::copy(name.begin(), name.end(), Room(name.size(), &start));
      spans_.push_back(start << 32 | name.size());
      slots_[at] = id + 1;
      return id;
    }
    if (Name(held - 1) == name) return held - 1;
  }
}

char* NamePool::Room(std::size_t size, std::uint64_t* at) {
  if (size > kBlockSize) {
    *at = blocks_.size() * kBlockSize;
    blocks_.emplace_back(new char[size]);
    char* room = blocks_.back().get();
    for (std::size_t spanned = kBlockSize; spanned < size; spanned += kBlockSize) {
      blocks_.emplace_back(nullptr);
    }
    used_ = kBlockSize;  // the next name starts a block of its own
    return room;
  }
  if (blocks_.empty() || used_ + size > kBlockSize) {
    blocks_.emplace_back(new char[kBlockSize]);
    used_ = 0;
  }
  *at = (blocks_.size() - 1) * kBlockSize + used_;
  char* room = blocks_.back().get() + used_;
  used_ += size;
  return room;
}

void NamePool::Reserve(std::size_t names) {
  spans_.reserve(names);
  if (SlotsFor(names) > slots_.size()) Rehash(SlotsFor(names));
}

void NamePool::ShrinkToFit() { spans_.shrink_to_fit(); }

void NamePool::Rehash(std::size_t slotCount) {
  slots_.assign(slotCount, 0);
  const std::uint32_t mask = U32(slotCount - 1);
  for (std::uint32_t id = 0; id < spans_.size(); ++id) {
    std::uint32_t at = Hash32(Name(id)) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = id + 1;
  }
}

void FoldedIndex::Clear(std::size_t expected) {
  slots_.assign(SlotsFor(expected), Slot{});
  count_ = 0;
}

void FoldedIndex::Insert(std::uint32_t position, std::uint32_t hash) {
  if ((count_ + 1) * 2 > slots_.size()) Grow(SlotsFor(count_ + 1));
  Place(position, hash);
  ++count_;
}

void FoldedIndex::Place(std::uint32_t position, std::uint32_t hash) {
  const std::uint32_t mask = U32(slots_.size() - 1);
  std::uint32_t at = hash & mask;
  while (slots_[at].position != kEmpty) at = (at + 1) & mask;
  slots_[at] = Slot{position, hash};
}

// Positions are 0 to count_ - 1; putting them back in that order keeps the
// first of two equal names ahead of the second on its probe path.
void FoldedIndex::Grow(std::size_t slotCount) {
  std::vector<std::uint32_t> hashes(count_);
  for (const Slot& slot : slots_) {
    if (slot.position != kEmpty) hashes[slot.position] = slot.hash;
  }
  slots_.assign(slotCount, Slot{});
  for (std::uint32_t position = 0; position < hashes.size(); ++position) {
    Place(position, hashes[position]);
  }
}

// Takes the store's definitions straight into the schema's own form.
class Schema::Loader : public SchemaSink {
 public:
  explicit Loader(Schema* schema) : schema_(schema) {}
  void Counts(std::size_t attrs, std::size_t classes) override { schema_->Clear(attrs, classes); }
  void Attr(const AttrDef& def) override { schema_->AppendAttr(def); }
  void Class(const ClassDef& def) override { schema_->AppendClass(def); }

 private:
  Schema* schema_;
};

void Schema::Clear(std::size_t attrCount, std::size_t classCount) {
  names_ = NamePool();
  names_.Reserve(attrCount + classCount);
  identifiers_.clear();
  attrs_.clear();
  attrs_.shrink_to_fit();
  classes_.clear();
  classes_.shrink_to_fit();
  attrIndex_.Clear(attrCount);
  classIndex_.Clear(classCount);
}

bool Schema::Load(Directory* directory) {
  Loader loader(this);
  if (directory->LoadSchema(&loader) != kNdsOk) {
    Clear(0, 0);
    return false;
  }
  // Made to fit the tree as loaded; a restore's additions grow them again.
  names_.ShrinkToFit();
  identifiers_.shrink_to_fit();
  return true;
}

AttrView Schema::Attr(std::size_t position) const {
  const StoredAttr& def = attrs_[position];
  return AttrView{names_.Name(def.name),
                  def.flags,
                  def.syntax,
                  def.lower,
                  def.upper,
                  std::span(identifiers_).subspan(def.asn1, def.asn1Size)};
}

ClassView Schema::Class(std::size_t position) const {
  const StoredClass& def = classes_[position];
  ClassView view{names_.Name(def.name),
                 def.flags,
                 std::span(identifiers_).subspan(def.asn1, def.asn1Size),
                 {}};
  const std::span<const std::uint32_t> items(def.items);
  std::size_t start = 0;
  for (std::size_t list = 0; list < kItemListCount; ++list) {
    const std::size_t end = list < def.ends.size() ? def.ends[list] : items.size();
    view.items[list] = items.subspan(start, end - start);
    start = end;
  }
  return view;
}

std::uint32_t Schema::FoldedHash(std::string_view utf8) const {
  if (AsciiFoldsPlainly()) {
    // An ASCII name is folded and hashed in one pass, a word at a time, into
    // folded_'s memory; the words and so the hash are those of Hash32(folded_).
    const std::size_t size = utf8.size();
    folded_.resize(size);
    std::uint64_t hash = 0;
    std::size_t i = 0;
    bool ascii = true;
    for (; ascii && i + 8 <= size; i += 8) {
      const std::uint64_t word = LoadWord(utf8.data() + i);
      ascii = AsciiWord(word);
      const std::uint64_t lowered = LowerAsciiWord(word);
      std::memcpy(folded_.data() + i, &lowered, 8);
      hash = HashWord(hash, lowered);
    }
    if (ascii && i < size) {
      const std::uint64_t word = LoadTail(utf8.data() + i, size - i);
      ascii = AsciiWord(word);
      const std::uint64_t lowered = LowerAsciiWord(word);
      StoreTail(folded_.data() + i, lowered, size - i);
      hash = HashWord(hash, lowered);
    }
    if (ascii) return HashEnd(hash, size);
  }
  FoldNameInto(utf8, &folded_);
  return Hash32(folded_);
}

std::int64_t Schema::Find(const FoldedIndex& index, bool classes, std::string_view utf8) const {
  const std::uint32_t hash = FoldedHash(utf8);
  return index.Find(hash, [&](std::uint32_t position) {
    return FoldsTo(classes ? ClassName(position) : AttrName(position), folded_, &candidate_);
  });
}

std::int64_t Schema::FindAttr(std::string_view utf8) const { return Find(attrIndex_, false, utf8); }

std::int64_t Schema::FindClass(std::string_view utf8) const {
  return Find(classIndex_, true, utf8);
}

std::uint32_t Schema::Identifier(const std::vector<std::uint8_t>& asn1) {
  const std::uint32_t start = U32(identifiers_.size());
  identifiers_.insert(
      identifiers_.end(), asn1.begin(),
      asn1.begin() + static_cast<std::ptrdiff_t>(std::min(asn1.size(), kIdentifierField)));
  return start;
}

void Schema::AppendAttr(const AttrDef& def) {
  const std::uint32_t position = U32(attrs_.size());
  attrIndex_.Insert(position, FoldedHash(def.name));
  const std::uint32_t name = names_.Intern(def.name);
  const std::uint32_t asn1 = Identifier(def.asn1);
  attrs_.push_back(StoredAttr{name, def.flags, def.syntax, def.lower, def.upper, asn1,
                              static_cast<std::uint8_t>(identifiers_.size() - asn1)});
}

template <typename ItemId>
void Schema::AppendStoredClass(const ClassDef& def, ItemId&& itemId) {
  const std::uint32_t position = U32(classes_.size());
  classIndex_.Insert(position, FoldedHash(def.name));
  StoredClass stored{names_.Intern(def.name), def.flags, Identifier(def.asn1), 0, {}, {}};
  stored.asn1Size = static_cast<std::uint8_t>(identifiers_.size() - stored.asn1);
  std::size_t total = 0;
  for (const auto& list : def.items) total += list.size();
  stored.items.reserve(total);
  for (std::size_t list = 0; list < kItemListCount; ++list) {
    for (std::size_t i = 0; i < def.items[list].size(); ++i) {
      stored.items.push_back(itemId(list, i));
    }
    if (list < stored.ends.size()) stored.ends[list] = U32(stored.items.size());
  }
  classes_.push_back(std::move(stored));
}

void Schema::AppendClass(const ClassDef& def) {
  AppendStoredClass(
      def, [&](std::size_t list, std::size_t i) { return names_.Intern(def.items[list][i]); });
}

void Schema::AppendClass(const ClassDef& def,
                         const std::array<std::vector<std::uint32_t>, kItemListCount>& itemIds) {
  AppendStoredClass(def, [&](std::size_t list, std::size_t i) { return itemIds[list][i]; });
}

void Schema::AppendOptional(std::size_t classPosition, std::string_view attrName) {
  // The optional list is the last, so it ends where the items end.
  const std::uint32_t name = names_.Intern(attrName);
  classes_[classPosition].items.push_back(name);
}

Session::Session() = default;
Session::~Session() = default;

namespace session_detail {

Session* opened = nullptr;

Session& Open() {
  if (current == nullptr) current = new Session;
  if (!opened) {
    opened = current;
    OpenTree(current);
  }
  return *current;
}

}  // namespace session_detail

const Session* PeekSession() { return current; }

void ResetSession() {
  delete current;
  current = nullptr;
  session_detail::opened = nullptr;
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
