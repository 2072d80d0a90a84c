// baseline_archive: the least an archive run must do. Reads every definition
// straight from the tree store and writes the archive bytes, CR LF lines, to
// OUT_FILE, with no client calls, logging or conversion in between.
//
//   baseline_archive STORE OUT_FILE
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "client/store.h"

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendNumber(std::string* line, std::uint32_t value) {
  *line += ',';
  *line += std::to_string(static_cast<std::int32_t>(value));
}

void AppendIdentifier(std::string* line, const std::vector<std::uint8_t>& bytes) {
  AppendNumber(line, static_cast<std::uint32_t>(bytes.size()));
  *line += ',';
  for (std::uint8_t byte : bytes) {
    *line += kHex[byte >> 4];
    *line += kHex[byte & 15];
  }
}

class LineFile {
 public:
  explicit LineFile(std::FILE* file) : file_(file) {}
  void Write(const std::string& line) {
    ok_ = ok_ && std::fwrite(line.data(), 1, line.size(), file_) == line.size() &&
          std::fwrite("\r\n", 1, 2, file_) == 2;
  }
  bool ok() const { return ok_; }

 private:
  std::FILE* file_;
  bool ok_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: baseline_archive STORE OUT_FILE\n", stderr);
    return 2;
  }
  std::string error;
  std::unique_ptr<nds::TreeStore> store = nds::TreeStore::Open(argv[1], &error);
  if (!store) {
    std::fprintf(stderr, "baseline_archive: %s\n", error.c_str());
    return 1;
  }
  std::vector<nds::AttrDef> attrs;
  std::vector<nds::ClassDef> classes;
  if (!store->LoadSchema(&attrs, &classes)) {
    std::fprintf(stderr, "baseline_archive: %s\n", store->error().c_str());
    return 1;
  }
  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  LineFile out(file);
  out.Write("[Attributes]");
  for (const nds::AttrDef& attr : attrs) {
    std::string line = attr.name;
    AppendNumber(&line, attr.flags);
    AppendNumber(&line, attr.syntax);
    AppendNumber(&line, attr.lower);
    AppendNumber(&line, attr.upper);
    AppendIdentifier(&line, attr.asn1);
    out.Write(line);
  }
  out.Write("[Classes]");
  for (const nds::ClassDef& cls : classes) {
    std::string line = cls.name;
    AppendNumber(&line, cls.flags);
    AppendIdentifier(&line, cls.asn1);
    out.Write(line);
    for (const std::vector<std::string>& list : cls.items) {
      std::string items;
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (i > 0) items += ',';
        items += list[i];
      }
      out.Write(items);
    }
  }
  out.Write("[EOF]");
  const bool closed = std::fclose(file) == 0;
  if (!out.ok() || !closed) {
    std::fprintf(stderr, "baseline_archive: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("definitions=%zu\n", attrs.size() + classes.size());
  return 0;
}
