/*
 * Puts a test between an LDAP client and a server on the loopback interface. A listener takes one
 * client connection, a second socket goes to the server, and a callback gets both descriptors to
 * pass bytes between them. The message helpers read just enough BER to cut a byte stream into LDAP
 * messages and tell their operations apart.
 */
#include "client/ldap/test_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace nds::ldap {
namespace {

// Ports of the tests' range: below the system's ephemeral range
// (32768-60999), beside those test servers draw at random.
constexpr int kFirstPort = 20000;
// The last port is 20000 + 12768 - 1 = 32767.
constexpr int kPortCount = 12768;

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

// Returns 0 until a whole message has arrived, so a caller can append bytes and ask again. In
// short form 30 0C gives 2 + 12 = 14. In long form 30 82 01 00 has two length bytes, so the header
// is 4 and the size 260.
std::size_t LdapMessageSize(const std::string& bytes) {
  if (bytes.size() < 2) return 0;
  const auto first = static_cast<unsigned char>(bytes[1]);
  std::size_t header = 2;
  std::size_t length = first;
  if (first & 0x80) {
    const std::size_t count = first & 0x7f;
    if (bytes.size() < 2 + count) return 0;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
    }
    header += count;
  }
  return bytes.size() >= header + length ? header + length : 0;
}

// Needs a whole message. For 30 0C 02 01 01 60, at goes from 1 to 2, past the outer length, then
// by 2 + 1 to 5, where 60 is the tag of a bind request.
unsigned char LdapOperationTag(const std::string& message) {
  std::size_t at = 1;
  const auto first = static_cast<unsigned char>(message[at]);
  at += 1 + ((first & 0x80) ? (first & 0x7f) : 0);
  at += 2 + static_cast<unsigned char>(message[at + 1]);  // INTEGER tag, length, value
  return at < message.size() ? static_cast<unsigned char>(message[at]) : 0;
}

bool SendAll(int fd, const std::string& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

LoopbackListener::LoopbackListener() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // Starting from the process id keeps test processes run side by side from all trying the same
  // port first. The search wraps round the range and tries each port once.
  const int first = kFirstPort + static_cast<int>(getpid() % kPortCount);
  for (int i = 0; i < kPortCount && port_ == 0; ++i) {
    const int port = kFirstPort + (first - kFirstPort + i) % kPortCount;
    const sockaddr_in address = Loopback(port);
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) port_ = port;
  }
  // A port of 0 stands for a listener that could not be set up.
  if (port_ != 0 && listen(fd_, 4) != 0) port_ = 0;
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) close(fd_);
}

std::string LoopbackListener::Url() const { return "ldap://127.0.0.1:" + std::to_string(port_); }

int LoopbackListener::Accept(const std::atomic<bool>& ending) {
  pollfd waiting{fd_, POLLIN, 0};
  // Waits in slices of 100 ms, so that a set ending flag is noticed even when no client ever
  // connects.
  while (!ending && poll(&waiting, 1, 100) <= 0) {
  }
  if (ending) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

int LoopbackListener::Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Blocks until relay returns and then closes both descriptors, so relay must neither close them
// nor keep them. If the server cannot be reached, the client's connection is closed without a call
// to relay.
void RelayOneProgram(LoopbackListener& listener, const std::atomic<bool>& ending, int serverPort,
                     const std::function<void(int program, int server)>& relay) {
  const int program = listener.Accept(ending);
  if (program < 0) return;
  const int server = LoopbackListener::Connect(serverPort);
  if (server >= 0) {
    relay(program, server);
    close(server);
  }
  close(program);
}

}  // namespace nds::ldap
