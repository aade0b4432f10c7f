// The controller's store of named system-ROM variables and its management log, both reached with
// OEM command 2. The first request byte names the sub-operation; replies echo it and carry a
// status byte (0 success, 1 log entry added with a flag, 0x87 no such variable or record, 0x88
// failure, 0x8A busy: ask again). The monitor and the core driver send the sub-operations in
// forms of their own; each form is accepted, and each answer is laid out so that both read it:
//   4  read variable  {4, u16 capacity C, name, 0} -> {4, status, u16 value length, the first
//                     C bytes of the value at most}
//   5  write variable {5, u16 N, name, 0, N bytes} -> {5, status, u16 N, u16 N}
//   6  read record    {6, u16 capacity C, u16 record number} -> {6, status, u16 entry length,
//                     the first C bytes of the entry at most}
//   7  add entry      {7, u16 N, u16 parameter, entry} -> {7, status, u16 4, u32 record number}
//   8  read entry     11 bytes {8, u16 3, u16, u16, u32 record number} or the same followed by
//                     the caller's entry buffer, 267 bytes in all -> {8, status, u16 length,
//                     u32 record number, entry}, at least 36 bytes; the length is the entry's
//                     plus 4, or the entry's alone with LogReadLength::kEntry
//   9  repair entry   {9, u16 N, entry}, or the same and one unused byte -> {9, status, 0, 0}
//   10 clear log      {10, u16 1, parameter byte} -> {10, status, 0, 0}
#include <algorithm>
#include <cstring>

#include "mgmt_controller_codes.h"
#include "sim/hw/models/mgmt_controller.h"

namespace sim {

namespace {

constexpr uint8_t kRomReadVariable = 4, kRomWriteVariable = 5, kRomReadRecord = 6, kRomAddLog = 7,
                  kRomReadLog = 8, kRomRepairLog = 9, kRomClearLog = 10;
constexpr uint8_t kRomStatusOk = 0, kRomStatusMissing = 0x87, kRomStatusFailed = 0x88;
constexpr size_t kRomLogEntryMax = 256;   // the entry a read hands out fits 256 bytes
constexpr size_t kRomLogEntryMin = 6;     // its own length and the record number
constexpr size_t kRomLogCapacity = 4096;  // entries the controller keeps
constexpr size_t kRomVariableMax = 1024;
constexpr size_t kRomReadLogShort = 11, kRomReadLogLong = 267;  // the two request forms
constexpr size_t kRomReadLogAnswerMin = 36;

// The answer's size when it carries no more than its status, by sub-operation.
size_t RomBareSize(uint8_t sub) {
  switch (sub) {
    case kRomWriteVariable:
      return 6;
    case kRomAddLog:
      return 8;
    case kRomReadLog:
      return kRomReadLogAnswerMin;
    default:
      return 4;
  }
}

IpmiAnswer RomStatus(uint8_t sub, uint8_t status) {
  std::vector<uint8_t> reply(RomBareSize(sub), 0);
  reply[0] = sub;
  reply[1] = status;
  return McData(std::move(reply));
}

// {sub, status, u16 length, at most `capacity` bytes of `value`}.
IpmiAnswer RomBounded(uint8_t sub, const std::vector<uint8_t>& value, size_t capacity) {
  std::vector<uint8_t> reply{sub, kRomStatusOk};
  McPut16(reply, static_cast<uint16_t>(value.size()));
  reply.insert(reply.end(), value.begin(),
               value.begin() + static_cast<long>(std::min(value.size(), capacity)));
  return McData(std::move(reply));
}

// The length of a zero-terminated name starting at `at`, or npos without the terminator.
size_t RomNameLength(const std::vector<uint8_t>& data, size_t at) {
  for (size_t i = at; i < data.size(); ++i)
    if (data[i] == 0) return i - at;
  return std::string::npos;
}

}  // namespace

IpmiAnswer MgmtController::RomStore(const std::vector<uint8_t>& data) {
  if (data.empty()) return McCode(kMcLengthInvalid);
  const uint8_t sub = data[0];
  if (sub < kRomReadVariable || sub > kRomClearLog) return McCode(kMcInvalidField);
  auto forced = forced_rom_status_.find(sub);
  if (forced == forced_rom_status_.end())
    return sub == kRomReadVariable || sub == kRomWriteVariable ? RomVariableCommand(sub, data)
                                                               : LogCommand(sub, data);
  const uint8_t status = forced->second.first;
  if (--forced->second.second == 0) forced_rom_status_.erase(forced);
  // A forced success (0, or 1 for an entry added with a flag) still does the work; any other
  // status answers alone and changes nothing.
  if (status > 1) return RomStatus(sub, status);
  IpmiAnswer a = sub == kRomReadVariable || sub == kRomWriteVariable ? RomVariableCommand(sub, data)
                                                                     : LogCommand(sub, data);
  if (a.completion == 0 && a.data.size() >= 2 && a.data[1] == kRomStatusOk) a.data[1] = status;
  return a;
}

IpmiAnswer MgmtController::RomVariableCommand(uint8_t sub, const std::vector<uint8_t>& data) {
  // {sub, u16 capacity or data length, name, 0[, data]}
  if (data.size() < 4) return McCode(kMcLengthInvalid);
  const size_t name_length = RomNameLength(data, 3);
  if (name_length == std::string::npos || name_length == 0) return McCode(kMcInvalidField);
  const std::string name(data.begin() + 3, data.begin() + 3 + static_cast<long>(name_length));
  const size_t data_at = 3 + name_length + 1;
  if (sub == kRomReadVariable) {
    if (data.size() != data_at) return McCode(kMcLengthTooLong);
    auto it = rom_variables_.find(name);
    if (it == rom_variables_.end()) return RomStatus(sub, kRomStatusMissing);
    // The whole value's length, and no more of it than the caller's capacity.
    return RomBounded(sub, it->second, McU16(data, 1));
  }
  const size_t length = McU16(data, 1);
  if (data.size() < data_at + length) return McCode(kMcLengthInvalid);
  if (data.size() > data_at + length) return McCode(kMcLengthTooLong);
  if (length > kRomVariableMax) return RomStatus(sub, kRomStatusFailed);
  rom_variables_[name].assign(data.begin() + static_cast<long>(data_at), data.end());
  std::vector<uint8_t> reply{sub, kRomStatusOk};
  McPut16(reply, static_cast<uint16_t>(length));  // the bytes stored, where each caller reads it
  McPut16(reply, static_cast<uint16_t>(length));
  return McData(std::move(reply));
}

IpmiAnswer MgmtController::LogCommand(uint8_t sub, const std::vector<uint8_t>& data) {
  switch (sub) {
    case kRomReadRecord: {
      // {6, u16 capacity, u16 record number}: that entry, no more of it than the capacity.
      if (data.size() != 5) return McCode(data.size() < 5 ? kMcLengthInvalid : kMcLengthTooLong);
      const uint32_t wanted = McU16(data, 3);
      for (const auto& entry : log_)
        if (McU32(entry, 2) == wanted) return RomBounded(sub, entry, McU16(data, 1));
      return RomStatus(sub, kRomStatusMissing);
    }
    case kRomAddLog: {
      // {7, u16 entry length, u16 parameter, entry} -> {7, status, u16 4, u32 new record number}
      if (data.size() < 5) return McCode(kMcLengthInvalid);
      const size_t length = McU16(data, 1);
      if (data.size() != 5 + length) return McCode(kMcLengthInvalid);
      std::vector<uint8_t> entry(data.begin() + 5, data.end());
      if (length < kRomLogEntryMin || length > kRomLogEntryMax || McU16(entry, 0) != length)
        return McCode(kMcInvalidField);
      if (log_.size() >= kRomLogCapacity) return RomStatus(sub, kRomStatusFailed);
      const uint32_t id = next_log_record_++;
      for (int i = 0; i < 4; ++i) entry[2 + i] = static_cast<uint8_t>(id >> (8 * i));
      log_.push_back(std::move(entry));
      std::vector<uint8_t> reply{sub, kRomStatusOk};
      McPut16(reply, 4);
      McPut32(reply, id);
      return McData(std::move(reply));
    }
    case kRomReadLog: {
      // Record 0 is the oldest entry; a number between entries hands out the next one. The
      // caller's entry buffer that the long form carries is not the controller's concern.
      if (data.size() != kRomReadLogShort && data.size() != kRomReadLogLong)
        return McCode(data.size() < kRomReadLogShort ? kMcLengthInvalid : kMcLengthTooLong);
      const uint32_t wanted = McU32(data, 7);
      for (const auto& entry : log_) {
        const uint32_t id = McU32(entry, 2);
        if (id < wanted) continue;
        std::vector<uint8_t> reply{sub, kRomStatusOk};
        const size_t length = entry.size() + (log_read_length_ == LogReadLength::kEntry ? 0 : 4);
        McPut16(reply, static_cast<uint16_t>(length));
        McPut32(reply, id);
        reply.insert(reply.end(), entry.begin(), entry.end());
        reply.resize(std::max(reply.size(), kRomReadLogAnswerMin), 0);
        return McData(std::move(reply));
      }
      return RomStatus(sub, kRomStatusMissing);
    }
    case kRomRepairLog: {
      // {9, u16 length, record (its own length first, its record number at 2)} -> {9, status};
      // the monitor's request is one byte longer (the record's length + 4), its last byte unused.
      if (data.size() < 3) return McCode(kMcLengthInvalid);
      const size_t length = McU16(data, 1);
      if (data.size() != 3 + length && data.size() != 4 + length)
        return McCode(kMcLengthInvalid);
      std::vector<uint8_t> record(data.begin() + 3, data.begin() + 3 + static_cast<long>(length));
      if (length < kRomLogEntryMin || length > kRomLogEntryMax || McU16(record, 0) != length)
        return McCode(kMcInvalidField);
      for (auto& entry : log_) {
        if (McU32(entry, 2) != McU32(record, 2)) continue;
        entry = std::move(record);
        return RomStatus(sub, kRomStatusOk);
      }
      return RomStatus(sub, kRomStatusMissing);
    }
    case kRomClearLog:
      // {10, u16 1, parameter byte} -> {10, status, ...}
      if (data.size() != 4) return McCode(data.size() < 4 ? kMcLengthInvalid : kMcLengthTooLong);
      if (McU16(data, 1) != 1) return McCode(kMcInvalidField);
      log_.clear();
      return RomStatus(sub, kRomStatusOk);
    default:
      return McCode(kMcInvalidField);
  }
}

void MgmtController::SetLogReadLength(LogReadLength form) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_read_length_ = form;
}

void MgmtController::ForceRomStatus(uint8_t sub_operation, uint8_t status, unsigned times) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (times == 0)
    forced_rom_status_.erase(sub_operation);
  else
    forced_rom_status_[sub_operation] = {status, times};
}

std::map<std::string, std::vector<uint8_t>> MgmtController::RomVariables() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rom_variables_;
}

std::vector<std::vector<uint8_t>> MgmtController::LogEntries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

}  // namespace sim
