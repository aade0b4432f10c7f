// The controller's receive message queue and what fills it: answers of the satellite controllers
// on the IPMB that Send Message reaches, and the controller's own alerts on channel 7. Also Master
// Write-Read to the power supplies' registers on their private I2C buses.
#include <algorithm>

#include "mgmt_controller_codes.h"
#include "sim/hw/models/mgmt_controller.h"

namespace sim {

namespace {

constexpr uint8_t kMcAlertChannel = 7;
constexpr uint8_t kMcMessageAvailable = 0x01;  // message flags bit 0
// Send Message: channel, address, NetFn/LUN, checksum, requester, sequence/LUN, command, checksum.
constexpr size_t kMcIpmbFrameMin = 8;

uint16_t McSatelliteKey(uint8_t channel, uint8_t address) {
  return static_cast<uint16_t>((channel & 0x0F) << 8 | address);
}

// What a satellite answers: its readings, an identity, nothing else.
IpmiAnswer McSatelliteAnswer(const std::map<uint8_t, SensorReadingValue>& readings, uint8_t netfn,
                             uint8_t command, const std::vector<uint8_t>& data) {
  if (netfn == kMcNetFnSensor && command == kMcGetSensorReading) {
    if (data.size() != 1) return McCode(data.empty() ? kMcLengthInvalid : kMcLengthTooLong);
    auto it = readings.find(data[0]);
    if (it == readings.end()) return McCode(kMcNotPresent);
    return McData(McReadingBytes(it->second));
  }
  if (netfn == kMcNetFnApp && command == kMcGetDeviceId)
    return McData({0x00, 0x01, 0x01, 0x00, 0x51, 0x01, 0x5A, 0x4B, 0x00, 0x02, 0x00});
  return McCode(kMcInvalidCommand);
}

}  // namespace

void MgmtController::QueueMessage(std::vector<uint8_t> message, uint64_t available_us) {
  if (messages_.size() >= kMaxQueuedMessages) {
    ++dropped_messages_;
    return;
  }
  // Kept in the order they become available.
  auto at = std::upper_bound(
      messages_.begin(), messages_.end(), available_us,
      [](uint64_t t, const QueuedMessage& m) { return t < m.available_us; });
  messages_.insert(at, {available_us, std::move(message)});
}

IpmiAnswer MgmtController::GetMessageFlags() {
  const bool available = !messages_.empty() && messages_.front().available_us <= now_us_();
  return McData({static_cast<uint8_t>(available ? kMcMessageAvailable : 0)});
}

IpmiAnswer MgmtController::GetMessage() {
  if (messages_.empty() || messages_.front().available_us > now_us_())
    return McCode(kMcQueueEmpty);
  std::vector<uint8_t> message = std::move(messages_.front().bytes);
  messages_.pop_front();
  return McData(std::move(message));
}

IpmiAnswer MgmtController::ClearMessageFlags(const std::vector<uint8_t>& data) {
  if (data.size() != 1) return McCode(data.empty() ? kMcLengthInvalid : kMcLengthTooLong);
  // Bit 0 empties the receive message queue (what is already there; late answers still come).
  if (data[0] & kMcMessageAvailable) {
    const uint64_t now = now_us_();
    messages_.erase(std::remove_if(messages_.begin(), messages_.end(),
                                   [now](const QueuedMessage& m) { return m.available_us <= now; }),
                    messages_.end());
  }
  return McData({});
}

IpmiAnswer MgmtController::SendMessage(const std::vector<uint8_t>& data) {
  if (data.size() < kMcIpmbFrameMin) return McCode(kMcLengthInvalid);
  const uint8_t channel = data[0] & 0x0F;
  const uint8_t address = data[1];
  auto sat = satellites_.find(McSatelliteKey(channel, address));
  if (sat == satellites_.end()) return McCode(kMcNakOnWrite);  // nobody acknowledges the address
  // A frame with a bad checksum is ignored by the satellite: sent, never answered.
  if (McChecksum(&data[1], 2) != data[3] ||
      McChecksum(&data[4], data.size() - 5) != data.back())
    return McData({});
  const uint8_t netfn = data[2] >> 2, responder_lun = data[2] & 3;
  const uint8_t requester = data[4], sequence_lun = data[5], command = data[6];
  const std::vector<uint8_t> request(data.begin() + 7, data.end() - 1);
  const IpmiCommandSwitch& what = sat->second.what;
  if (what.no_reply) return McData({});
  IpmiAnswer answer = what.completion ? McCode(*what.completion)
                                      : McSatelliteAnswer(sat->second.readings, netfn, command,
                                                          request);
  // The answer as Get Message hands it out: channel, then the IPMB response without the
  // requester's address (NetFn/LUN, checksum, responder, sequence/LUN, command, completion code,
  // data, checksum).
  std::vector<uint8_t> m{channel, static_cast<uint8_t>(((netfn | 1) << 2) | (sequence_lun & 3))};
  const uint8_t head[2] = {requester, m[1]};
  m.push_back(McChecksum(head, 2));
  m.push_back(address);
  m.push_back(static_cast<uint8_t>((sequence_lun & 0xFC) | responder_lun));
  m.push_back(command);
  m.push_back(answer.completion);
  m.insert(m.end(), answer.data.begin(), answer.data.end());
  m.push_back(McChecksum(&m[3], m.size() - 3));
  // Answers reach the queue only while the channel's receive is enabled.
  if (receive_enabled_[channel]) QueueMessage(std::move(m), now_us_() + what.delay_ms * 1000ull);
  return McData({});
}

IpmiAnswer MgmtController::MasterWriteRead(const std::vector<uint8_t>& data) const {
  // Bus id, slave address, read count, then the bytes written: for a supply, its register and
  // the checksum of address and register.
  if (data.size() < 3) return McCode(kMcLengthInvalid);
  const uint8_t bus = data[0], address = data[1], count = data[2];
  auto first = supply_registers_.lower_bound(SupplyRegisterKey(bus, address, 0));
  if (first == supply_registers_.end() ||
      (first->first >> 8) != (SupplyRegisterKey(bus, address, 0) >> 8))
    return McCode(kMcNakOnWrite);
  if (count != 3 || data.size() != 5) return McCode(kMcInvalidField);
  if (static_cast<uint8_t>(address + data[3] + data[4]) != 0)
    return McData({0x55, 0xAA, 0xFE});  // the supply refuses the request's checksum
  auto reg = supply_registers_.find(SupplyRegisterKey(bus, address, data[3]));
  const uint16_t value = reg == supply_registers_.end() ? 0 : reg->second;
  std::vector<uint8_t> reply{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  reply.push_back(McChecksum(reply.data(), 2));
  return McData(std::move(reply));
}

void MgmtController::RaiseAlert(const ControllerAlert& alert) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<uint8_t> m{kMcAlertChannel, alert.type};
  McPut16(m, alert.alert_class);
  McPut16(m, alert.code);
  McPut32(m, alert.log_record);
  // The first word shares bytes 7-8 with the log record's high half (class 36 carries no log
  // record there); a zero word leaves the record whole. Then bytes 9-12 and the severity at 13.
  if (alert.words[0] != 0) {
    m.resize(m.size() - 2);
    McPut16(m, alert.words[0]);
  }
  McPut16(m, alert.words[1]);
  McPut16(m, alert.words[2]);
  m.push_back(alert.severity);
  m.insert(m.end(), alert.data.begin(), alert.data.end());
  if (m.size() > 257) m.resize(257);  // the longest message Get Message hands out
  QueueMessage(std::move(m), now_us_());
}

void MgmtController::SetSatelliteSwitch(uint8_t channel, uint8_t address,
                                        const IpmiCommandSwitch& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  satellites_[McSatelliteKey(channel, address)].what = what;
}

void MgmtController::SetSatelliteReading(uint8_t channel, uint8_t address, uint8_t sensor,
                                         SensorReadingValue value) {
  std::lock_guard<std::mutex> lock(mutex_);
  satellites_[McSatelliteKey(channel, address)].readings[sensor] = value;
}

size_t MgmtController::QueuedMessages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

size_t MgmtController::DroppedMessages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_messages_;
}

}  // namespace sim
