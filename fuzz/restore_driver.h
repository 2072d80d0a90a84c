// Runs the restore stages over arbitrary archive bytes against a fresh copy of
// one small tree, and aborts when a run leaves client resources behind. Shared by the fuzz target
// and the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// What one run left behind; every count is 0 after a sound run.
struct RunLeftovers {
  int buffers = 0;
  int iterations = 0;
  int contexts = 0;
  bool tables = false;
  bool operator==(const RunLeftovers&) const = default;
};

// Writes the bytes to an archive file, restores it into a fresh copy of the
// template tree (trees/base.sch with a few extensions) and returns what the run
// left behind. The stages' console lines go to /dev/null.
RunLeftovers RestoreArchiveBytes(const std::uint8_t* data, std::size_t size);

// Restores the bytes as RestoreArchiveBytes does and checks what every run must
// hold: nothing left behind, and a last line without its line end (a file cut
// short) changes nothing in the tree, so the tree equals that of a run over the
// bytes before that line. Returns "" when both hold, else what was broken.
std::string RestoreAndCheck(const std::uint8_t* data, std::size_t size);

// As RestoreAndCheck, then aborts with the finding on standard error.
void RestoreArchiveBytesChecked(const std::uint8_t* data, std::size_t size);

// "buffers=B iterations=I contexts=C tables=T".
std::string DescribeLeftovers(const RunLeftovers& left);

}  // namespace fuzz
