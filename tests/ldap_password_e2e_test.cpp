// The password file of NDS_BIND_PASSWORD_FILE as scharch meets it: a regular
// file, a FIFO written late (at once or in two pieces), a pipe as a process
// substitution gives it, and every kind that cannot hold a password (empty,
// too large, a pipe that gives nothing, a folder, a device, no bind DN),
// which is no connection with the reason on the line after it, never an
// anonymous bind. A file its group or others may read is used, with a
// warning on the console and in the run log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "client/ldap/password_file.h"
#include "client/ldap/test_server.h"
#include "tests/bounded_run.h"
#include "tests/harness.h"

namespace e2e {
namespace {

using nds::ldap::TestServer;

enum class Outcome { kArchived, kArchivedWithWarning, kNoConnection };

// What a case sets up in the folder: the environment beside NDS_TREE, and
// what the test must do while the run goes on (write a FIFO) or after it.
struct Arrangement {
  std::vector<std::string> env;
  std::function<void()> during = [] {};
  std::function<void()> after = [] {};
};

struct PasswordCase {
  const char* name;
  std::function<Arrangement(Workspace&, const TestServer&, const std::string& password)> make;
  Outcome outcome;
  std::string reason;  // after "An NDS connection is required."; "$URL" the server's
};

std::vector<std::string> Bind(const std::string& file) {
  return {"NDS_BIND_DN=" + TestServer::WriterDn(), "NDS_BIND_PASSWORD_FILE=" + file};
}

void WriteFile(const std::string& path, const std::string& content, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ASSERT_EQ(fchmod(fd, mode), 0);
  close(fd);
}

// A FIFO at path whose writer comes after a delay, writes the pieces 300 ms
// apart and goes.
Arrangement LateFifo(const std::string& path, const std::vector<std::string>& pieces) {
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
  Arrangement setup;
  setup.during = [path, pieces] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Opened once the reader has it open (before, ENXIO), within a bound.
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 2000; ++tries) {
      fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(fd, 0) << "no reader opened " << path;
    // A reader gone before the last piece makes its write fail (EPIPE)
    // rather than end the test's process.
    sigset_t brokenPipe;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(write(fd, pieces[i].data(), pieces[i].size()),
                static_cast<ssize_t>(pieces[i].size()));
    }
    close(fd);
  };
  return setup;
}

const PasswordCase kCases[] = {
    {"RegularFile",
     [](Workspace& ws, const TestServer&, const std::string& password) {
       WriteFile(ws.Path("pw"), password, 0600);
       return Arrangement{Bind(ws.Path("pw"))};
     },
     Outcome::kArchived, ""},
    {"FifoWrittenLate",
     [](Workspace& ws, const TestServer&, const std::string& password) {
       Arrangement setup = LateFifo(ws.Path("pw.fifo"), {password});
       setup.env = Bind(ws.Path("pw.fifo"));
       return setup;
     },
     Outcome::kArchived, ""},
    // Read to the writer's end, not to the first piece.
    {"FifoWrittenInTwoPieces",
     [](Workspace& ws, const TestServer&, const std::string& password) {
       const std::size_t half = password.size() / 2;
       Arrangement setup =
           LateFifo(ws.Path("pw.fifo"), {password.substr(0, half), password.substr(half)});
       setup.env = Bind(ws.Path("pw.fifo"));
       return setup;
     },
     Outcome::kArchived, ""},
    // What <(...) hands a program: /dev/fd/N of a pipe it inherited.
    {"ProcessSubstitution",
     [](Workspace&, const TestServer&, const std::string& password) {
       int ends[2];
       EXPECT_EQ(pipe(ends), 0);
       EXPECT_EQ(write(ends[1], password.data(), password.size()),
                 static_cast<ssize_t>(password.size()));
       close(ends[1]);
       Arrangement setup{Bind("/dev/fd/" + std::to_string(ends[0]))};
       setup.after = [fd = ends[0]] { close(fd); };
       return setup;
     },
     Outcome::kArchived, ""},
    {"ReadableByOthers",
     [](Workspace& ws, const TestServer&, const std::string& password) {
       WriteFile(ws.Path("pw"), password, 0644);
       return Arrangement{Bind(ws.Path("pw"))};
     },
     Outcome::kArchivedWithWarning, ""},
    {"ReadableByTheGroup",
     [](Workspace& ws, const TestServer&, const std::string& password) {
       WriteFile(ws.Path("pw"), password, 0640);
       return Arrangement{Bind(ws.Path("pw"))};
     },
     Outcome::kArchivedWithWarning, ""},
    // The most the buffer holds less one byte is a password (here a wrong
    // one); a file of the most may be longer still and is never sent cut.
    {"FileOneByteShortOfTheMost",
     [](Workspace& ws, const TestServer&, const std::string&) {
       WriteFile(ws.Path("pw"), std::string(nds::ldap::PasswordFile::kMaxBytes - 1, 'p'), 0600);
       return Arrangement{Bind(ws.Path("pw"))};
     },
     Outcome::kNoConnection, "NDS_TREE: $URL: Invalid credentials (49)"},
    {"FileOfTheMost",
     [](Workspace& ws, const TestServer&, const std::string&) {
       WriteFile(ws.Path("pw"), std::string(nds::ldap::PasswordFile::kMaxBytes, 'p'), 0600);
       return Arrangement{Bind(ws.Path("pw"))};
     },
     Outcome::kNoConnection,
     "NDS_TREE: $URL: the password file $DIR/pw is too large to hold a password"},
    {"EmptyFile",
     [](Workspace& ws, const TestServer&, const std::string&) {
       WriteFile(ws.Path("pw"), "", 0600);
       return Arrangement{Bind(ws.Path("pw"))};
     },
     Outcome::kNoConnection, "NDS_TREE: $URL: the password file $DIR/pw is empty"},
    {"FifoClosedWithoutAWord",
     [](Workspace& ws, const TestServer&, const std::string&) {
       Arrangement setup = LateFifo(ws.Path("pw.fifo"), {""});
       setup.env = Bind(ws.Path("pw.fifo"));
       return setup;
     },
     Outcome::kNoConnection, "NDS_TREE: $URL: the password file $DIR/pw.fifo is empty"},
    // A pipe is waited for as long as a connection may take: NETWORK_TIMEOUT.
    {"FifoWithoutAWriter",
     [](Workspace& ws, const TestServer&, const std::string&) {
       EXPECT_EQ(mkfifo(ws.Path("pw.fifo").c_str(), 0600), 0);
       ws.Write("limits.rc", "TIMEOUT 1\nNETWORK_TIMEOUT 2\n");
       Arrangement setup{Bind(ws.Path("pw.fifo"))};
       setup.env.push_back("LDAPRC=limits.rc");
       return setup;
     },
     Outcome::kNoConnection,
     "NDS_TREE: $URL: the password file $DIR/pw.fifo gave no password within 2 s"},
    {"Folder",
     [](Workspace& ws, const TestServer&, const std::string&) {
       std::filesystem::create_directory(ws.Path("pw"));
       return Arrangement{Bind(ws.Path("pw"))};
     },
     Outcome::kNoConnection,
     "NDS_TREE: $URL: the password file $DIR/pw is a folder, not a file or a pipe"},
    {"Device",
     [](Workspace&, const TestServer&, const std::string&) {
       return Arrangement{Bind("/dev/null")};
     },
     Outcome::kNoConnection,
     "NDS_TREE: $URL: the password file /dev/null is a device, not a file or a pipe"},
    {"FileWithoutBindDn",
     [](Workspace&, const TestServer& server, const std::string&) {
       return Arrangement{{"NDS_BIND_PASSWORD_FILE=" + server.WriterPasswordFile()}};
     },
     Outcome::kNoConnection, "NDS_TREE: $URL: NDS_BIND_PASSWORD_FILE is set without NDS_BIND_DN"},
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// One server for all cases, restarted and checked once they have run.
class LdapPasswordTest : public testing::TestWithParam<PasswordCase> {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server_ = TestServer::Start({{"core"}, true}, &error).release();
    ASSERT_NE(server_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    if (server_ != nullptr) {
      EXPECT_EQ(server_->RestartCheck(), "");
    }
    delete server_;
    server_ = nullptr;
  }
  static TestServer* server_;
};

TestServer* LdapPasswordTest::server_ = nullptr;

// The console of scharch as the writer with its own file.
struct Expected {
  std::string archived;
};

Expected Baselines(Workspace& ws, const TestServer& server) {
  Expected expected;
  ws.Remove("SCHARCH.LOG");
  RunOptions options;
  options.env = {"NDS_TREE=" + server.LdapUrl()};
  const std::vector<std::string> bind = Bind(server.WriterPasswordFile());
  options.env.insert(options.env.end(), bind.begin(), bind.end());
  expected.archived = ws.Normalize(ws.Run("scharch", "", options).console);
  ws.Remove("SCHARCH.LOG");
  ws.Remove("SCHEMA.DAT");
  return expected;
}

TEST_P(LdapPasswordTest, ScharchBindsWithThePasswordOrSaysWhyNot) {
  ASSERT_NE(server_, nullptr);
  Workspace ws;
  const Expected expected = Baselines(ws, *server_);
  std::ifstream file(server_->WriterPasswordFile());
  const std::string password((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
  ASSERT_FALSE(password.empty());
  ws.Write("SCHEMA.DAT", "previous\r\n");
  Arrangement setup = GetParam().make(ws, *server_, password);
  RunOptions options;
  options.env = {"NDS_TREE=" + server_->LdapUrl()};
  options.env.insert(options.env.end(), setup.env.begin(), setup.env.end());

  RunResult run;
  BoundedRun(
      [&] {
        std::jthread writer(setup.during);
        run = ws.Run("scharch", "", options);
      },
      std::chrono::seconds(20),
      [&ws] {
        // A reader that waits for a FIFO's writer: one that comes and goes.
        const int fd = open(ws.Path("pw.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
      });
  setup.after();

  ExpectExit(run, GetParam().outcome == Outcome::kNoConnection ? kExitFailed : 0);
  EXPECT_EQ(run.errors, "");
  const std::string warning = "the password file " + ws.Path("pw") +
                              " may be read by others; keep it readable by you alone (chmod 600)\n";
  std::string console = expected.archived;
  if (GetParam().outcome == Outcome::kNoConnection) {
    const StoppedRunText stopped =
        NoConnectionRun("scharch", Replaced(GetParam().reason, "$URL", server_->LdapUrl()));
    console = stopped.console;
    EXPECT_EQ(ws.Normalize(ws.Read("SCHARCH.LOG")), stopped.runLog);
  }
  if (GetParam().outcome == Outcome::kArchivedWithWarning) {
    console.insert(console.find("NDS server is <"), ws.Normalize(warning));
  }
  EXPECT_EQ(ws.Normalize(run.console), console);
  EXPECT_EQ(ws.Normalize(ws.Read("SCHARCH.LOG")).find(ws.Normalize(warning)) != std::string::npos,
            GetParam().outcome == Outcome::kArchivedWithWarning);
  EXPECT_EQ(ws.Read("SCHEMA.DAT") == "previous\r\n", GetParam().outcome == Outcome::kNoConnection);
  EXPECT_EQ((run.console + run.errors + ws.Read("SCHARCH.LOG")).find(password), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Files, LdapPasswordTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
