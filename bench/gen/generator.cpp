/*
 * Makes schemas from a seeded random stream. A tree is grown in dependency order, attributes
 * before classes and the base part before the extensions; names of finished definitions feed pools
 * from which later ones draw, so prerequisites cannot form a cycle. The shuffles come last and
 * scatter that order. A chain draws just its names at random, while its links are fixed by
 * position. One generator object is shared by the name maker and the definition makers, so adding,
 * dropping or moving a draw changes the output that follows it.
 */
#include "bench/gen/generator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace bench {

namespace {

constexpr std::size_t kMaxNameLength = 32;
// Counted in bytes; the hex text is twice as long, up to 64 characters.
constexpr std::size_t kMaxIdLength = 32;
// A tree's extended class at this depth is kept out of the prerequisite pool, so nothing builds on
// it. GenerateChain is not bound by this limit.
constexpr int kMaxChainDepth = 6;
// Encoded item bytes a class may carry, so that the whole class fits one
// 4096-byte buffer, as a result of a read and as the items of a definition.
constexpr std::size_t kItemBudget = 3400;

// The array size must match the list: with fewer words the rest would be null pointers, which Make
// would turn into strings.
constexpr std::array<const char*, 48> kWords = {
    "Asset",   "Locker", "Badge",   "Room",    "Desk",    "Fleet",    "Vehicle", "Permit",
    "Project", "Budget", "Cost",    "Center",  "Region",  "Zone",     "Shift",   "Roster",
    "Device",  "Port",   "Rack",    "Bay",     "Shelf",   "Key",      "Card",    "Code",
    "Level",   "Grade",  "Rank",    "Skill",   "Course",  "Exam",     "Score",   "Limit",
    "Quota",   "Policy", "Tenant",  "Meter",   "Sensor",  "Printer",  "Queue",   "Store",
    "Branch",  "Office", "Contact", "Account", "License", "Contract", "Vendor",  "Archive"};

// SplitMix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, bound).
  std::uint32_t Below(std::uint32_t bound) {
    // A bound of 0 returns 0 without advancing the state, so such a call leaves the later numbers
    // as they were.
    return bound == 0 ? 0 : static_cast<std::uint32_t>(Next() % bound);
  }
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }
  template <typename T>
  void Shuffle(std::vector<T>* items) {
    // Fisher-Yates from the back: slot i - 1 is swapped with one of the first i slots, itself
    // included, and then left alone.
    for (std::size_t i = items->size(); i > 1; --i) std::swap((*items)[i - 1], (*items)[Below(i)]);
  }

 private:
  std::uint64_t state_;
};

// Key for comparing names without regard to case. The cast to unsigned char is needed because
// tolower is undefined for negative char values.
std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// Digits come out lowest first and are put in front: 36 gives "0", then "1" before it, so "10".
// The do-while makes 0 yield "0" and not an empty string.
std::string Base36(std::uint32_t value) {
  constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[value % 36]);
    value /= 36;
  } while (value != 0);
  return text;
}

// Bytes a name takes in a buffer: a length word and two bytes a character with a
// terminator, padded to four.
std::size_t EncodedNameSize(const std::string& name) {
  // For 8 characters: 2 * 9 = 18, padded to 20, plus the length word makes 24. A 32-character name
  // takes 4 + 68 = 72.
  return 4 + ((2 * (name.size() + 1) + 3) & ~std::size_t{3});
}

// Unique names (in any letter case) of 8 to 32 characters: words, then a tag
// that is unique by construction.
class NameMaker {
 public:
  NameMaker(Random* random, const GenSchema& taken) : random_(random) {
    for (const GenAttr& attr : taken.attrs) used_.insert(Folded(attr.name));
    for (const GenClass& cls : taken.classes) used_.insert(Folded(cls.name));
  }

  // Example with length 16 and serial "7": "Badge Room" fits, adding "Key" would not, so 5
  // characters remain for the tag and kind 'A' gives "Badge Room A0007".
  std::string Make(char kind, bool longest = false) {
    for (;;) {
      // The serial moves on at each attempt, so a name that clashes with a taken one is retried
      // with a new tag.
      const std::string serial = Base36(serial_++);
      const std::size_t length =
          longest || random_->Chance(30) ? kMaxNameLength : 8 + random_->Below(25);
      std::string name;
      for (;;) {
        const std::string candidate = name.empty()
                                          ? kWords[random_->Below(kWords.size())]
                                          : name + ' ' + kWords[random_->Below(kWords.size())];
        if (candidate.size() + 2 + serial.size() > length) break;
        name = candidate;
      }
      // The tag (kind letter and zero-padded serial) fills the name to its length.
      const std::size_t used = name.empty() ? 0 : name.size() + 1;
      // The max leaves room for the kind letter and the whole serial, which keeps the unsigned
      // zero count on the next line from wrapping.
      const std::size_t width = std::max(length - std::min(length, used), serial.size() + 1);
      const std::string tag = kind + std::string(width - 1 - serial.size(), '0') + serial;
      name = name.empty() ? tag : name + ' ' + tag;
      if (name.size() <= kMaxNameLength && used_.insert(Folded(name)).second) return name;
    }
  }

 private:
  Random* random_;
  std::unordered_set<std::string> used_;
  std::uint32_t serial_ = 0;
};

// Returns an empty string 30 times in 100, otherwise 1 to 32 random bytes as two hex digits each.
// Callers rely on the even length when they write size() / 2 as the byte count.
std::string HexIdentifier(Random* random) {
  if (random->Chance(30)) return "";
  const std::uint32_t length = 1 + random->Below(kMaxIdLength);
  constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint32_t byte = random->Below(256);
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

// Numbers are written as signed 32-bit values, so an upper bound of 4294967295 appears as -1.
std::string SignedField(std::uint32_t value) {
  return std::to_string(static_cast<std::int32_t>(value));
}

GenAttr MakeAttr(Random* random, NameMaker* names, bool base) {
  GenAttr attr;
  attr.base = base;
  attr.name = names->Make(base ? 'B' : 'A');
  // The base bit is cleared from the random flags first, so that the flag in the line agrees with
  // attr.base.
  std::uint32_t flags = random->Below(256) & ~kNdsBaseFlag;
  if (base) flags |= kNdsBaseFlag;
  static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 4> kBounds = {
      {{0, 0}, {1, 32}, {1, 4294967295u}, {0, 65535}}};
  const auto [lower, upper] = kBounds[random->Below(kBounds.size())];
  const std::string identifier = HexIdentifier(random);
  // The byte count comes before the identifier; with no identifier the line ends in "0,", which
  // still leaves an empty last field.
  attr.line = attr.name + ',' + SignedField(flags) + ',' + SignedField(random->Below(28)) + ',' +
              SignedField(lower) + ',' + SignedField(upper) + ',' +
              std::to_string(identifier.size() / 2) + ',' + identifier;
  return attr;
}

// Picks up to `count` distinct names from pool into list, keeping within the budget.
void PickNames(Random* random, const std::vector<std::string>& pool, std::uint32_t count,
               std::vector<std::string>* list, std::size_t* budget) {
  if (pool.empty()) return;
  // Starts from what the list already holds, because GenerateTree also adds to lists that are
  // partly filled.
  std::unordered_set<std::string> chosen(list->begin(), list->end());
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string& name = pool[random->Below(pool.size())];
    const std::size_t size = EncodedNameSize(name);
    // The first name that does not fit ends the picking, even if a shorter one might still fit.
    if (size > *budget) return;
    // A repeated draw uses up one of the count and is not replaced, so the list may end up shorter
    // than asked.
    if (!chosen.insert(name).second) continue;
    list->push_back(name);
    *budget -= size;
  }
}

// Names that new definitions may refer to. Base classes have no entry in depth, which MakeExtClass
// reads as adding nothing to a chain.
struct ClassPools {
  std::vector<std::string> baseClasses;
  std::vector<std::string> baseAttrs;
  std::vector<std::string> extAttrs;
  std::vector<std::string> shallowExtClasses;  // extended classes below kMaxChainDepth
  std::unordered_map<std::string, int> depth;  // prerequisite depth of extended classes
};

// A prerequisite class: an extended one (making chains) or a base one.
std::string PickPrerequisite(Random* random, const ClassPools& pools, std::uint32_t extPercent) {
  if (!pools.shallowExtClasses.empty() && random->Chance(extPercent)) {
    return pools.shallowExtClasses[random->Below(pools.shallowExtClasses.size())];
  }
  // Needs at least one base class in the pools.
  return pools.baseClasses[random->Below(pools.baseClasses.size())];
}

// At most 1 + 2 + 1 + 2 + 20 = 26 names are asked for. At 72 bytes for a 32-character name that is
// 1872, well within the budget shared by the five groups.
GenClass MakeBaseClass(Random* random, NameMaker* names, const ClassPools& pools) {
  GenClass cls;
  cls.base = true;
  cls.name = names->Make('K');
  cls.flags = (random->Below(4) & ~kNdsBaseFlag) | kNdsBaseFlag;
  cls.identifier = HexIdentifier(random);
  std::size_t budget = kItemBudget;
  PickNames(random, pools.baseClasses, 1, &cls.items[0], &budget);
  PickNames(random, pools.baseClasses, random->Below(3), &cls.items[1], &budget);
  PickNames(random, pools.baseAttrs, 1, &cls.items[2], &budget);
  PickNames(random, pools.baseAttrs, random->Below(3), &cls.items[3], &budget);
  PickNames(random, pools.baseAttrs, random->Below(21), &cls.items[4], &budget);
  return cls;
}

GenClass MakeExtClass(Random* random, NameMaker* names, ClassPools* pools) {
  GenClass cls;
  cls.name = names->Make('C');
  cls.flags = random->Below(4) & ~kNdsBaseFlag;
  cls.identifier = HexIdentifier(random);
  std::size_t budget = kItemBudget;
  // The second chance applies to the remaining 95 percent: about 5 percent get no super class,
  // 4.75 percent draw two and the rest one.
  const std::uint32_t supers = random->Chance(5) ? 0 : random->Chance(5) ? 2 : 1;
  // Shared by both loops below, so a class is not listed twice or as both super and container; a
  // repeated draw is dropped.
  std::unordered_set<std::string> prerequisites;
  for (std::uint32_t i = 0; i < supers; ++i) {
    const std::string name = PickPrerequisite(random, *pools, 60);
    if (prerequisites.insert(name).second) cls.items[0].push_back(name);
  }
  const std::uint32_t containers = random->Below(4);
  for (std::uint32_t i = 0; i < containers; ++i) {
    const std::string name = PickPrerequisite(random, *pools, 30);
    if (prerequisites.insert(name).second) cls.items[1].push_back(name);
  }
  // These two lists were filled without PickNames, so their bytes are charged here before the
  // attributes take what is left.
  for (const auto& list : {cls.items[0], cls.items[1]}) {
    for (const std::string& name : list) budget -= EncodedNameSize(name);
  }
  // Draws anew on each call, so each attribute group comes wholly from one pool, but the groups
  // may use different ones. The explicit return type makes it hand back a reference and not a copy
  // of the pool.
  const auto& attrPool = [&]() -> const std::vector<std::string>& {
    return random->Chance(70) && !pools->extAttrs.empty() ? pools->extAttrs : pools->baseAttrs;
  };
  PickNames(random, attrPool(), 1 + random->Below(2), &cls.items[2], &budget);
  PickNames(random, attrPool(), random->Below(4), &cls.items[3], &budget);
  // Usually 0 to 30, but 3 times in 100 it is 40 to 60. Sixty 32-character names would need 4320
  // bytes, so the budget can cut a long list short.
  const std::uint32_t optional = random->Chance(3) ? 40 + random->Below(21) : random->Below(31);
  PickNames(random, attrPool(), optional, &cls.items[4], &budget);

  // One more than the deepest extended prerequisite: depths 2 and 5 give 6, and base classes alone
  // give 1.
  int depth = 1;
  for (const std::string& name : prerequisites) {
    const auto found = pools->depth.find(name);
    if (found != pools->depth.end()) depth = std::max(depth, found->second + 1);
  }
  // Entered after the prerequisites are picked, so a class cannot name itself.
  pools->depth[cls.name] = depth;
  if (depth < kMaxChainDepth) pools->shallowExtClasses.push_back(cls.name);
  return cls;
}

}  // namespace

TreeSchemas GenerateTree(const GenSchema& baseSchema, std::uint32_t definitions,
                         std::uint64_t seed) {
  Random random(seed);
  NameMaker names(&random, baseSchema);
  TreeSchemas out;
  out.basePart = baseSchema;

  ClassPools pools;
  for (const GenAttr& attr : baseSchema.attrs) pools.baseAttrs.push_back(attr.name);
  for (const GenClass& cls : baseSchema.classes) pools.baseClasses.push_back(cls.name);

  const std::uint32_t given = baseSchema.attrs.size() + baseSchema.classes.size();
  // For 1000 definitions with 50 given, the base part is 200, so 150 are generated: 82 attributes
  // and 68 classes. The max also keeps the unsigned subtraction below from wrapping when more are
  // given than a fifth.
  const std::uint32_t baseTotal = std::max(definitions / 5, given);
  const std::uint32_t genBase = baseTotal - given;
  const std::uint32_t genBaseAttrs = genBase * 55 / 100;
  for (std::uint32_t i = 0; i < genBaseAttrs; ++i) {
    out.basePart.attrs.push_back(MakeAttr(&random, &names, true));
    pools.baseAttrs.push_back(out.basePart.attrs.back().name);
  }
  for (std::uint32_t i = genBaseAttrs; i < genBase; ++i) {
    out.basePart.classes.push_back(MakeBaseClass(&random, &names, pools));
    pools.baseClasses.push_back(out.basePart.classes.back().name);
  }

  // Zero when the given base schema alone reaches the requested number.
  const std::uint32_t ext = definitions > baseTotal ? definitions - baseTotal : 0;
  const std::uint32_t extAttrs = ext * 55 / 100;
  for (std::uint32_t i = 0; i < extAttrs; ++i) {
    out.extensions.attrs.push_back(MakeAttr(&random, &names, false));
    pools.extAttrs.push_back(out.extensions.attrs.back().name);
  }
  for (std::uint32_t i = extAttrs; i < ext; ++i) {
    // Takes the pools by pointer and adds the new class itself, unlike the base loop above.
    out.extensions.classes.push_back(MakeExtClass(&random, &names, &pools));
  }

  // In the whole tree, some base classes also carry extension attributes.
  out.full = out.basePart;
  for (GenClass& cls : out.full.classes) {
    // Verbatim classes are skipped because ArchiveText writes their stored lines, so names added
    // to items would not reach the file.
    if (cls.verbatim || pools.extAttrs.empty() || !random.Chance(40)) continue;
    // Separate from kItemBudget: a generated base class holds up to 1872 bytes when its names have
    // 32 characters or fewer, so 400 more still stay below 3400.
    std::size_t budget = 400;
    PickNames(&random, pools.extAttrs, 1 + random.Below(8), &cls.items[4], &budget);
  }
  out.full.attrs.insert(out.full.attrs.end(), out.extensions.attrs.begin(),
                        out.extensions.attrs.end());
  out.full.classes.insert(out.full.classes.end(), out.extensions.classes.begin(),
                          out.extensions.classes.end());
  random.Shuffle(&out.full.attrs);
  random.Shuffle(&out.full.classes);
  random.Shuffle(&out.extensions.attrs);
  random.Shuffle(&out.extensions.classes);
  return out;
}

GenSchema GenerateChain(const GenSchema& baseSchema, std::uint32_t classes, std::uint64_t seed) {
  Random random(seed);
  NameMaker names(&random, baseSchema);
  GenSchema chain;
  const std::string root = baseSchema.classes.empty() ? "Top" : baseSchema.classes.front().name;
  const std::string container = baseSchema.classes.size() > 1 ? baseSchema.classes[1].name : root;
  const std::string naming = baseSchema.attrs.empty() ? "CN" : baseSchema.attrs.front().name;
  std::vector<std::string> chainNames;
  // The names are made up front because each class refers to the one after it.
  for (std::uint32_t i = 0; i < classes; ++i) chainNames.push_back(names.Make('Q', true));
  for (std::uint32_t i = 0; i < classes; ++i) {
    GenClass cls;
    cls.name = chainNames[i];
    // With 3 classes, the first names the second, the second the third and the third root. A
    // restore in file order that needs the super class to exist can then add just one class per
    // pass, the last one first.
    cls.items[0].push_back(i + 1 < classes ? chainNames[i + 1] : root);
    cls.items[1].push_back(container);
    cls.items[2].push_back(naming);
    cls.items[3].push_back(naming);
    chain.classes.push_back(std::move(cls));
  }
  return chain;
}

}  // namespace bench
