// baseline_lookups: the later class passes of a restore done with nothing but
// in-memory hash look-ups. Each look-up allocates and releases two 4096-byte
// buffers, as the program's look-ups do, puts the name into the first and the
// answer into the second. The first pass is simulated untimed; the later
// passes are timed and their look-ups counted.
//
//   baseline_lookups TREE_ARCHIVE CHAIN_ARCHIVE
//   (TREE_ARCHIVE: the definitions the tree holds before the restore)
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "bench/gen/schema_model.h"

namespace {

constexpr std::size_t kBufferSize = 4096;

struct Tree {
  std::unordered_set<std::string> classes;  // folded names
  std::uint64_t lookups = 0;
};

struct Entry {
  const bench::GenClass* record;
  bool restored = false;
};

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

// True when the tree has the class; the cost of one names-only look-up.
bool ClassExists(Tree* tree, const std::string& name) {
  ++tree->lookups;
  char* names = static_cast<char*>(std::malloc(kBufferSize));
  char* result = static_cast<char*>(std::malloc(kBufferSize));
  const std::size_t length = std::min(name.size(), kBufferSize - 1);
  std::memcpy(names, name.data(), length);
  const bool found = tree->classes.count(Folded(std::string_view(names, length))) != 0;
  result[0] = found ? 1 : 0;
  const bool answer = result[0] != 0;
  std::free(names);
  std::free(result);
  return answer;
}

bool AllExist(Tree* tree, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!ClassExists(tree, name)) return false;
  }
  return true;
}

bool Prerequisites(Tree* tree, const bench::GenClass& cls) {
  const bool supers = AllExist(tree, cls.items[0]);
  const bool containers = AllExist(tree, cls.items[1]);  // tested even when a super is missing
  return supers && containers;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: baseline_lookups TREE_ARCHIVE CHAIN_ARCHIVE\n", stderr);
    return 2;
  }
  bench::GenSchema base;
  bench::GenSchema chain;
  std::string error;
  if (!bench::ReadArchiveFile(argv[1], &base, &error) ||
      !bench::ReadArchiveFile(argv[2], &chain, &error)) {
    std::fprintf(stderr, "baseline_lookups: %s\n", error.c_str());
    return 1;
  }
  Tree tree;
  for (const bench::GenClass& cls : base.classes) tree.classes.insert(Folded(cls.name));

  std::vector<Entry> deferred;
  for (const bench::GenClass& cls : chain.classes) {
    if (cls.base || ClassExists(&tree, cls.name)) continue;
    if (Prerequisites(&tree, cls)) {
      tree.classes.insert(Folded(cls.name));
    } else {
      deferred.push_back(Entry{&cls});
    }
  }
  const std::uint64_t firstPassLookups = tree.lookups;

  const auto start = std::chrono::steady_clock::now();
  const std::size_t n = deferred.size();
  std::size_t restored = 0;
  std::uint64_t deferredLines = 0;
  for (std::size_t pass = 0; restored != n && pass < n; ++pass) {
    for (Entry& entry : deferred) {
      if (entry.restored) continue;
      if (Prerequisites(&tree, *entry.record)) {
        tree.classes.insert(Folded(entry.record->name));
        entry.restored = true;
        ++restored;
      } else {
        ++deferredLines;
      }
    }
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  std::printf("deferred=%zu restored=%zu later_lookups=%llu deferred_lines=%llu seconds=%.6f\n", n,
              restored, static_cast<unsigned long long>(tree.lookups - firstPassLookups),
              static_cast<unsigned long long>(deferredLines), seconds.count());
  return 0;
}
