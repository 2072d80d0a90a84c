// ndstree: makes, inspects and edits tree stores for people and tests.
// Messages go to standard error; exit status 0 on success, 1 when the command
// failed, 2 when it was called wrongly.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/checks.h"
#include "client/codepage.h"
#include "client/control.h"
#include "client/schema.h"
#include "client/store.h"
#include "client/utf8.h"
#include "host/files.h"
#include "tools/archive_text.h"
#include "tools/show_text.h"

namespace {

using Args = std::vector<std::string>;

// The split between 1 and 2 follows the kind of refusal, not its severity. "set STORE codepage
// cp850" is no number and ends with 2, while "set STORE codepage 9" is well formed and ends with 1
// when the host does not know page 9.
constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// One row of the table that main dispatches on and that the help texts are printed from. The texts
// are views, so they must point at storage that outlives the row, as the string literals in
// Commands() do. What run returns becomes the exit status of the process.
struct Command {
  std::string_view name;
  std::string_view usage;
  std::string_view summary;
  std::string_view details;
  std::function<int(const Args&)> run;  // the arguments after the command's name
};

// Returns the status as well as printing, so a command can leave with "return Fail(...)".
// OpenStore and LoadCodePage use it only for the message and drop the status, since they report
// failure by a null pointer.
int Fail(std::string_view message) {
  std::cerr << "ndstree: " << message << "\n";
  return kFailure;
}

// Like Fail, but for a call of the wrong shape: the message carries the command's name and points
// at its help, and the status is 2.
int Misuse(std::string_view command, std::string_view message) {
  std::cerr << "ndstree " << command << ": " << message << " (see 'ndstree " << command
            << " --help')\n";
  return kUsageError;
}

// Takes the whole text or nothing. from_chars accepts no sign and no leading blank for an unsigned
// type, so "-4" gives nullopt, and ptr != end turns away "12x". A number too big for 64 bits is
// reported through ec; one that fits but exceeds max, such as "65536" with max 65535, fails the
// last comparison.
std::optional<std::uint64_t> ParseUnsigned(std::string_view text, std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value > max) return std::nullopt;
  return value;
}

// The same strict reading for signed numbers: a leading "-" is taken, a leading "+" is not. "-601"
// gives -601, and a value outside -2147483648 to 2147483647 comes back through ec as nullopt, so
// no separate limit is needed.
std::optional<std::int32_t> ParseSigned(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Prints the reason itself when the store cannot be opened. A caller that gets null should only
// return kFailure, because a second Fail would add another message to the one-line reason.
std::unique_ptr<nds::TreeStore> OpenStore(const std::string& path) {
  std::string error;
  std::unique_ptr<nds::TreeStore> store = nds::TreeStore::Open(path, &error);
  if (store == nullptr) Fail(error);
  return store;
}

// Follows the same contract as OpenStore: null means the message is already on standard error. The
// caller owns the page that is returned.
std::unique_ptr<nds::CodePage> LoadCodePage(std::uint16_t number) {
  std::unique_ptr<nds::CodePage> page = nds::CodePage::Load(number);
  if (page == nullptr) Fail("code page " + std::to_string(number) + " is not known on this host");
  return page;
}

// A tree store is an SQLite database, and SQLite can keep a write-ahead log and a shared-memory
// index beside it under these two suffixes. Leaving them behind would put stale side files next to
// a store made later at the same path.
void RemoveStoreFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) host::RemoveFile(path + suffix);
}

// create STORE [--from FILE]...
int CreateCommand(const Args& args) {
  if (args.empty()) return Misuse("create", "needs the store's path");
  const std::string& path = args[0];
  std::vector<std::string> files;
  // Options come in pairs, hence the step of two. For "create t.db --from a.sch --from b.sch" the
  // loop looks at positions 1 and 3 and collects positions 2 and 4; a trailing "--from" has no
  // partner and is refused before the index is used.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    if (args[i] != "--from") return Misuse("create", "unexpected argument \"" + args[i] + "\"");
    if (i + 1 >= args.size()) return Misuse("create", "--from needs a file");
    files.push_back(args[i + 1]);
  }
  if (files.empty()) files.push_back(KESTROVA_BASE_SCHEMA);

  // Everything is read before the store is made, so a bad file leaves no store.
  const nds::TreeSettings defaults;
  // No store exists yet to say which code page its names are in, so the files are read in the code
  // page of default settings.
  std::unique_ptr<nds::CodePage> page = LoadCodePage(defaults.codePage);
  if (page == nullptr) return kFailure;
  nds::treetext::Definitions schema;
  for (const std::string& file : files) {
    nds::treetext::Definitions part;
    std::string error;
    if (!nds::treetext::ReadArchiveFile(file, *page, &part, &error)) return Fail(error);
    // Definitions are appended file by file, attributes and classes apart, so the order of the
    // --from options is the order in the store. Nothing is merged or compared here.
    schema.attrs.insert(schema.attrs.end(), part.attrs.begin(), part.attrs.end());
    schema.classes.insert(schema.classes.end(), part.classes.begin(), part.classes.end());
  }

  std::string error;
  std::unique_ptr<nds::TreeStore> store = nds::TreeStore::Create(path, &error);
  if (store == nullptr) return Fail(error);
  if (!store->AddDefinitions(schema.attrs, schema.classes)) {
    // The message is copied out before the reset, because the store that holds it is gone
    // afterwards. The store object is dropped before its files are removed. This branch is reached
    // only once Create has succeeded, and Create refuses an existing file, so the cleanup does not
    // reach a tree that was there before.
    error = path + ": " + store->error();
    store.reset();
    RemoveStoreFiles(path);
    return Fail(error);
  }
  return kSuccess;
}

// Builds the part of the listing that precedes the schema. Grants and faults appear in the order
// they are passed in. The tests compare this text byte for byte, so a changed label or blank is a
// change of the tool's interface.
std::string SettingsText(const nds::TreeSettings& settings,
                         const std::vector<std::pair<std::string, std::uint32_t>>& grants,
                         const std::vector<nds::FaultRule>& faults) {
  std::string text;
  text += "server: " + settings.server + "\n";
  text += "tree: " + settings.tree + "\n";
  text += std::string("directory-server: ") + (settings.directoryServer ? "yes" : "no") + "\n";
  text += "country: " + std::to_string(settings.countryId) + "\n";
  text += "codepage: " + std::to_string(settings.codePage) + "\n";
  // An empty login is how the settings hold "not logged in"; SetCommand makes the opposite
  // translation, and the two have to agree on the word "public".
  text += "login: " + (settings.login.empty() ? std::string("public") : settings.login) + "\n";
  for (const auto& [identity, rights] : grants) {
    text += "rights: " + std::to_string(rights) + " " + identity + "\n";
  }
  for (const nds::FaultRule& rule : faults) {
    // The trailing "+" marks a rule that goes on after its first hit, written as FaultCommand
    // reads it. Occurrence 1, onward, status 0 and no hits so far gives "1+ 0 (fired 0)" after the
    // call's name.
    text += "fault: " + rule.call + " " + std::to_string(rule.occurrence) +
            (rule.onward ? "+" : "") + " " + std::to_string(rule.status) + " (fired " +
            std::to_string(rule.fired) + ")\n";
  }
  return text;
}

// kLabelled doubles as "no form option seen yet" while ShowCommand reads its arguments.
enum class ShowForm { kLabelled, kArchive, kLines };

// show STORE [--archive | --lines] [NAME...]
int ShowCommand(const Args& args) {
  if (args.empty()) return Misuse("show", "needs the store's path");
  ShowForm form = ShowForm::kLabelled;
  std::vector<std::string> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Options and names may be mixed in any order after the store's path. Once a form has been
    // chosen, a second form option is refused, whichever of the two it is. A definition's name
    // that starts with "--" cannot be asked for, as it is taken for an option.
    if (args[i] == "--archive" || args[i] == "--lines") {
      if (form != ShowForm::kLabelled)
        return Misuse("show", "--archive and --lines exclude each other");
      form = args[i] == "--archive" ? ShowForm::kArchive : ShowForm::kLines;
    } else if (args[i].starts_with("--")) {
      return Misuse("show", "unknown option \"" + args[i] + "\"");
    } else {
      names.push_back(args[i]);
    }
  }
  std::unique_ptr<nds::TreeStore> store = OpenStore(args[0]);
  if (store == nullptr) return kFailure;
  nds::TreeSettings settings;
  std::vector<std::pair<std::string, std::uint32_t>> grants;
  std::vector<nds::FaultRule> faults;
  nds::treetext::Definitions schema;
  // The chain stops at the first read that fails, so store->error() speaks of that one.
  // ReadSettings returns a status to compare with kNdsOk, unlike the other three, which return
  // true on success.
  if (store->ReadSettings(&settings) != kNdsOk || !store->ReadAllRights(&grants) ||
      !store->ReadFaults(&faults) || !store->LoadSchema(&schema.attrs, &schema.classes)) {
    return Fail(args[0] + ": " + store->error());
  }
  if (!names.empty()) {
    std::vector<std::string> unknown;
    // The schema is replaced by the selection, and names that match nothing are gathered in
    // unknown. Only the first of them is reported. Since output is written at the very end, one
    // bad name among good ones leaves standard output empty.
    schema = nds::treetext::SelectDefinitions(schema, names, &unknown);
    if (!unknown.empty()) return Fail(args[0] + ": no definition <" + unknown.front() + ">");
  }

  // Settings, rights and faults are printed only for the full listing. Names narrow the output to
  // definitions, and --lines leaves the settings out as well, so that a diff of two trees shows
  // differences of schema alone.
  std::string text = names.empty() && form != ShowForm::kLines
                         ? SettingsText(settings, grants, faults)
                         : std::string();
  if (form == ShowForm::kArchive) {
    std::unique_ptr<nds::CodePage> page = LoadCodePage(settings.codePage);
    if (page == nullptr) return kFailure;
    std::string archive;
    std::string error;
    // A name that the tree's code page cannot express fails the whole command here, before any
    // byte has been written, rather than leaving a truncated archive on standard output.
    if (!nds::treetext::FormatArchive(schema, *page, "\n", &archive, &error)) {
      return Fail(args[0] + ": " + error);
    }
    text += archive;
  } else if (form == ShowForm::kLines) {
    text += nds::treetext::SchemaLines(schema);
  } else {
    text += nds::treetext::LabelledSchema(schema);
  }
  // Written by length and not as a C string, since archive names are bytes of the tree's code
  // page.
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0) return Fail("cannot write to standard output");
  return kSuccess;
}

// set STORE KEY VALUE
int SetCommand(const Args& args) {
  if (args.size() != 3) return Misuse("set", "needs the store's path, a key and a value");
  const std::string& key = args[1];
  const std::string& value = args[2];
  std::unique_ptr<nds::TreeStore> store = OpenStore(args[0]);
  if (store == nullptr) return kFailure;
  nds::TreeSettings settings;
  // The settings are read as a whole, one field is changed below, and the whole is written back at
  // the end. Each refusal in between returns before WriteSettings, so the stored settings stay as
  // they were. The store is opened before key and value are looked at, so a missing store is
  // reported ahead of a bad key.
  if (store->ReadSettings(&settings) != kNdsOk) return Fail(args[0] + ": " + store->error());

  if (key == "server" || key == "tree") {
    const std::size_t limit = key == "server" ? kNdsMaxServerLength : kNdsMaxTreeLength;
    if (value.empty()) return Misuse("set", "a " + key + " name cannot be empty");
    // The limit counts characters as CountChars sees them, not the bytes of value. A tree name of
    // 32 characters passes and one of 33 is refused, with both numbers in the message.
    if (nds::CountChars(value) > limit) {
      return Misuse("set", "a " + key + " name has at most " + std::to_string(limit) +
                               " characters; \"" + value + "\" has " +
                               std::to_string(nds::CountChars(value)));
    }
    (key == "server" ? settings.server : settings.tree) = value;
  } else if (key == "directory-server") {
    if (value != "yes" && value != "no") return Misuse("set", "directory-server is yes or no");
    settings.directoryServer = value == "yes";
  } else if (key == "country" || key == "codepage") {
    // Both settings are 16-bit, and the maximum passed here is what makes the narrowing casts
    // below lossless.
    const std::optional<std::uint64_t> number = ParseUnsigned(value, UINT16_MAX);
    if (!number) return Misuse("set", key + " is a number from 0 to 65535, not \"" + value + "\"");
    if (key == "country") {
      settings.countryId = static_cast<std::uint16_t>(*number);
    } else {
      // The page is loaded only to learn whether this host knows it, and is released at once.
      // Without this check the store could name a page that later commands, such as show
      // --archive, fail to load.
      if (LoadCodePage(static_cast<std::uint16_t>(*number)) == nullptr) return kFailure;
      settings.codePage = static_cast<std::uint16_t>(*number);
    }
  } else if (key == "login") {
    if (value.empty()) return Misuse("set", "login needs an identity's name, or public");
    // "public" becomes the empty login that SettingsText prints as "public" again, so the word
    // cannot serve as an identity's name. An empty value was refused above, so it does not log the
    // workstation out by accident.
    settings.login = value == "public" ? std::string() : value;
  } else {
    return Misuse("set", "unknown key \"" + key +
                             "\" (keys: server, tree, directory-server, country, codepage, login)");
  }
  if (!store->WriteSettings(settings)) return Fail(args[0] + ": " + store->error());
  return kSuccess;
}

// grant STORE IDENTITY RIGHTS
int GrantCommand(const Args& args) {
  if (args.size() != 3) return Misuse("grant", "needs the store's path, an identity and rights");
  if (args[1].empty()) return Misuse("grant", "the identity cannot be empty");
  // The whole 32-bit range is accepted, 0 included: a grant of 0 is stored and shown as "rights: 0
  // ...". The arguments are checked before the store is opened, so wrong usage ends with 2 even if
  // the store does not exist.
  const std::optional<std::uint64_t> rights = ParseUnsigned(args[2], UINT32_MAX);
  if (!rights) {
    return Misuse("grant", "rights are a number from 0 to 4294967295, not \"" + args[2] + "\"");
  }
  std::unique_ptr<nds::TreeStore> store = OpenStore(args[0]);
  if (store == nullptr) return kFailure;
  if (!store->WriteRights(args[1], static_cast<std::uint32_t>(*rights))) {
    return Fail(args[0] + ": " + store->error());
  }
  return kSuccess;
}

// fault STORE CALL N[+] STATUS, or fault STORE --clear
int FaultCommand(const Args& args) {
  if (args.size() == 2 && args[1] == "--clear") {
    std::unique_ptr<nds::TreeStore> store = OpenStore(args[0]);
    if (store == nullptr) return kFailure;
    if (!store->ClearFaults()) return Fail(args[0] + ": " + store->error());
    return kSuccess;
  }
  if (args.size() != 4) return Misuse("fault", "needs the store's path, CALL, N and STATUS");
  nds::FaultRule rule;
  rule.call = args[1];
  // The spelling must match a faultable call exactly, letter case and blanks included. A rule for
  // a misspelt call would otherwise sit in the store without ever firing.
  if (!nds::IsFaultableCall(rule.call))
    return Misuse("fault", "\"" + rule.call + "\" is not a client call that returns a value");
  // A view is trimmed instead of the argument, so the refusal below can still quote what was
  // typed. "3+" sets onward and leaves "3"; a lone "+" leaves nothing, which ParseUnsigned turns
  // away.
  std::string_view occurrence = args[2];
  if (!occurrence.empty() && occurrence.back() == '+') {
    rule.onward = true;
    occurrence.remove_suffix(1);
  }
  const std::optional<std::uint64_t> n = ParseUnsigned(occurrence, UINT32_MAX);
  // Calls are counted from 1, so 0 would name no call. The test for a missing number has to come
  // first, because *n may be read only when n holds a value.
  if (!n || *n == 0) return Misuse("fault", "N is a call number from 1, not \"" + args[2] + "\"");
  rule.occurrence = static_cast<std::uint32_t>(*n);
  const std::optional<std::int32_t> status = ParseSigned(args[3]);
  if (!status) return Misuse("fault", "STATUS is a signed 32-bit number, not \"" + args[3] + "\"");
  rule.status = *status;
  std::unique_ptr<nds::TreeStore> store = OpenStore(args[0]);
  if (store == nullptr) return kFailure;
  if (!store->AddFault(rule)) return Fail(args[0] + ": " + store->error());
  return kSuccess;
}

// add-optional STORE CLASS ATTR
int AddOptionalCommand(const Args& args) {
  if (args.size() != 3) {
    return Misuse("add-optional", "needs the store's path, a class and an attribute");
  }
  std::unique_ptr<nds::TreeStore> store = OpenStore(args[0]);
  if (store == nullptr) return kFailure;
  nds::Schema schema;
  if (schema.Load(store.get()) != kNdsOk) return Fail(args[0] + ": " + store->error());

  // The checks a change through the client makes, names matched as it matches them.
  const std::optional<std::size_t> position = schema.FindClass(args[1]);
  if (!position) return Fail(args[0] + ": no class <" + args[1] + ">");
  const std::string className = schema.classes()[*position].name;
  // CheckOptionals takes this list by pointer and leaves the name in the schema's own spelling:
  // "cn" becomes "CN". The later messages and the write use names[0] for that reason, while the
  // message for a missing attribute quotes the argument as typed.
  std::vector<std::string> names = {args[2]};
  nds::TreeSettings settings;
  if (store->ReadSettings(&settings) != kNdsOk) return Fail(args[0] + ": " + store->error());
  const std::unique_ptr<nds::CodePage> page = LoadCodePage(settings.codePage);
  if (page == nullptr) return kFailure;
  switch (nds::CheckOptionals(schema, *position, page.get(), &names)) {
    case kNdsOk:
      break;
    case kMissingAttribute:
      return Fail(args[0] + ": no attribute <" + args[2] + ">");
    case kAlreadyOptional:
      return Fail(args[0] + ": class <" + className + "> already has attribute <" + names[0] + ">");
    default:  // kDefinitionTooLarge
      return Fail(args[0] + ": class <" + className + "> with attribute <" + names[0] +
                  "> would be too large to be read back, so the tree could not be archived");
  }
  // Reached only for kNdsOk, since the other cases return. Class and attribute are passed in the
  // spelling the schema uses, not the one typed. AddOptional gives a status, not a bool.
  if (store->AddOptional(className, names[0]) != kNdsOk) {
    return Fail(args[0] + ": " + store->error());
  }
  return kSuccess;
}

// The table is built on first use and kept until exit, so callers may hold references into it. Its
// order is the order in the usage text. A new command needs just a row here: dispatch and both
// ways to its help read the same table. Its usage has to start with the command's name, as it is
// printed straight after "ndstree ".
const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {"create", "create STORE [--from FILE]...", "make a new tree store",
       "Makes a new tree store at STORE and refuses to overwrite an existing file.\n"
       "Its schema is the definitions of the archive-format FILEs, read in code page 437\n"
       "and loaded as they stand, in file order, flags included (without the checks a\n"
       "change through the client makes). Without --from, the sample base schema\n"
       "trees/base.sch. Settings: server KESTROVA-FS1, tree KESTROVA_TREE, a directory\n"
       "server, country 1, code page 437, logged in as CN=Admin.O=Kestrova, who holds\n"
       "every right on [Root].\n",
       CreateCommand},
      {"show", "show STORE [--archive | --lines] [NAME...]",
       "print the settings, rights, faults and schema",
       "Prints one \"key: value\" line per setting, a \"rights: RIGHTS IDENTITY\" line per\n"
       "grant, a \"fault: CALL N[+] STATUS (fired COUNT)\" line per planned fault, then\n"
       "each definition: \"attribute: NAME\" or \"class: NAME\" and its fields, one\n"
       "labelled line each (flags, syntax, bounds, identifier; the five lists).\n"
       "With NAMEs (any letter case), only those definitions.\n"
       "  --archive  the schema in the archive format instead, names in the tree's code\n"
       "             page (lines end in LF here; the archive program writes CR LF)\n"
       "  --lines    only the schema, one line per definition, sorted by name, lists\n"
       "             sorted too: diff the output of two trees to compare them\n",
       ShowCommand},
      {"set", "set STORE KEY VALUE", "change a setting",
       "Keys:\n"
       "  server NAME              the server's name, at most 47 characters\n"
       "  tree NAME                the tree's name, at most 32 characters\n"
       "  directory-server yes|no  whether the server is a directory server\n"
       "  country N                the workstation's country identifier\n"
       "  codepage N               the workstation's code page (one this host knows)\n"
       "  login NAME|public        the identity the workstation is logged in as;\n"
       "                           public: not logged in\n",
       SetCommand},
      {"grant", "grant STORE IDENTITY RIGHTS", "set an identity's rights on [Root]",
       "Sets the effective rights of IDENTITY (a name, or [Public]) on [Root] to the\n"
       "decimal number RIGHTS; bit value 4 is the Write right.\n",
       GrantCommand},
      {"fault", "fault STORE CALL N[+] STATUS | fault STORE --clear", "plan a failing call",
       "The N-th call of CALL in each process returns STATUS and does nothing else;\n"
       "with N+, that call and every later one. For NWIsDSServer STATUS is its result\n"
       "(0: not a directory server), for NWDSCreateContext the handle returned.\n"
       "--clear drops every planned fault.\n",
       FaultCommand},
      {"add-optional", "add-optional STORE CLASS ATTR", "add an optional attribute to a class",
       "Appends ATTR to the optional attributes of CLASS, as a change through the\n"
       "directory would: both must exist, ATTR must not be among the class's optional\n"
       "attributes already, and the class must stay small enough to be read back.\n"
       "Names match without regard to letter case; of two that match, the first.\n",
       AddOptionalCommand},
  };
  return commands;
}

// The caller picks the stream; help that was asked for goes to standard output with status 0,
// whereas a wrong call gets one line on standard error instead of this text.
void PrintUsage(std::ostream& out) {
  out << "usage: ndstree COMMAND ARGS...\n"
         "Makes and edits tree stores of the stand-in directory client.\n\n"
         "Commands:\n";
  for (const Command& command : Commands()) {
    std::string line = "  " + std::string(command.usage);
    out << line << "\n      " << command.summary << "\n";
  }
  out << "\n'ndstree help COMMAND' or 'ndstree COMMAND --help' describes a command;\n"
         "'ndstree --version' prints the version.\n";
}

}  // namespace

int main(int argc, char** argv) {
  const Args args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "ndstree: needs a command (see 'ndstree --help')\n";
    return kUsageError;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    PrintUsage(std::cout);
    return kSuccess;
  }
  if (args[0] == "--version") {
    std::cout << "ndstree " << KESTROVA_VERSION << "\n";
    return kSuccess;
  }
  if (args[0] == "help") {
    if (args.size() == 1) {
      PrintUsage(std::cout);
      return kSuccess;
    }
    // The size is tested inside the loop, so "help" with two or more names matches no row and
    // falls through to the same message as an unknown name.
    for (const Command& command : Commands()) {
      if (args.size() == 2 && args[1] == command.name) {
        std::cout << "usage: ndstree " << command.usage << "\n" << command.details;
        return kSuccess;
      }
    }
    std::cerr << "ndstree: help takes one command's name (see 'ndstree --help')\n";
    return kUsageError;
  }
  for (const Command& command : Commands()) {
    if (args[0] != command.name) continue;
    const Args rest(args.begin() + 1, args.end());
    // Help is recognised only as the sole argument. That keeps "create --help" from making a store
    // called "--help", while in "show t.db --help" the word goes to ShowCommand, which refuses it
    // as an unknown option.
    if (rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-h")) {
      std::cout << "usage: ndstree " << command.usage << "\n" << command.details;
      return kSuccess;
    }
    return command.run(rest);
  }
  std::cerr << "ndstree: unknown command \"" << args[0] << "\" (see 'ndstree --help')\n";
  return kUsageError;
}
