// Micro-benchmarks of the hot inner pieces: the archive reader's line reading
// and record parsing (numbers, identifiers, item lists), and the client's
// packing of names into a request buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/gen/generator.h"
#include "bench/gen/schema_model.h"
#include "client/buffer_bytes.h"
#include "common/archive_reader.h"
#include "common/archive_records.h"
#include "common/archive_walk.h"

namespace {

// Both archive benchmarks read the one text generated from this number, so changing it shifts the
// timings of both.
constexpr std::uint32_t kDefinitions = 20000;

bench::GenSchema SmallBase() {
  bench::GenSchema base;
  for (const char* name : {"CN", "Surname", "Description", "Telephone Number"}) {
    bench::GenAttr attr;
    attr.name = name;
    // GenAttr keeps the name apart from the line, so the line has to repeat it: CN gives
    // "CN,4,3,1,64,0,".
    attr.line = std::string(name) + ",4,3,1,64,0,";
    attr.base = true;
    base.attrs.push_back(attr);
  }
  for (const char* name : {"Top", "Organization", "Organizational Unit"}) {
    bench::GenClass cls;
    cls.name = name;
    cls.flags = 5;
    cls.base = true;
    base.classes.push_back(cls);
  }
  return base;
}

// Generated on the first call and kept until the process ends. The benchmarks call it before their
// timed loops, so generation is not measured, and the reference stays valid for the streams opened
// over it.
const std::string& ExtensionArchive() {
  static const std::string text =
      bench::ArchiveText(bench::GenerateTree(SmallBase(), kDefinitions, 7).extensions);
  return text;
}

// The archive text as a stream the reader can read, as SCHEMA.DAT would be.
class MemoryFile {
 public:
  // The stream reads the string's own bytes, so text must outlive this object. Mode "r" never
  // writes to them, which is why the const_cast is sound.
  explicit MemoryFile(const std::string& text)
      : file_(fmemopen(const_cast<char*>(text.data()), text.size(), "r")) {}
  ~MemoryFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // A copy would close the same stream a second time.
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  std::FILE* file_;
};

void BM_ReadLines(benchmark::State& state) {
  const std::string& text = ExtensionArchive();
  std::int64_t lines = 0;
  for (auto _ : state) {
    // Reading leaves a stream at its end, so each iteration opens a new one.
    MemoryFile file(text);
    ArchiveReader reader(file.get(), 437);
    std::string line;
    while (reader.ReadLine(&line) == ReadResult::kRead) ++lines;
  }
  // lines already sums over all iterations, while the byte total below has to be multiplied up.
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

void BM_ReadRecords(benchmark::State& state) {
  const std::string& text = ExtensionArchive();
  std::int64_t records = 0;
  for (auto _ : state) {
    MemoryFile file(text);
    ArchiveWalk walk(file.get(), 437);
    if (walk.Header() != ReadResult::kRead) break;
    // Attributes precede classes in the archive text, so this loop runs them out before the first
    // class is asked for.
    for (;;) {
      AttrRecord record{};
      if (walk.NextAttr(&record) != ReadResult::kRead) break;
      ++records;
    }
    for (;;) {
      ClassRecord record{};
      if (walk.NextClass(&record) != ReadResult::kRead) break;
      ++records;
    }
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_PackNames(benchmark::State& state) {
  const std::vector<std::string> names(80, "Room Project Store Permit A000CL");
  std::vector<std::uint8_t> bytes;
  // Reserved once; clear keeps the memory, so the loop times packing rather than allocation.
  bytes.reserve(kNdsBufferSize);
  for (auto _ : state) {
    bytes.clear();
    nds::ByteWriter writer(&bytes, kNdsBufferSize);
    writer.U32(static_cast<std::uint32_t>(names.size()));
    for (const std::string& name : names) {
      // Name does not check the limit itself. Each 32-character name takes 4 + 68 = 72 bytes, so
      // all 80 and the count need 5764.
      if (!writer.Fits(nds::EncodedNameSize(name))) break;
      writer.Name(name);
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_PackNames);

}  // namespace

BENCHMARK_MAIN();
