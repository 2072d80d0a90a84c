// schprep: prepares a stopped OpenLDAP server's configuration for the schema
// tools, once, before the first restore (see prepare/config_edit.h). It dumps
// the configuration with slapcat -n0, changes the dump, checks it with the
// client's load check, loads it with slapadd -n0 into a new folder, checks
// that with slaptest, and only then puts it in place, keeping the old folder
// as FOLDER.before-nds. Lines go to standard output, refusals to standard
// error; exit status 0 on success, 1 when it refused or failed (nothing
// changed), 2 when it was called wrongly.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "client/ldap/ldif.h"
#include "prepare/config_edit.h"
#include "prepare/load_check.h"
#include "prepare/replication.h"
#include "prepare/serving.h"
#include "prepare/slap_tools.h"

namespace {

namespace fs = std::filesystem;
using nds::ldap::LdifRecord;
using Args = std::vector<std::string>;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;
constexpr int kDefaultAttributeEntries = 8;

constexpr char kUsage[] =
    "usage: schprep prepare [--dry-run] FOLDER\n"
    "Prepares the configuration of a stopped slapd for the schema tools, once,\n"
    "before the first restore: it gives it the attribute entries cn={0}nds-attributes\n"
    "... (NDS_LDAP_ATTRIBUTE_ENTRIES of them, default 8) and moves into them the\n"
    "attribute types our programs wrote into later schema entries. FOLDER is a\n"
    "slapd configuration folder (such as /etc/ldap/slapd.d) or a folder holding one\n"
    "as slapd.d. It prints every schema entry it renumbers, then what it moved;\n"
    "the old configuration stays beside the new one as FOLDER.before-nds.\n"
    "\n"
    "  --dry-run  prints what it would do, and checks it, changing nothing\n"
    "\n"
    "It refuses, changing nothing, a folder that a slapd serves and a configuration\n"
    "that replicates cn=config.\n"
    "\n"
    "'schprep --version' prints the version.\n"
    "Exit status: 0 done (or nothing to do), 1 refused or failed (nothing changed),\n"
    "2 bad arguments.\n";

// A refusal or failure: one line on standard error.
int Fail(const std::string& message) {
  std::cerr << "schprep: " << message << "\n";
  return kFailure;
}

int Misuse(const std::string& message) {
  std::cerr << "schprep: " << message << " (see 'schprep --help')\n";
  return kUsageError;
}

// NDS_LDAP_ATTRIBUTE_ENTRIES, or the default; nothing with *error when it is no such number.
std::optional<int> AttributeEntries(std::string* error) {
  const char* text = std::getenv("NDS_LDAP_ATTRIBUTE_ENTRIES");
  if (text == nullptr || *text == '\0') return kDefaultAttributeEntries;
  static const std::regex number("^[1-9][0-9]{0,2}$");
  if (!std::regex_match(text, number)) {
    *error = std::string("NDS_LDAP_ATTRIBUTE_ENTRIES must be a number from 1 to 999, not '") +
             text + "'";
    return std::nullopt;
  }
  return std::stoi(text);
}

// A folder named on the command line, made absolute.
std::string Absolute(const std::string& dir) {
  std::string path = fs::absolute(dir).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The server folder named and its configuration folder (DIR/slapd.d, or DIR itself).
struct Server {
  std::string dir;
  std::string conf;
};

bool FindServer(const std::string& named, Server* server, std::string* error) {
  std::error_code code;
  if (!fs::is_directory(named, code)) {
    *error = named + ": no such folder";
    return false;
  }
  server->dir = Absolute(named);
  server->conf =
      fs::is_directory(server->dir + "/slapd.d", code) ? server->dir + "/slapd.d" : server->dir;
  if (!fs::exists(server->conf + "/cn=config.ldif", code)) {
    *error = server->dir + ": no slapd configuration folder";
    return false;
  }
  return true;
}

bool RefuseServed(const Server& server, std::string* error) {
  if (const std::optional<pid_t> pid = nds::prepare::ServingPid(server.dir, server.conf)) {
    *error = server.dir + ": a slapd (pid " + std::to_string(*pid) +
             ") serves this configuration; stop it first";
    return false;
  }
  return true;
}

// The configuration of conf as slapcat -n0 writes it, dumped into file.
bool Dump(const std::string& conf, const std::string& file, const std::string& log,
          std::vector<LdifRecord>* records, std::string* error) {
  std::string said;
  if (!nds::prepare::RunTool("slapcat", {"-n0", "-F", conf, "-o", "ldif_wrap=no", "-l", file}, log,
                             &said)) {
    *error = "slapcat -n0 failed: " + said;
    return false;
  }
  return nds::ldap::ReadLdifFile(file, records, error);
}

// Writes records to ldif, checks them with the client's load check, loads
// them with slapadd -n0 into the empty folder fresh and checks that with
// slaptest; what names the configuration in a refusal.
bool Load(const std::vector<LdifRecord>& records, const std::string& ldif, const std::string& fresh,
          const std::string& log, const std::string& what, std::string* error) {
  const std::vector<nds::ldap::LoadFault> faults = nds::prepare::LoadFaults(records);
  if (!faults.empty()) {
    *error = what + " would not load: " + faults.front().Line() + "; nothing changed";
    return false;
  }
  if (!nds::prepare::WriteTextFile(ldif, nds::ldap::LdifText(records), error)) return false;
  std::string said;
  if (!nds::prepare::RunTool("slapadd", {"-n0", "-F", fresh, "-l", ldif}, log, &said)) {
    *error = "slapadd -n0 of " + what + " failed: " + said + "; nothing changed";
    return false;
  }
  if (!nds::prepare::RunTool("slaptest", {"-u", "-F", fresh}, log, &said)) {
    *error = "slaptest of " + what + " failed: " + said + "; nothing changed";
    return false;
  }
  return true;
}

// The lines of a configuration prepare changed (or, dry, would change).
std::string ChangeLines(const std::string& conf, const nds::prepare::ConfigChange& change,
                        bool dry) {
  std::string lines;
  for (const auto& [from, to] : change.renumbered) {
    lines += conf + (dry ? ": would renumber " : ": renumbered ") + from + " to " + to + "\n";
  }
  if (change.moved > 0) {
    lines += conf + (dry ? ": would move " : ": moved ") + std::to_string(change.moved) +
             " attribute types into " + change.into + "\n";
  }
  return lines;
}

std::string PreparedLine(const std::string& conf, bool dry) {
  if (dry) return conf + ": would be prepared; --dry-run changed nothing\n";
  return conf + ": prepared (the old configuration is " + conf + ".before-nds)\n";
}

int Prepare(const std::string& named, bool dry) {
  std::string error;
  const std::optional<int> entries = AttributeEntries(&error);
  if (!entries) return Fail(error);
  Server server;
  if (!FindServer(named, &server, &error) || !RefuseServed(server, &error)) return Fail(error);
  // The dump and the logs go outside the folder's parent: nothing there
  // changes until the new configuration is ready.
  nds::prepare::ScratchFolder scratch;
  if (!scratch.Make(nds::prepare::ScratchPattern(), &error)) return Fail(error);
  std::vector<LdifRecord> records;
  if (!Dump(server.conf, scratch.Path("before.ldif"), scratch.Path("log"), &records, &error)) {
    return Fail(error);
  }
  const bool replicated = nds::prepare::ReplicatesConfig(records);
  nds::prepare::ConfigChange change;
  if (!nds::prepare::PrepareConfiguration(&records, *entries, &change, &error)) {
    return Fail(server.dir + ": " + error + "; nothing changed");
  }
  if (!change.Changes()) {
    std::cout << server.conf << ": already prepared\n";
    return kSuccess;
  }
  if (replicated) {
    return Fail(server.dir +
                ": the configuration replicates cn=config; stop every server of the set and "
                "prepare them together with prepare-all, the provider first");
  }
  std::error_code code;
  if (fs::exists(server.conf + ".before-nds", code)) {
    return Fail(server.conf + ".before-nds exists; move it away first");
  }
  // A dry run loads into a folder of the scratch folder, which goes with it.
  nds::prepare::ScratchFolder fresh;
  if (!fresh.Make(dry ? scratch.Path("prepared.XXXXXX") : server.conf + ".prepare.XXXXXX",
                  &error) ||
      !Load(records, scratch.Path("after.ldif"), fresh.path(), scratch.Path("log"),
            "the prepared configuration", &error)) {
    return Fail(error);
  }
  if (!dry) {
    if (!nds::prepare::SwapIn(server.conf, fresh.path(), &error)) return Fail(error);
    fresh.Keep();
  }
  std::cout << ChangeLines(server.conf, change, dry) << PreparedLine(server.conf, dry);
  return kSuccess;
}

int PrepareCommand(const Args& args) {
  bool dry = false;
  std::vector<std::string> folders;
  for (const std::string& arg : args) {
    if (arg == "--dry-run") {
      dry = true;
    } else if (arg.starts_with("-") && arg != "-") {
      return Misuse("prepare: unknown option " + arg);
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.size() != 1) return Misuse("prepare takes one folder");
  return Prepare(folders.front(), dry);
}

}  // namespace

int main(int argc, char** argv) {
  const Args args(argv + 1, argv + argc);
  if (args.empty()) return Misuse("needs a command");
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return kSuccess;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "schprep " << KESTROVA_VERSION << "\n";
    return kSuccess;
  }
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "prepare") return PrepareCommand(rest);
  return Misuse("unknown command \"" + args[0] + "\"");
}
