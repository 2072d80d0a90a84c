// benchgen: writes generated archive files for the benchmarks.
//
//   benchgen tree BASE_FILE DEFINITIONS SEED OUT_DIR
//       OUT_DIR/full.sch  every definition, base and extended, shuffled
//       OUT_DIR/base.sch  the base part alone (BASE_FILE plus generated base definitions)
//       OUT_DIR/ext.sch   the extensions alone, shuffled
//   benchgen chain BASE_FILE CLASSES SEED OUT_FILE
//       CLASSES extended classes, each one's super class later in the file
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/gen/generator.h"
#include "bench/gen/schema_model.h"

namespace {

constexpr char kUsage[] =
    "usage: benchgen tree BASE_FILE DEFINITIONS SEED OUT_DIR\n"
    "       benchgen chain BASE_FILE CLASSES SEED OUT_FILE\n";

bool WriteFile(const std::string& path, const bench::GenSchema& schema) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string text = bench::ArchiveText(schema);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "benchgen: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %zu attributes, %zu classes, %zu bytes\n", path.c_str(), schema.attrs.size(),
              schema.classes.size(), text.size());
  return true;
}

bool ParseNumber(const char* text, unsigned long long* value) {
  char* end = nullptr;
  *value = std::strtoull(text, &end, 10);
  return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long count = 0;
  unsigned long long seed = 0;
  if (argc != 6 || !ParseNumber(argv[3], &count) || !ParseNumber(argv[4], &seed) ||
      count > 10'000'000) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string mode = argv[1];
  bench::GenSchema base;
  std::string error;
  if (!bench::ReadArchiveFile(argv[2], &base, &error)) {
    std::fprintf(stderr, "benchgen: %s\n", error.c_str());
    return 1;
  }
  const std::string out = argv[5];
  if (mode == "tree") {
    const bench::TreeSchemas schemas =
        bench::GenerateTree(base, static_cast<std::uint32_t>(count), seed);
    const bool ok = WriteFile(out + "/full.sch", schemas.full) &&
                    WriteFile(out + "/base.sch", schemas.basePart) &&
                    WriteFile(out + "/ext.sch", schemas.extensions);
    return ok ? 0 : 1;
  }
  if (mode == "chain") {
    return WriteFile(out, bench::GenerateChain(base, static_cast<std::uint32_t>(count), seed)) ? 0
                                                                                               : 1;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
