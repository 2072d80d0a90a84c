// baseline_archive: the least an archive run must do. Reads every definition
// straight from the tree store and writes the archive bytes, CR LF lines, into
// a new file that is synced and renamed over OUT_FILE, and one progress line a
// definition to the console and to OUT_FILE.log, each written through as the
// program writes its lines; no client calls or conversion in between.
//
//   baseline_archive STORE OUT_FILE
#include <fcntl.h>
#include <unistd.h>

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

// Each line to the console, flushed, and to the log in one append, as the
// programs write their lines.
class ProgressLines {
 public:
  explicit ProgressLines(const std::string& logPath)
      : log_(open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~ProgressLines() {
    if (log_ >= 0) close(log_);
  }
  ProgressLines(const ProgressLines&) = delete;
  ProgressLines& operator=(const ProgressLines&) = delete;

  void Write(const char* kind, const std::string& name) {
    line_ = " Extended ";
    line_ += kind;
    line_ += ": <";
    line_ += name;
    line_ += ">\n";
    std::fwrite(line_.data(), 1, line_.size(), stdout);
    std::fflush(stdout);
    ok_ = ok_ && log_ >= 0 &&
          write(log_, line_.data(), line_.size()) == static_cast<ssize_t>(line_.size());
  }
  bool ok() const { return ok_; }

 private:
  int log_;
  std::string line_;
  bool ok_ = true;
};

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

// Makes the rename durable, as the program does (best effort there too).
void SyncFolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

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
  const std::string target = argv[2];
  const std::string fresh = target + ".new";
  std::FILE* file = std::fopen(fresh.c_str(), "wbx");
  if (file == nullptr) {
    std::perror(fresh.c_str());
    return 1;
  }
  ProgressLines progress(target + ".log");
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
    progress.Write("attribute", attr.name);
  }
  out.Write("[Classes]");
  for (const nds::ClassDef& cls : classes) {
    std::string line = cls.name;
    AppendNumber(&line, cls.flags);
    AppendIdentifier(&line, cls.asn1);
    out.Write(line);
    progress.Write("class", cls.name);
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
  const bool synced = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  const bool closed = std::fclose(file) == 0;
  const bool placed = synced && closed && std::rename(fresh.c_str(), target.c_str()) == 0;
  SyncFolderOf(target);
  if (!out.ok() || !progress.ok() || !placed) {
    std::fprintf(stderr, "baseline_archive: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("definitions=%zu\n", attrs.size() + classes.size());
  return 0;
}
