// baseline_lookups: the later class passes of a restore done with nothing but
// in-memory hash look-ups. Each look-up allocates and releases two 4096-byte
// buffers, as the program's look-ups do, puts the name into the first and the
// answer into the second. The first pass is simulated untimed; the later
// passes are timed and their look-ups counted.
//
//   baseline_lookups TREE_ARCHIVE CHAIN_ARCHIVE [RUN_LOG]
//   (TREE_ARCHIVE: the definitions the tree holds before the restore)
//
// With RUN_LOG, the passes also write the program's progress lines as it
// does: each line to standard output and to RUN_LOG, both buffered by stdio.
// That run tells the cost of the lines from the cost of the look-ups.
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

// The progress lines, written as the programs write theirs; off without a run log.
class Lines {
 public:
  explicit Lines(std::FILE* log) : log_(log) {}
  void Write(const char* head, const std::string& name, const char* tail) {
    if (log_ == nullptr) return;
    std::string line = head;
    line += name;
    line += tail;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fwrite(line.data(), 1, line.size(), log_);
  }

 private:
  std::FILE* log_;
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
  if (argc != 3 && argc != 4) {
    std::fputs("usage: baseline_lookups TREE_ARCHIVE CHAIN_ARCHIVE [RUN_LOG]\n", stderr);
    return 2;
  }
  std::FILE* log = argc == 4 ? std::fopen(argv[3], "a") : nullptr;
  if (argc == 4 && log == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  Lines lines(log);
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
    lines.Write("Restoring NDS Schema classes (pass ", std::to_string(pass + 2), ")...");
    for (Entry& entry : deferred) {
      if (entry.restored) continue;
      if (Prerequisites(&tree, *entry.record)) {
        tree.classes.insert(Folded(entry.record->name));
        entry.restored = true;
        ++restored;
        lines.Write(" Restored Extended class: <", entry.record->name, ">");
      } else {
        ++deferredLines;
        lines.Write(" Deferred Extended class: <", entry.record->name,
                    "> (prerequisite class(es) missing)");
      }
    }
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (log != nullptr) std::fclose(log);
  std::fprintf(log != nullptr ? stderr : stdout,
               "deferred=%zu restored=%zu later_lookups=%llu deferred_lines=%llu seconds=%.6f\n", n,
               restored, static_cast<unsigned long long>(tree.lookups - firstPassLookups),
               static_cast<unsigned long long>(deferredLines), seconds.count());
  return 0;
}
