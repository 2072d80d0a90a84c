// The restore stages over arbitrary archive bytes, one fresh tree per input.
#include "fuzz/restore_driver.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "client/control.h"
#include "client/store.h"
#include "common/archive_format.h"
#include "common/archive_records.h"
#include "common/archive_walk.h"
#include "common/connection.h"
#include "restore/driver.h"
#include "restore/run.h"

namespace fuzz {
namespace {

// The archives the template tree is made of, in load order.
const char* const kTemplateArchives[] = {
    KESTROVA_SOURCE_DIR "/trees/base.sch",
    KESTROVA_SOURCE_DIR "/fuzz/template-extensions.sch",
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "restore driver: %s\n", what.c_str());
  std::abort();
}

// A folder in memory when the host has one, so a run costs no disk writes.
std::string ScratchFolder() {
  struct stat info {};
  if (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) && access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const void* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) Fail("cannot write " + path);
  const char* from = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, from, size);
    if (written <= 0) Fail("cannot write " + path);
    from += written;
    size -= static_cast<std::size_t>(written);
  }
  close(fd);
}

std::vector<std::string> ListNames(const NameList& list) {
  return std::vector<std::string>(list.begin(), list.end());
}

// Reads a well-formed archive with the program's own reader into definitions.
void LoadArchive(const std::string& path, std::vector<nds::AttrDef>* attrs,
                 std::vector<nds::ClassDef>* classes) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) Fail("cannot open " + path);
  ArchiveWalk walk(file, 437);
  if (walk.Header() != ReadResult::kRead) Fail(path + ":" + walk.reader().FailureLine());
  for (;;) {
    AttrRecord record{};
    const ReadResult read = walk.NextAttr(&record);
    if (read == ReadResult::kMarker) break;
    if (read != ReadResult::kRead) Fail(path + ":" + walk.reader().FailureLine());
    const NdsAttrInfo& info = record.info;
    attrs->push_back({record.name, info.flags, info.syntax, info.lower, info.upper,
                      std::vector<std::uint8_t>(info.asn1Bytes, info.asn1Bytes + info.asn1Length)});
  }
  for (;;) {
    ClassRecord record{};
    const ReadResult read = walk.NextClass(&record);
    if (read == ReadResult::kMarker) break;
    if (read != ReadResult::kRead) Fail(path + ":" + walk.reader().FailureLine());
    const NdsClassInfo& info = record.info;
    nds::ClassDef def{record.name,
                      info.flags,
                      std::vector<std::uint8_t>(info.asn1Bytes, info.asn1Bytes + info.asn1Length),
                      {}};
    def.items[nds::kSuperClasses] = ListNames(record.superClasses);
    def.items[nds::kContainmentClasses] = ListNames(record.containmentClasses);
    def.items[nds::kNamingAttrs] = ListNames(record.namingAttrs);
    def.items[nds::kMandatoryAttrs] = ListNames(record.mandatoryAttrs);
    def.items[nds::kOptionalAttrs] = ListNames(record.optionalAttrs);
    classes->push_back(std::move(def));
  }
  std::fclose(file);
}

// The bytes of a tree store holding the template schema.
std::string MakeTemplateStore(const std::string& path) {
  std::vector<nds::AttrDef> attrs;
  std::vector<nds::ClassDef> classes;
  for (const char* archive : kTemplateArchives) LoadArchive(archive, &attrs, &classes);
  unlink(path.c_str());
  std::string error;
  {
    std::unique_ptr<nds::TreeStore> store = nds::TreeStore::Create(path, &error);
    if (store == nullptr) Fail("cannot make the template tree: " + error);
    if (!store->AddDefinitions(attrs, classes))
      Fail("cannot fill the template tree: " + store->error());
  }
  std::string bytes = ReadWholeFile(path);
  unlink(path.c_str());
  return bytes;
}

// Files of this process, made once: the tree store NDS_TREE names and the
// archive each input is written to.
class Scratch {
 public:
  Scratch() {
    const std::string prefix = ScratchFolder() + "/kestrova-fuzz-" + std::to_string(getpid());
    treePath_ = prefix + "-tree.db";
    archivePath_ = prefix + "-SCHEMA.DAT";
    unsetenv("NDS_TRACE");  // a trace of every input would only fill the disk
    templateStore_ = MakeTemplateStore(treePath_);
    setenv("NDS_TREE", treePath_.c_str(), 1);
    devNull_ = open("/dev/null", O_WRONLY);
    if (devNull_ < 0) Fail("cannot open /dev/null");
  }
  ~Scratch() {
    nds::control::Reset();
    unlink(treePath_.c_str());
    unlink((treePath_ + "-journal").c_str());
    unlink(archivePath_.c_str());
    close(devNull_);
  }

  // A fresh copy of the template tree, seen afresh by the client.
  void FreshTree() const {
    nds::control::Reset();
    unlink((treePath_ + "-journal").c_str());
    WriteWholeFile(treePath_, templateStore_.data(), templateStore_.size());
  }

  // The tree's schema now, as the store holds it.
  void LoadTree(std::vector<nds::AttrDef>* attrs, std::vector<nds::ClassDef>* classes) const {
    std::string error;
    std::unique_ptr<nds::TreeStore> store = nds::TreeStore::Open(treePath_, &error);
    if (store == nullptr) Fail("cannot open the tree after a run: " + error);
    if (!store->LoadSchema(attrs, classes)) Fail("cannot read the tree: " + store->error());
  }

  const std::string& archivePath() const { return archivePath_; }
  int devNull() const { return devNull_; }

 private:
  std::string treePath_;
  std::string archivePath_;
  std::string templateStore_;
  int devNull_ = -1;
};

const Scratch& TheScratch() {
  static const Scratch scratch;
  return scratch;
}

// Sends standard output to /dev/null for its lifetime.
class SilentStdout {
 public:
  explicit SilentStdout(int devNull) {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(devNull, STDOUT_FILENO);
  }
  ~SilentStdout() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  SilentStdout(const SilentStdout&) = delete;
  SilentStdout& operator=(const SilentStdout&) = delete;

 private:
  int saved_ = -1;
};

// The stages' lines are of no use here.
class DroppedLines : public LineSink {
 public:
  void Line(std::string_view) override {}
};

// Connects as the frame does, runs the driver's stages over the archive,
// frees the run with its class lists, then the context, and closes the archive.
void RestoreArchiveFile(const std::string& archivePath) {
  std::FILE* file = std::fopen(archivePath.c_str(), "rb");
  if (file == nullptr) Fail("cannot open " + archivePath);
  DirectorySession session;
  DroppedLines lines;
  RunContext frame{.dataFile = file, .dataPath = archivePath, .lines = &lines};
  if (CheckConnection(lines) != 0 || LoadUnicodeTables(lines, &frame.codePage) != 0 ||
      CreateContext(lines, &session) != 0) {
    Fail("the template tree gives no context");
  }
  frame.context = session.context;
  {
    RestoreRun run(frame);
    RunRestoreStages(run);
  }
  CloseDirectory(lines, session);
  std::fclose(file);
}

// Whether a line's first field is "[EOF]" in any case of A to Z, a carriage
// return at its end dropped.
bool IsEndMarkerLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return archive_format::EqualsIgnoringAsciiCase(line.substr(0, line.find(',')),
                                                 archive_format::kEofMarker);
}

}  // namespace

RunLeftovers RestoreArchiveBytes(const std::uint8_t* data, std::size_t size) {
  const Scratch& scratch = TheScratch();
  scratch.FreshTree();
  WriteWholeFile(scratch.archivePath(), data, size);
  {
    SilentStdout silent(scratch.devNull());
    RestoreArchiveFile(scratch.archivePath());
  }
  const nds::control::LiveResources live = nds::control::Live();
  return RunLeftovers{live.buffers, live.iterations, live.contexts, live.tables};
}

std::string DescribeLeftovers(const RunLeftovers& left) {
  std::ostringstream text;
  text << "buffers=" << left.buffers << " iterations=" << left.iterations
       << " contexts=" << left.contexts << " tables=" << left.tables;
  return text.str();
}

std::string RestoreAndCheck(const std::uint8_t* data, std::size_t size) {
  const RunLeftovers left = RestoreArchiveBytes(data, size);
  if (!(left == RunLeftovers{})) return "a run left resources behind: " + DescribeLeftovers(left);
  if (size == 0 || data[size - 1] == '\n') return "";
  std::size_t whole = size;
  while (whole > 0 && data[whole - 1] != '\n') --whole;
  // An end marker that lost only its line end cuts no definition short.
  if (IsEndMarkerLine(
          std::string_view(reinterpret_cast<const char*>(data) + whole, size - whole))) {
    return "";
  }

  std::vector<nds::AttrDef> cutAttrs;
  std::vector<nds::ClassDef> cutClasses;
  TheScratch().LoadTree(&cutAttrs, &cutClasses);
  RestoreArchiveBytes(data, whole);
  std::vector<nds::AttrDef> attrs;
  std::vector<nds::ClassDef> classes;
  TheScratch().LoadTree(&attrs, &classes);
  if (cutAttrs != attrs || cutClasses != classes) {
    return "the last line, without its line end, changed the tree";
  }
  return "";
}

void RestoreArchiveBytesChecked(const std::uint8_t* data, std::size_t size) {
  const std::string finding = RestoreAndCheck(data, size);
  if (!finding.empty()) Fail(finding);
}

}  // namespace fuzz
