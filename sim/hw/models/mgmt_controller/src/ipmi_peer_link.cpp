// The VM-codec link to an independent controller's system interface, and whole-record SDR reads
// assembled from the 32-byte pieces it serves.
#include "sim/hw/models/ipmi_peer_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace sim {

namespace {

// Carries one request at a time to a peer on the loopback interface and matches the answer that
// comes back on the TCP stream. Exchange and Records take mutex_ and hold it across the whole
// conversation; ExchangeOnce and WholeRecord expect it held. ExchangeOnce frames and sends a
// request, then gathers bytes in pending_ until the matching answer or the deadline. WholeRecord
// builds one long SDR read out of several such exchanges. Connect must succeed first: without a
// socket each exchange returns at once with replied false.
constexpr uint8_t kVmMessageEnd = 0xA0, kVmControlEnd = 0xA1, kVmEscape = 0xAA;
constexpr uint8_t kPeerSdrPiece = 32;  // the most one Get SDR read may ask of the peer
constexpr uint8_t kPeerRetrySdr = 0xCA;
constexpr uint16_t kPeerLastRecord = 0xFFFF;

// Sums the first n bytes modulo 256 and negates: 0x01, 0x18, 0x01 sum to 0x1A and give 0xE6. The
// count lets a received message be checked without its own last byte.
uint8_t PeerChecksum(const std::vector<uint8_t>& bytes, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return static_cast<uint8_t>(-sum);
}

}  // namespace

IpmiPeerLink::~IpmiPeerLink() { Close(); }

// Drops the old connection and its half-received bytes first, so a reconnect starts with a clean
// stream. The mutex is held through the retries, so other calls wait for the outcome.
bool IpmiPeerLink::Connect(uint16_t port, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  pending_.clear();
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A peer listens again only a while after its last connection closed: try for two seconds.
  int failure = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
      int one = 1;
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      socket_ = s;
      return true;
    }
    // Saved before close, which may overwrite errno.
    failure = errno;
    if (s >= 0) ::close(s);
    // Only a refused connection is worth waiting for; another failure ends the attempts at once.
    if (failure != ECONNREFUSED) break;
    ::usleep(100000);
  }
  if (error) *error = std::string("cannot reach the peer: ") + std::strerror(failure);
  return false;
}

void IpmiPeerLink::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  pending_.clear();
}

bool IpmiPeerLink::Connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return socket_ >= 0;
}

// Keeps the two end bytes and the escape byte out of the message body, so a receiver can split the
// stream on them alone: 0xA0 goes out as 0xAA 0xB0, then a bare 0xA0 closes the message.
std::vector<uint8_t> IpmiPeerLink::Encode(const std::vector<uint8_t>& message) {
  std::vector<uint8_t> out;
  for (uint8_t b : message) {
    if (b == kVmMessageEnd || b == kVmControlEnd || b == kVmEscape) {
      out.push_back(kVmEscape);
      out.push_back(static_cast<uint8_t>(b | 0x10));
    } else {
      out.push_back(b);
    }
  }
  out.push_back(kVmMessageEnd);
  return out;
}

// Undoes Encode on a message whose end byte is already removed: 0xAA 0xB0 becomes 0xA0. On false,
// the output holds only what came before the broken escape.
bool IpmiPeerLink::Decode(const std::vector<uint8_t>& raw, std::vector<uint8_t>* message) {
  message->clear();
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != kVmEscape) {
      message->push_back(raw[i]);
      continue;
    }
    if (++i == raw.size()) return false;
    message->push_back(static_cast<uint8_t>(raw[i] & ~0x10));
  }
  return true;
}

IpmiAnswer IpmiPeerLink::Exchange(uint8_t netfn, uint8_t command,
                                  const std::vector<uint8_t>& data, uint32_t timeout_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sdr_mode_ == SdrMode::kWholeRecord && netfn == 0x0A && command == 0x23 &&
      data.size() == 6 && data[5] > kPeerSdrPiece)
    return WholeRecord(data, timeout_ms);
  return ExchangeOnce(netfn, command, data, timeout_ms);
}

// Walks the record chain from id 0 to 0xFFFF. A failed read ends the walk and the records gathered
// so far are returned, so a short list does not tell an error from a small repository. The timeout
// applies to each exchange, not to the walk.
std::vector<std::vector<uint8_t>> IpmiPeerLink::Records(uint32_t timeout_ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::vector<uint8_t>> records;
  uint16_t id = 0;
  // A chain that never ends stops where a 16-bit record id would repeat.
  for (unsigned n = 0; n <= 0xFFFF && id != kPeerLastRecord; ++n) {
    const IpmiAnswer a = WholeRecord(
        {0, 0, static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 0, 0xFF}, timeout_ms);
    // Two bytes of next record id and the five header bytes are the least a record can bring.
    if (!a.replied || a.completion != 0 || a.data.size() < 2 + 5) break;
    id = static_cast<uint16_t>(a.data[0] | a.data[1] << 8);
    records.emplace_back(a.data.begin() + 2, a.data.end());
  }
  return records;
}

IpmiAnswer IpmiPeerLink::ExchangeOnce(uint8_t netfn, uint8_t command,
                                      const std::vector<uint8_t>& data, uint32_t timeout_ms) {
  IpmiAnswer silent;
  silent.replied = false;
  if (socket_ < 0) return silent;
  // The number ties an answer to this request; a late answer to an earlier one carries another
  // number and is dropped below.
  const uint8_t sequence = ++sequence_;
  std::vector<uint8_t> request{sequence, static_cast<uint8_t>(netfn << 2), command};
  request.insert(request.end(), data.begin(), data.end());
  request.push_back(PeerChecksum(request, request.size()));
  const std::vector<uint8_t> wire = Encode(request);
  // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
  // that would end the process.
  if (::send(socket_, wire.data(), wire.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(wire.size()))
    return silent;

  // Fixed once, so dropped messages do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    // A whole message in what arrived so far?
    for (size_t end = 0; end < pending_.size(); ++end) {
      if (pending_[end] != kVmMessageEnd && pending_[end] != kVmControlEnd) continue;
      const bool control = pending_[end] == kVmControlEnd;
      std::vector<uint8_t> raw(pending_.begin(), pending_.begin() + static_cast<long>(end));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(end) + 1);
      // The loop's ++end wraps this to 0, so after a dropped message the scan restarts at the
      // front of the shortened buffer.
      end = static_cast<size_t>(-1);
      // The shortest answer has five bytes: sequence, NetFn, command, completion and checksum. A
      // request with NetFn 0x0A is answered with 0x0B, which is 0x2C in the shifted byte.
      std::vector<uint8_t> m;
      // Control messages, damaged ones and answers to earlier (timed-out) requests are dropped.
      if (control || !Decode(raw, &m) || m.size() < 5 ||
          PeerChecksum(m, m.size() - 1) != m.back() || m[0] != sequence || m[2] != command ||
          (m[1] >> 2) != (netfn | 1))
        continue;
      IpmiAnswer a;
      a.completion = m[3];
      a.data.assign(m.begin() + 4, m.end() - 1);
      return a;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative time from poll, which would wait without limit.
    if (left.count() <= 0) return silent;
    pollfd p{socket_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    uint8_t buffer[512];
    const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0) {  // the peer went away
      ::close(socket_);
      // Later exchanges fail at once until Connect is called again.
      socket_ = -1;
      return silent;
    }
    pending_.insert(pending_.end(), buffer, buffer + n);
  }
}

// Returns the next record id and the full record, as if the peer had served it in one read. Only
// the record id is used from data.
IpmiAnswer IpmiPeerLink::WholeRecord(const std::vector<uint8_t>& data, uint32_t timeout_ms) {
  // The header first (5 bytes tell the record's length), then the rest in pieces under one
  // reservation; a cancelled reservation starts over, a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    IpmiAnswer reserve = ExchangeOnce(0x0A, 0x22, {}, timeout_ms);
    if (!reserve.replied || reserve.completion != 0 || reserve.data.size() < 2) return reserve;
    std::vector<uint8_t> request = data;
    request[0] = reserve.data[0];
    request[1] = reserve.data[1];
    request[4] = 0;
    request[5] = 5;
    ++piece_reads_;
    IpmiAnswer head = ExchangeOnce(0x0A, 0x23, request, timeout_ms);
    if (!head.replied || head.completion != 0 || head.data.size() < 2 + 5) return head;
    // With a length byte of 51 the total is 56: the header read brings 5 bytes, then offset 5
    // brings 32 and offset 37 the last 19.
    const size_t total = 5 + head.data[2 + 4];
    std::vector<uint8_t> record(head.data.begin() + 2, head.data.end());
    bool cancelled = false;
    while (record.size() < total) {
      request[4] = static_cast<uint8_t>(record.size());
      request[5] = static_cast<uint8_t>(std::min<size_t>(kPeerSdrPiece, total - record.size()));
      ++piece_reads_;
      IpmiAnswer piece = ExchangeOnce(0x0A, 0x23, request, timeout_ms);
      if (piece.replied && piece.completion == 0xC5) {
        cancelled = true;
        break;
      }
      // A piece with no record bytes would never advance the loop, so it ends the read.
      if (!piece.replied || piece.completion != 0 || piece.data.size() <= 2) return piece;
      record.insert(record.end(), piece.data.begin() + 2, piece.data.end());
    }
    if (cancelled) continue;
    // Cuts off what a peer sent beyond the requested count.
    record.resize(total);
    IpmiAnswer whole;
    whole.data = {head.data[0], head.data[1]};
    whole.data.insert(whole.data.end(), record.begin(), record.end());
    return whole;
  }
  IpmiAnswer retry;
  retry.completion = kPeerRetrySdr;
  return retry;
}

}  // namespace sim
