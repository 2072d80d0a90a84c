// schdiff: compares a schema archive with the attached tree without changing
// anything, and says what schrest would do, what would fail and what differs.
// Entry, arguments, the two reads, the restore's stages over the dry run, the plan,
// the report: each a step here.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/environment_help.h"
#include "host/files.h"
#include "schdiff/archive_view.h"
#include "schdiff/names.h"
#include "schdiff/plan.h"
#include "schdiff/report.h"
#include "schdiff/stage_run.h"
#include "schdiff/tree_view.h"

namespace {

constexpr int kCannotRead = 3;  // also for wrong arguments

constexpr std::string_view kUsageLine =
    "usage: schdiff [--exact] [--changes] [--quiet | --json] [FILE]\n";

constexpr std::string_view kHelp =
    "Compares a schema archive with the tree that NDS_TREE names, without changing\n"
    "anything, and says what schrest would do with it: which definitions it would\n"
    "create (classes with their pass), skip or never create, which optional\n"
    "attributes it would add to base classes, what a restore would fail on, and\n"
    "every definition in both whose fields differ.\n"
    "\n"
    "FILE is the archive, SCHEMA.DAT in the current folder by default; - reads\n"
    "standard input.\n"
    "\n"
    "Options:\n"
    "  --exact    compare both ways: also what the tree has and the file lacks\n"
    "             (right after scharch: is this archive the whole schema? 0 says\n"
    "             yes, also for an identity that may not change the schema)\n"
    "  --changes  print only what a restore would create, add, fail on or never\n"
    "             create, and the definitions that differ or have a problem\n"
    "  --quiet    print nothing; the exit status answers\n"
    "  --json     print one JSON document with the same content\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "\n"
    "Exit status:\n"
    "  0  a restore would change nothing and nothing differs\n"
    "  1  a restore would make changes and would succeed\n"
    "  2  something differs, or a restore would fail or leave classes uncreated\n"
    "  3  the file or the tree cannot be read (the reason on standard error),\n"
    "     or the arguments are wrong\n";

// The defaults are a plain run on SCHEMA.DAT. ParseArguments lets quiet and json not be set
// together; help and version end the run before anything is read.
struct Options {
  bool exact = false;
  bool changes = false;
  bool quiet = false;
  bool json = false;
  bool help = false;
  bool version = false;
  std::string file = "SCHEMA.DAT";
};

// Both lines go to standard error, so a caller that reads a report from standard output gets none
// of them.
int Misuse(const std::string& what) {
  std::cerr << "schdiff: " << what << "\n" << kUsageLine;
  return kCannotRead;
}

// Returns -1 when the arguments are good, else the exit status.
int ParseArguments(const std::vector<std::string>& args, Options* options) {
  // The file name has a default, so it cannot itself show whether one was given.
  bool haveFile = false;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      // From here each argument is a file name, "--exact" too, and so is a second "--".
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--exact") {
      options->exact = true;
    } else if (!optionsEnded && arg == "--changes") {
      options->changes = true;
    } else if (!optionsEnded && (arg == "--quiet" || arg == "-q")) {
      options->quiet = true;
    } else if (!optionsEnded && arg == "--json") {
      options->json = true;
    } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
      options->help = true;
    } else if (!optionsEnded && arg == "--version") {
      options->version = true;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here: its size is 1, so it falls through to the file name, which
      // ReadWhole takes for standard input.
      return Misuse("unknown option \"" + arg + "\"");
    } else if (haveFile) {
      return Misuse("one archive at a time; \"" + arg + "\" is a second");
    } else {
      options->file = arg;
      haveFile = true;
    }
  }
  // Tested after the loop, so the order of the two options does not matter.
  if (options->quiet && options->json) return Misuse("--quiet and --json exclude each other");
  return -1;
}

// The archive, opened without blocking on a FIFO that has no writer; a folder
// or a device is refused.
std::FILE* OpenArchive(const std::string& path, std::string* error) {
  host::FileKind kind = host::FileKind::kMissing;
  std::FILE* file = host::OpenForReading(path, &kind, /*takeFifo=*/true);
  if (file != nullptr) return file;
  if (kind == host::FileKind::kMissing) {
    *error = std::strerror(errno);
  } else {
    *error = kind == host::FileKind::kFolder ? "a folder, not an archive" : "not a regular file";
  }
  return nullptr;
}

int CannotRead(const std::string& what) {
  std::cerr << "schdiff: " << what << "\n";
  return kCannotRead;
}

// The archive's bytes, read once: the plan's own read and the restore's
// stages each read them again from memory, standard input too.
bool ReadWhole(const Options& options, std::string* bytes, std::string* shown, std::string* error) {
  // A file that is really called "-" can be named as "./-".
  const bool standardInput = options.file == "-";
  *shown = standardInput ? "standard input" : options.file;
  std::string why;
  // Standard input gets a deleter that does nothing, as it is not this function's to close. After
  // a failed open the pointer is null and no deleter runs.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      standardInput ? stdin : OpenArchive(options.file, &why),
      standardInput ? [](std::FILE*) { return 0; } : &std::fclose);
  if (file == nullptr) {
    *error = *shown + ": " + why;
    return false;
  }
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) bytes->append(chunk, got);
  // fread returns 0 at the end and on an error alike; only ferror tells them apart. After an error
  // bytes may hold the part that was read.
  if (std::ferror(file.get())) {
    *error = *shown + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

constexpr std::size_t kReadBufferSize = 1 << 16;

using MemoryFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The bytes as a file that reads and seeks as the archive itself would.
MemoryFile OpenInMemory(std::string& bytes) {
  MemoryFile file(host::OpenTextStream(bytes), &std::fclose);
  // A memory stream is unbuffered by default: every character would be a call into it.
  if (file != nullptr) std::setvbuf(file.get(), nullptr, _IOFBF, kReadBufferSize);
  return file;
}

int Write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0) return CannotRead("cannot write to standard output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int misuse = ParseArguments(std::vector<std::string>(argv + 1, argv + argc), &options);
  if (misuse >= 0) return misuse;
  if (options.help) {
    std::cout << kUsageLine << kHelp << "\n" << kEnvironmentHelp;
    return 0;
  }
  if (options.version) {
    std::cout << "schdiff " << KESTROVA_VERSION << "\n";
    return 0;
  }

  std::string bytes;
  std::string shown;
  std::string error;
  if (!ReadWhole(options, &bytes, &shown, &error)) return CannotRead(error);
  // The tree first: its code page is the archive's, and its client checks the served lines.
  schdiff::TreeView tree;
  schdiff::TreeSession session;
  if (!session.Open(&error) || !session.Read(&tree, &error) ||
      (options.exact && !session.CheckLoadOrder(&tree, &error))) {
    return CannotRead("cannot read the tree: " + error);
  }
  schdiff::Schema file;
  {
    const MemoryFile archive = OpenInMemory(bytes);
    if (archive == nullptr) return CannotRead(shown + ": " + std::strerror(errno));
    if (!schdiff::ReadArchive(archive.get(), session.context(), session.codePage(), &file, &error))
      return CannotRead(shown + ": " + error);
  }
  const std::unique_ptr<schdiff::NameRules> rules = schdiff::NameRules::ForCodePage(tree.codePage);
  if (rules == nullptr) {
    return CannotRead("code page " + std::to_string(tree.codePage) + " is not known on this host");
  }
  // The restore's own stages, every change kept in the client's memory.
  const MemoryFile archive = OpenInMemory(bytes);
  if (archive == nullptr) return CannotRead(shown + ": " + std::strerror(errno));
  const schdiff::StageRecord stages =
      schdiff::RunStages(session.context(), session.codePage(), archive.get(), shown, file);

  schdiff::Plan plan;
  if (!schdiff::MakePlan(file, tree, *rules, {.exact = options.exact}, stages, session.context(),
                         &plan, &error)) {
    return CannotRead("cannot read the tree: " + error);
  }
  const int status = plan.ExitStatus();
  if (!options.quiet) {
    const schdiff::ReportOptions report{.changesOnly = options.changes};
    const std::string text = options.json ? schdiff::FormatJson(plan, file, *rules, report)
                                          : schdiff::FormatText(plan, file, report);
    if (Write(text) != 0) return kCannotRead;
  }
  return status;
}
