// A server that stops answering (SIGSTOP), before a run or in the middle of
// one: scharch, schrest and schdiff end by themselves within the time limit
// of the user's ldaprc, with a line naming the server's URL, and the previous
// SCHEMA.DAT is left byte for byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client/ldap/test_relay.h"
#include "client/ldap/test_server.h"
#include "tests/bounded_run.h"
#include "tests/harness.h"
#include "tests/ldap_servers.h"

namespace e2e {
namespace {

using nds::ldap::kAbandonRequest;
using nds::ldap::kModifyRequest;
using nds::ldap::kSearchRequest;
using nds::ldap::kUnbindRequest;
using nds::ldap::LdapMessageSize;
using nds::ldap::LdapOperationTag;
using nds::ldap::LoopbackListener;
using nds::ldap::SendAll;
using nds::ldap::TestServer;

constexpr auto kRunBound = std::chrono::seconds(20);

pid_t ServerPid(const TestServer& server) {
  std::ifstream in(server.dir() + "/slapd.pid");
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Stops a server with SIGSTOP on demand, and lets it go on (SIGCONT) when the
// test ends, so that the fixture's restart check can run.
class Pause {
 public:
  explicit Pause(pid_t pid) : pid_(pid) {}
  ~Pause() { Resume(); }
  Pause(const Pause&) = delete;
  Pause& operator=(const Pause&) = delete;
  void Stop() {
    if (pid_ > 0 && kill(pid_, SIGSTOP) == 0) stopped_ = true;
  }
  void Resume() {
    if (stopped_.exchange(false)) kill(pid_, SIGCONT);
  }

 private:
  pid_t pid_;
  std::atomic<bool> stopped_ = false;
};

// A relay on a loopback port (below the ephemeral range) between one program
// and a server. When the program sends its request number `at` of kind `op`,
// the relay stops the server and holds that request and every later one: the
// program waits for an answer that never comes, and the server, once it goes
// on, has seen none of them, so the test's end does not depend on timing.
// With deliver, that request reaches the server, which is not stopped and
// makes the change, but no answer of it (or of anything later) reaches the
// program.
class StoppingRelay {
 public:
  StoppingRelay(int serverPort, Pause* pause, unsigned char op, int at, bool deliver = false)
      : serverPort_(serverPort), pause_(pause), op_(op), at_(at), deliver_(deliver) {
    if (listener_.ready()) thread_ = std::jthread([this] { Serve(); });
  }
  ~StoppingRelay() {
    ending_ = true;
    if (thread_.joinable()) thread_.join();
  }
  StoppingRelay(const StoppingRelay&) = delete;
  StoppingRelay& operator=(const StoppingRelay&) = delete;

  bool ready() const { return thread_.joinable(); }
  std::string Url() const { return listener_.Url(); }
  // Tags of the requests held (with deliver, the first of them delivered),
  // in order, once the program has gone.
  std::vector<unsigned char> Held() {
    if (thread_.joinable()) thread_.join();
    return held_;
  }

 private:
  // Waits for one program, then relays until it closes.
  void Serve() {
    nds::ldap::RelayOneProgram(listener_, ending_, serverPort_,
                               [this](int program, int server) { Relay(program, server); });
  }

  void Relay(int program, int server) {
    std::string pending;
    int seen = 0;
    char chunk[65536];
    pollfd ends[2] = {{program, POLLIN, 0}, {server, POLLIN, 0}};
    while (!ending_) {
      if (poll(ends, held_.empty() ? 2 : 1, 100) <= 0) continue;
      if (ends[1].revents != 0) {
        const ssize_t n = recv(server, chunk, sizeof chunk, 0);
        if (n <= 0 || !SendAll(program, std::string(chunk, static_cast<std::size_t>(n)))) return;
      }
      if (ends[0].revents == 0) continue;
      const ssize_t n = recv(program, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      pending.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t size; (size = LdapMessageSize(pending)) != 0; pending.erase(0, size)) {
        const std::string message = pending.substr(0, size);
        const unsigned char tag = LdapOperationTag(message);
        if (held_.empty() && tag == op_ && ++seen == at_) {
          if (!deliver_) {
            pause_->Stop();
          } else if (!SendAll(server, message)) {
            return;
          }
        }
        if (seen >= at_) {
          held_.push_back(tag);
        } else if (!SendAll(server, message)) {
          return;
        }
      }
    }
  }

  int serverPort_;
  Pause* pause_;
  unsigned char op_;
  int at_;
  bool deliver_;
  LoopbackListener listener_;
  std::atomic<bool> ending_ = false;
  std::vector<unsigned char> held_;
  std::jthread thread_;
};

// Text with the relay's URL as "$URL" and its host and port as "$SERVER".
std::string WithRelay(std::string text, const StoppingRelay& relay) {
  const std::string url = relay.Url();
  for (const std::string& name : {url, url.substr(std::strlen("ldap://"))}) {
    const std::string mark = name == url ? "$URL" : "$SERVER";
    for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
      text.replace(at, name.size(), mark);
    }
  }
  return text;
}

// A console's lines after the run header's ("- Run at TIME ---"); all when it has none.
std::string AfterHeader(const std::string& console) {
  const std::size_t header = console.find("- Run at TIME ");
  return header == std::string::npos ? console : console.substr(console.find('\n', header) + 1);
}

// What a change's failure line adds when the server gave it no answer: the
// client cannot tell whether it was made.
constexpr char kMayHaveBeenMade[] =
    "; the server gave no answer in time, so the change may have been made all the same: run "
    "again, or schdiff, to see";

// An archive of three extended attributes, the first with a class.
const char kArchive[] =
    "[Attributes]\r\n"
    "Extra 0,0,3,0,0,0,\r\n"
    "Extra 1,0,3,0,0,0,\r\n"
    "Extra 2,0,3,0,0,0,\r\n"
    "[Classes]\r\n"
    "top,4,0,\r\n\r\n\r\n\r\n\r\n\r\n"
    "[EOF]\r\n";

// An archive of one extended attribute that the base class person gains.
const char kOptionalArchive[] =
    "[Attributes]\r\n"
    "Extra 3,0,3,0,0,0,\r\n"
    "[Classes]\r\n"
    "person,6,3,550606\r\ntop\r\n\r\n\r\nsn,cn\r\nExtra 3\r\n"
    "[EOF]\r\n";

class LdapTimeoutTest : public LdapServersTest {
 protected:
  void SetUp() override {
    ws_.Write("limits.rc", "TIMEOUT 1\nNETWORK_TIMEOUT 1\n");
    ws_.Write("SCHEMA.DAT", kArchive);
  }

  // The program's run with the 1 s limits of limits.rc, bounded so that a
  // run that hangs fails the test (and is freed by letting the server go on).
  RunResult BoundedProgramRun(const std::string& program, RunOptions options, Pause* pause) {
    options.env.push_back("LDAPRC=limits.rc");
    const std::vector<std::string> args =
        program == "schdiff" ? std::vector<std::string>{"SCHEMA.DAT"} : std::vector<std::string>{};
    RunResult result;
    BoundedRun([&] { result = ws_.RunWithArgs(program, args, "", options); }, kRunBound,
               [pause] { pause->Resume(); });
    return result;
  }

  Workspace ws_;
};

// Stopped before the run: the connection is made, the bind is never
// answered. No connection, the reason on the line after it (schdiff: in its
// message).
TEST_F(LdapTimeoutTest, ServerStoppedBeforeTheRunIsNoConnection) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  const std::string reason = "NDS_TREE: " + server->LdapUrl() + ": Timed out (-5)";
  for (const std::string program : {"scharch", "schrest", "schdiff"}) {
    SCOPED_TRACE(program);
    ws_.Remove(program == "scharch" ? "SCHARCH.LOG" : "SCHREST.LOG");
    Pause pause(ServerPid(*server));
    pause.Stop();

    const RunResult run = BoundedProgramRun(program, Env(*server, Who::kWriter), &pause);

    pause.Resume();
    if (program == "schdiff") {
      EXPECT_EQ(run.exitStatus, 3);
      EXPECT_EQ(run.console, "");
      EXPECT_EQ(run.errors, "schdiff: cannot read the tree: " + reason + "\n");
    } else {
      const StoppedRunText expected = NoConnectionRun(program, reason);
      EXPECT_EQ(run.exitStatus, kExitFailed);
      EXPECT_EQ(ws_.Normalize(run.console), expected.console);
      EXPECT_EQ(ws_.Normalize(ws_.Read(program == "scharch" ? "SCHARCH.LOG" : "SCHREST.LOG")),
                expected.runLog);
      EXPECT_EQ(run.errors, "");
    }
    EXPECT_EQ(ws_.Read("SCHEMA.DAT"), kArchive);
  }
}

// Stopped in the middle of a run: the request that is never answered ends
// the run with its failure line and the URL, and no later request is sent
// (only the abandon and the unbind follow it).
TEST_F(LdapTimeoutTest, ServerStoppedDuringARunEndsItWithTheUrl) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  // An archive run whose schema read is never answered.
  const std::string scharchTimedOut =
      "Storing NDS Schema in <$DIR/SCHEMA.DAT>\n"
      "NDS server is <$SERVER>\n"
      "Tree is <dc=kestrova,dc=test>\n"
      "NWDSCreateContext() = <-328>\n"
      "cannot read the schema: $URL: Timed out (-5)\n"
      "\n"
      "<$DIR/SCHEMA.DAT> left as it was; this run's archive was removed\n"
      "<$DIR/SCHEMA.DAT> closed\n"
      "<$DIR/SCHARCH.LOG> closed\n";
  const struct {
    std::string program;
    unsigned char op;
    int at;  // the request of kind op, from 1, that the server never answers
    int exitStatus;
    std::string console;  // from the run's first line after its header
    std::string errors;
    const char* archive = kArchive;  // SCHEMA.DAT before the run, and after it
  } cases[] = {
      // The schema's first read, after the root DSE's.
      {"scharch", kSearchRequest, 2, kExitFailed, scharchTimedOut, ""},
      // The read of cn=schema,cn=config, which tells base from extension:
      // a lost connection, not a view that counts every definition as base.
      {"scharch", kSearchRequest, 3, kExitFailed, scharchTimedOut, ""},
      // The second attribute's definition, once the first is made.
      {"schrest", kModifyRequest, 4, kExitFailed,
       "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n"
       "NDS server is <$SERVER>\n"
       "Tree is <dc=kestrova,dc=test>\n"
       "Restoring NDS Schema attributes...\n"
       " Restored Extended attribute: <Extra 0>\n"
       " Error on Extended attribute: <Extra 1>\n"
       "NWDSDefineAttr() = <-661>\n"
       "cannot define attribute <Extra 1>: $URL: Timed out (-5)" +
           std::string(kMayHaveBeenMade) +
           "\n"
           "\n"
           "<$DIR/SCHEMA.DAT> closed\n"
           "<$DIR/SCHREST.LOG> closed\n",
       ""},
      // The optional attribute's modify, after the two rights probes (the
      // plan's and the run's) and the attribute's: the class is not read
      // back over the timed-out connection.
      {"schrest", kModifyRequest, 4, kExitFailed,
       "Reading NDS Schema from <$DIR/SCHEMA.DAT>\n"
       "NDS server is <$SERVER>\n"
       "Tree is <dc=kestrova,dc=test>\n"
       "Restoring NDS Schema attributes...\n"
       " Restored Extended attribute: <Extra 3>\n"
       "Restoring NDS Schema classes (pass 1)...\n"
       " Skipped  Base     class: <person>\n"
       "Restoring non-base optional attributes to base NDS Schema classes...\n"
       " Error on Modifying class: <person>\n"
       "NWDSModifyClassDef() = <-661>\n"
       "cannot add <Extra 3> to class <person>: $URL: Timed out (-5)" +
           std::string(kMayHaveBeenMade) +
           "\n"
           "\n"
           "<$DIR/SCHEMA.DAT> closed\n"
           "<$DIR/SCHREST.LOG> closed\n",
       "", kOptionalArchive},
      {"schdiff", kSearchRequest, 2, 3, "",
       "schdiff: cannot read the tree: NWDSCreateContext() = <-328>\n"
       "cannot read the schema: $URL: Timed out (-5)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    Pause pause(ServerPid(*server));
    StoppingRelay relay(server->port(), &pause, c.op, c.at);
    ASSERT_TRUE(relay.ready());
    RunOptions options = Env(*server, Who::kWriter);
    options.env.push_back("NDS_TREE=" + relay.Url());
    ws_.Write("SCHEMA.DAT", c.archive);

    const RunResult run = BoundedProgramRun(c.program, options, &pause);

    EXPECT_EQ(relay.Held(), (std::vector<unsigned char>{c.op, kAbandonRequest, kUnbindRequest}));
    pause.Resume();
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    const std::string console = WithRelay(ws_.Normalize(run.console), relay);
    EXPECT_EQ(AfterHeader(console), c.console);
    EXPECT_EQ(WithRelay(run.errors, relay), c.errors);
    EXPECT_EQ(ws_.Read("SCHEMA.DAT"), c.archive);
  }
}

// A change the server makes but never answers: the failure line says it may
// have been made and names the definition; the next run and schdiff see the
// tree as it is, the definition there.
TEST_F(LdapTimeoutTest, ChangeWithoutAnAnswerMayHaveBeenMade) {
  TestServer* server = Server({"core"});
  ASSERT_NE(server, nullptr);
  Pause pause(ServerPid(*server));
  RunResult run;
  std::string console;
  {
    // The second attribute's definition, after the two rights probes and the first's.
    StoppingRelay relay(server->port(), &pause, kModifyRequest, 4, true);
    ASSERT_TRUE(relay.ready());
    RunOptions options = Env(*server, Who::kWriter);
    options.env.push_back("NDS_TREE=" + relay.Url());
    run = BoundedProgramRun("schrest", options, &pause);
    EXPECT_EQ(relay.Held(),
              (std::vector<unsigned char>{kModifyRequest, kAbandonRequest, kUnbindRequest}));
    console = AfterHeader(WithRelay(ws_.Normalize(run.console), relay));
  }
  EXPECT_EQ(run.exitStatus, kExitFailed);
  EXPECT_EQ(console.substr(console.find("Restoring NDS Schema attributes...")),
            "Restoring NDS Schema attributes...\n"
            " Restored Extended attribute: <Extra 0>\n"
            " Error on Extended attribute: <Extra 1>\n"
            "NWDSDefineAttr() = <-661>\n"
            "cannot define attribute <Extra 1>: $URL: Timed out (-5)" +
                std::string(kMayHaveBeenMade) +
                "\n"
                "\n"
                "<$DIR/SCHEMA.DAT> closed\n"
                "<$DIR/SCHREST.LOG> closed\n");
  const RunResult diff = ws_.RunWithArgs("schdiff", {"SCHEMA.DAT"}, "", Env(*server, Who::kWriter));
  EXPECT_NE(diff.console.find("skip     attribute <Extra 1>"), std::string::npos) << diff.console;
  EXPECT_NE(diff.console.find("create   attribute <Extra 2>"), std::string::npos) << diff.console;
  const RunResult again = ws_.Run("schrest", "", Env(*server, Who::kWriter));
  ExpectCleanExit(again);
  EXPECT_NE(again.console.find(" Skipped  Extended attribute: <Extra 1> (already exists)\n"
                               " Restored Extended attribute: <Extra 2>\n"),
            std::string::npos)
      << again.console;
}

}  // namespace
}  // namespace e2e
