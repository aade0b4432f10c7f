// A link to an independent controller's system interface over TCP (ipmi_sim's "serial 15 <address>
// <port> codec VM"): a request goes out as {sequence, NetFn << 2 | LUN, command, data, checksum}
// followed by 0xA0, an answer comes back as {sequence, NetFn << 2 | LUN, command, completion
// code, data, checksum} followed by 0xA0; 0xA0, 0xA1 and 0xAA inside a message are sent as 0xAA
// and the byte with bit 4 set. Messages ending in 0xA1 are the peer's control messages; the link
// passes over them. Sensors, SDR and identity then come from the peer, not from our model.
//
// The peer answers Get SDR reads of more than 32 bytes with 0xCA. In strict mode that answer is
// handed on; in whole-record mode a read of 0xFF bytes is assembled from a reservation and reads
// of at most 32 bytes (counted apart, PieceReads()).
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/hw/models/mgmt_controller.h"

namespace sim {

class IpmiPeerLink {
 public:
  enum class SdrMode { kStrict, kWholeRecord };

  IpmiPeerLink() = default;
  ~IpmiPeerLink();
  IpmiPeerLink(const IpmiPeerLink&) = delete;
  IpmiPeerLink& operator=(const IpmiPeerLink&) = delete;

  // Connects to 127.0.0.1:port; false with the reason when nobody listens.
  bool Connect(uint16_t port, std::string* error = nullptr);
  void Close();
  bool Connected() const;
  void SetSdrMode(SdrMode mode) { sdr_mode_ = mode; }

  // One request; an answer that does not come within `timeout_ms` (or a peer that went away)
  // gives replied = false, as a silent controller would.
  IpmiAnswer Exchange(uint8_t netfn, uint8_t command, const std::vector<uint8_t>& data,
                      uint32_t timeout_ms = 2000);
  // The peer's whole repository in its order, each record starting with the peer's own record
  // id (read as whole-record mode reads, whatever the mode); empty when the peer does not answer.
  std::vector<std::vector<uint8_t>> Records(uint32_t timeout_ms = 2000);
  // The Get SDR reads made to assemble whole records.
  unsigned PieceReads() const { return piece_reads_; }

  // The framing, exposed for tests of the codec.
  static std::vector<uint8_t> Encode(const std::vector<uint8_t>& message);
  // Removes the escapes of one received message (without its end byte); false when an escape
  // byte ends the message.
  static bool Decode(const std::vector<uint8_t>& raw, std::vector<uint8_t>* message);

 private:
  IpmiAnswer ExchangeOnce(uint8_t netfn, uint8_t command, const std::vector<uint8_t>& data,
                          uint32_t timeout_ms);
  IpmiAnswer WholeRecord(const std::vector<uint8_t>& data, uint32_t timeout_ms);

  mutable std::mutex mutex_;
  int socket_ = -1;
  uint8_t sequence_ = 0;
  std::vector<uint8_t> pending_;  // received bytes not yet part of a whole message
  SdrMode sdr_mode_ = SdrMode::kStrict;
  unsigned piece_reads_ = 0;
};

}  // namespace sim
