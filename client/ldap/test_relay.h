// What a test's relay between a program and an LDAP server needs: a socket
// listening on a loopback port below the ephemeral range, and the framing of
// the LDAP messages (BER, RFC 4511) that pass through it.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace nds::ldap {

// BER tags of the LDAP operations a relay looks at.
inline constexpr unsigned char kSearchRequest = 0x63;
inline constexpr unsigned char kSearchResultEntry = 0x64;
inline constexpr unsigned char kSearchResultDone = 0x65;
inline constexpr unsigned char kModifyRequest = 0x66;
inline constexpr unsigned char kUnbindRequest = 0x42;
inline constexpr unsigned char kAbandonRequest = 0x50;

// The length of the whole LDAP message at the start of bytes; 0 until all
// of it is there.
std::size_t LdapMessageSize(const std::string& bytes);

// The protocol operation's tag of a whole LDAP message: after the sequence
// header and the message ID.
unsigned char LdapOperationTag(const std::string& message);

// Sends the whole of bytes on a socket; false when the peer has gone.
bool SendAll(int fd, const std::string& bytes);

// A socket listening on 127.0.0.1 on a free port of the tests' range; closed
// when it goes.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool ready() const { return port_ != 0; }
  int port() const { return port_; }
  std::string Url() const;  // ldap://127.0.0.1:PORT
  // The next connection, waited for while ending is false; -1 when none came.
  int Accept(const std::atomic<bool>& ending);
  // A new connection to 127.0.0.1:port; -1 on failure.
  static int Connect(int port);

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Waits for one program on listener while ending is false, connects it to the
// server on 127.0.0.1:serverPort and runs relay(program, server) until it
// returns; both sockets are closed after.
void RelayOneProgram(LoopbackListener& listener, const std::atomic<bool>& ending, int serverPort,
                     const std::function<void(int program, int server)>& relay);

}  // namespace nds::ldap
