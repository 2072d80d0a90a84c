// baseline_read_archive: reading an archive, the part of a schdiff run that a
// scharch run does not do. Reads every record of FILE through the restore
// program's reader, as schdiff does, and prints how many it read.
//
//   baseline_read_archive FILE
#include <cstdio>
#include <memory>

#include "common/archive_walk.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: baseline_read_archive FILE\n");
    return 2;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(argv[1], "rb"), &std::fclose);
  if (file == nullptr) return 1;
  ArchiveWalk walk(file.get(), 437);
  if (walk.Header() != ReadResult::kRead) return 1;
  long count = 0;
  for (;;) {
    AttrRecord record{};
    const ReadResult result = walk.NextAttr(&record);
    if (result == ReadResult::kMarker) break;
    if (result != ReadResult::kRead) return 1;
    ++count;
  }
  for (;;) {
    ClassRecord record{};
    const ReadResult result = walk.NextClass(&record);
    if (result == ReadResult::kMarker) break;
    if (result != ReadResult::kRead) return 1;
    ++count;
  }
  std::printf("%ld definitions\n", count);
  return 0;
}
