// A loopback UDP relay between an RMCP client (ipmitool) and ipmi_sim's LAN port that counts the
// client's requests, so a benchmark can tell how many exchanges a client needs for a walk; and
// the count of the session itself (login and logout around one command), which a walk's count is
// taken less.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "sim/testing/ipmi_sim_peer.h"

class IpmiRelay {
 public:
  explicit IpmiRelay(uint16_t target_port) {
    client_side_ = Bound(0);
    upstream_ = Bound(0);
    sockaddr_in target = Loopback(target_port);
    if (::connect(upstream_, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0)
      throw std::runtime_error("relay: cannot reach the peer's port");
    sockaddr_in at{};
    socklen_t length = sizeof at;
    ::getsockname(client_side_, reinterpret_cast<sockaddr*>(&at), &length);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~IpmiRelay() {
    stop_ = true;
    thread_.join();
    ::close(client_side_);
    ::close(upstream_);
  }
  IpmiRelay(const IpmiRelay&) = delete;
  IpmiRelay& operator=(const IpmiRelay&) = delete;

  uint16_t Port() const { return port_; }
  // Datagrams the client sent since the last Reset.
  size_t Requests() const { return requests_.load(); }
  void Reset() { requests_ = 0; }

  // ipmitool over RMCP through the relay; the requests it sent.
  size_t Ipmitool(const simtest::IpmiSimPeer& peer, const std::vector<std::string>& arguments,
                  std::string* output = nullptr, int* status = nullptr) {
    std::vector<std::string> argv = {
        "ipmitool", "-I",        "lan", "-H", "127.0.0.1", "-p", std::to_string(port_),
        "-U",       peer.User(), "-E"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Reset();
    std::string text = peer.Run(argv, status);
    if (output) *output = text;
    // A last datagram the client sent without waiting for its answer is counted too.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Requests();
  }
  // The session's own requests: one Get Device ID less than a session that sends only it.
  size_t SessionRequests(const simtest::IpmiSimPeer& peer) {
    return Ipmitool(peer, {"raw", "0x06", "0x01"}) - 1;
  }

 private:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return at;
  }
  static int Bound(uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = Loopback(port);
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
      throw std::runtime_error("relay: no loopback port");
    return s;
  }
  void Run() {
    std::vector<uint8_t> buffer(65536);
    sockaddr_in client{};
    socklen_t client_length = 0;
    while (!stop_) {
      pollfd p[2] = {{client_side_, POLLIN, 0}, {upstream_, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      if (p[0].revents & POLLIN) {
        client_length = sizeof client;
        const ssize_t n = ::recvfrom(client_side_, buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&client), &client_length);
        if (n > 0) {
          ++requests_;
          ::send(upstream_, buffer.data(), static_cast<size_t>(n), 0);
        }
      }
      if (p[1].revents & POLLIN) {
        const ssize_t n = ::recv(upstream_, buffer.data(), buffer.size(), 0);
        if (n > 0 && client_length != 0)
          ::sendto(client_side_, buffer.data(), static_cast<size_t>(n), 0,
                   reinterpret_cast<sockaddr*>(&client), client_length);
      }
    }
  }

  int client_side_ = -1, upstream_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> requests_{0};
  std::thread thread_;
};
