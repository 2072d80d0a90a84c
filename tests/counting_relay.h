// A relay for end-to-end tests between one program and an LDAP server that
// counts the operations the program asks for, by their tag.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client/ldap/test_relay.h"

namespace e2e {

// A relay between one program and a server that counts the operations the
// program asks for, by their tag.
class CountingRelay {
 public:
  explicit CountingRelay(int serverPort) : serverPort_(serverPort) {
    if (listener_.ready()) thread_ = std::jthread([this] { Serve(); });
  }
  ~CountingRelay() {
    ending_ = true;
    if (thread_.joinable()) thread_.join();
  }
  CountingRelay(const CountingRelay&) = delete;
  CountingRelay& operator=(const CountingRelay&) = delete;

  std::string Url() const { return listener_.Url(); }
  // The requests that change the directory (modify, add, delete, modify DN),
  // by tag in hex, once the program has gone.
  std::string Writes() {
    if (thread_.joinable()) thread_.join();
    std::string text;
    for (const unsigned char tag : tags_) {
      if (tag != nds::ldap::kModifyRequest && tag != kAddRequest && tag != kDelRequest &&
          tag != kModDnRequest) {
        continue;
      }
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x ", tag);
      text += hex;
    }
    return text;
  }

 private:
  static constexpr unsigned char kAddRequest = 0x68;
  static constexpr unsigned char kDelRequest = 0x4a;
  static constexpr unsigned char kModDnRequest = 0x6c;

  void Serve() {
    nds::ldap::RelayOneProgram(listener_, ending_, serverPort_,
                               [this](int program, int server) { Relay(program, server); });
  }

  void Relay(int program, int server) {
    std::string pending;
    char chunk[65536];
    pollfd ends[2] = {{program, POLLIN, 0}, {server, POLLIN, 0}};
    while (!ending_) {
      if (poll(ends, 2, 100) <= 0) continue;
      if (ends[1].revents != 0) {
        const ssize_t n = recv(server, chunk, sizeof chunk, 0);
        if (n <= 0 || !nds::ldap::SendAll(program, std::string(chunk, static_cast<std::size_t>(n))))
          return;
      }
      if (ends[0].revents == 0) continue;
      const ssize_t n = recv(program, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      pending.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t size; (size = nds::ldap::LdapMessageSize(pending)) != 0;
           pending.erase(0, size)) {
        const std::string message = pending.substr(0, size);
        tags_.push_back(nds::ldap::LdapOperationTag(message));
        if (!nds::ldap::SendAll(server, message)) return;
      }
    }
  }

  int serverPort_;
  nds::ldap::LoopbackListener listener_;
  std::atomic<bool> ending_ = false;
  std::vector<unsigned char> tags_;
  std::jthread thread_;
};

}  // namespace e2e
