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
#include <utility>
#include <vector>

#include "client/ldap/ldif.h"
#include "prepare/config_edit.h"
#include "prepare/load_check.h"
#include "prepare/replication.h"
#include "prepare/seeding.h"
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
    "\n"
    "usage: schprep prepare-all [--dry-run] FOLDER...\n"
    "Prepares the stopped servers of one replicated set of cn=config together: the\n"
    "first FOLDER (its provider, or one of its providers) as prepare does, and every\n"
    "other one, which must replicate cn=config (olcSyncrepl), seeded again with the\n"
    "first's prepared schema entries; every other setting of each stays as it was.\n"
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

// A server of a replicated set: where it is, its dump, what it becomes.
struct Member {
  Server server;
  std::vector<LdifRecord> records;  // as it is
  std::vector<LdifRecord> prepared;
  std::vector<std::pair<std::string, std::string>> renumbered;
  bool changes = false;
  nds::prepare::ScratchFolder fresh;
};

// Whether a consumer would change if prepared alone (or could not be).
bool WouldChange(const std::vector<LdifRecord>& records, int entries) {
  std::vector<LdifRecord> copy = records;
  nds::prepare::ConfigChange change;
  std::string error;
  return !nds::prepare::PrepareConfiguration(&copy, entries, &change, &error) || change.Changes();
}

// Prepares the stopped servers of one replicated set: the first as prepare
// does, its replication settings allowed, and every other one seeded again
// from the first's prepared configuration (see prepare/seeding.h). Every new
// configuration is made and checked before any is put in place.
int PrepareAll(const std::vector<std::string>& named, bool dry) {
  std::string error;
  const std::optional<int> entries = AttributeEntries(&error);
  if (!entries) return Fail(error);
  std::vector<Member> set(named.size());
  std::error_code code;
  for (std::size_t i = 0; i < named.size(); ++i) {
    if (!FindServer(named[i], &set[i].server, &error)) return Fail(error);
    for (std::size_t j = 0; j < i; ++j) {
      if (fs::equivalent(set[j].server.conf, set[i].server.conf, code)) {
        return Fail(set[i].server.dir + ": named twice");
      }
    }
  }
  for (const Member& member : set) {
    if (!RefuseServed(member.server, &error)) return Fail(error);
  }
  nds::prepare::ScratchFolder scratch;
  if (!scratch.Make(nds::prepare::ScratchPattern(), &error)) return Fail(error);
  for (std::size_t i = 0; i < set.size(); ++i) {
    Member& member = set[i];
    const std::string file = scratch.Path(std::to_string(i) + ".ldif");
    if (!Dump(member.server.conf, file, scratch.Path("log"), &member.records, &error)) {
      return Fail(member.server.dir + ": " + error);
    }
    if (i > 0 && !nds::prepare::ConsumesConfig(member.records)) {
      return Fail(member.server.dir +
                  ": the configuration does not replicate cn=config (no olcSyncrepl on "
                  "olcDatabase={0}config); prepare-all takes the provider first, then servers "
                  "that replicate it");
    }
  }
  Member& first = set.front();
  first.prepared = first.records;
  nds::prepare::ConfigChange change;
  if (!nds::prepare::PrepareConfiguration(&first.prepared, *entries, &change, &error)) {
    return Fail(first.server.dir + ": " + error + "; nothing changed");
  }
  first.changes = change.Changes();
  first.renumbered = change.renumbered;
  // Another server is seeded again when the first changes or it would change
  // itself (or could not be prepared alone).
  for (std::size_t i = 1; i < set.size(); ++i) {
    set[i].changes = first.changes || WouldChange(set[i].records, *entries);
  }
  for (const Member& member : set) {
    if (member.changes && fs::exists(member.server.conf + ".before-nds", code)) {
      return Fail(member.server.conf + ".before-nds exists; move it away first");
    }
  }
  // The others are seeded from what the first holds once loaded, with the
  // entryUUID and entryCSN that slapadd gave the entries it added.
  std::vector<LdifRecord> source = first.records;
  for (std::size_t i = 0; i < set.size(); ++i) {
    Member& member = set[i];
    if (!member.changes) continue;
    const std::string at =
        dry ? scratch.Path(std::to_string(i) + ".XXXXXX") : member.server.conf + ".prepare.XXXXXX";
    if (!member.fresh.Make(at, &error)) return Fail(error);
    const std::string ldif = scratch.Path(std::to_string(i) + ".after");
    if (i == 0) {
      if (!Load(member.prepared, ldif, member.fresh.path(), scratch.Path("log"),
                "the prepared configuration of " + member.server.dir, &error)) {
        return Fail(error);
      }
      source.clear();
      if (!Dump(member.fresh.path(), scratch.Path("0.prepared"), scratch.Path("log"), &source,
                &error)) {
        return Fail(member.server.dir + ": the prepared configuration: " + error);
      }
      continue;
    }
    if (!nds::prepare::SeedFrom(source, member.records, &member.prepared, &error)) {
      return Fail(member.server.dir + ": " + error + "; nothing changed");
    }
    member.renumbered = nds::prepare::Renumbered(member.records, member.prepared);
    if (!Load(member.prepared, ldif, member.fresh.path(), scratch.Path("log"),
              "the configuration of " + member.server.dir + " seeded from " + first.server.dir,
              &error)) {
      return Fail(error);
    }
  }
  if (!dry) {
    for (Member& member : set) {
      if (!member.changes) continue;
      if (!nds::prepare::SwapIn(member.server.conf, member.fresh.path(), &error)) {
        return Fail(error);
      }
      member.fresh.Keep();
    }
  }
  for (std::size_t i = 0; i < set.size(); ++i) {
    const Member& member = set[i];
    const std::string& conf = member.server.conf;
    if (!member.changes) {
      std::cout << conf << ": already prepared\n";
      continue;
    }
    nds::prepare::ConfigChange lines;
    lines.renumbered = member.renumbered;
    if (i == 0) {
      lines.moved = change.moved;
      lines.into = change.into;
    }
    std::cout << ChangeLines(conf, lines, dry);
    if (i == 0) {
      std::cout << PreparedLine(conf, dry);
    } else if (dry) {
      std::cout << conf << ": would be prepared from " << first.server.conf
                << "; --dry-run changed nothing\n";
    } else {
      std::cout << conf << ": prepared from " << first.server.conf << " (the old configuration is "
                << conf << ".before-nds)\n";
    }
  }
  return kSuccess;
}

// The options and folders of a command; false (after saying why) on a bad one.
bool ParseCommand(const std::string& command, const Args& args, bool* dry,
                  std::vector<std::string>* folders) {
  for (const std::string& arg : args) {
    if (arg == "--dry-run") {
      *dry = true;
    } else if (arg.size() > 1 && arg.front() == '-') {
      Misuse(command + ": unknown option " + arg);
      return false;
    } else {
      folders->push_back(arg);
    }
  }
  return true;
}

int PrepareCommand(const Args& args) {
  bool dry = false;
  std::vector<std::string> folders;
  if (!ParseCommand("prepare", args, &dry, &folders)) return kUsageError;
  if (folders.size() != 1) return Misuse("prepare takes one folder");
  return Prepare(folders.front(), dry);
}

int PrepareAllCommand(const Args& args) {
  bool dry = false;
  std::vector<std::string> folders;
  if (!ParseCommand("prepare-all", args, &dry, &folders)) return kUsageError;
  if (folders.empty()) return Misuse("prepare-all takes the folders of a replicated set");
  return PrepareAll(folders, dry);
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
  if (args[0] == "prepare-all") return PrepareAllCommand(rest);
  return Misuse("unknown command \"" + args[0] + "\"");
}
