// The controller's own commands (NetFn 0x36): the unit identification light, the load
// notification, the SDR extensions and the memory modules' SPD images. Command 2, the ROM
// variables and the management log, is in mgmt_controller_rom_store.cpp.
#include <algorithm>

#include "mgmt_controller_codes.h"
#include "sim/hw/models/mgmt_controller.h"

namespace sim {

namespace {

constexpr uint8_t kMcUidRead = 1, kMcUidSet = 2;
constexpr size_t kMcSpdBytes = 256;
constexpr size_t kMcExtensionBytes = 64;

IpmiAnswer McFixedLength(const std::vector<uint8_t>& data, size_t n) {
  return McCode(data.size() < n ? kMcLengthInvalid : kMcLengthTooLong);
}

}  // namespace

IpmiAnswer MgmtController::Oem(uint8_t command, const std::vector<uint8_t>& data) {
  switch (command) {
    case kMcOemUid: {
      // {1, sub-command, new state, 0, option} -> {0, status, state, 0, second value}
      if (data.size() != 5) return McFixedLength(data, 5);
      if (data[0] != 1 || (data[1] != kMcUidRead && data[1] != kMcUidSet))
        return McCode(kMcInvalidField);
      uint8_t status = 0;
      if (data[1] == kMcUidSet) {
        // State 3 needs option 3; the light refuses it otherwise and keeps its state.
        if ((data[2] == 3) != (data[4] == 3))
          status = 1;
        else
          uid_state_ = data[2];
      }
      return McData({0x00, status, uid_state_, 0x00, uid_second_});
    }
    case kMcOemRomStore:
      return RomStore(data);
    case kMcOemLoadNotification: {
      // {1, u32 0x80000000, u32 0} -> u32 whose bit 6 announces memory protection.
      if (data.size() != 9) return McFixedLength(data, 9);
      if (data[0] != 1) return McCode(kMcInvalidField);
      ++load_notifications_;
      std::vector<uint8_t> reply;
      McPut32(reply, load_reply_);
      return McData(std::move(reply));
    }
    case kMcOemSdrExtension:
      return SdrExtension(data);
    case kMcOemSpdRead: {
      // {1, board, module, offset, count (at most 8), eight zero bytes} -> {0, count bytes}
      if (data.size() != 13) return McFixedLength(data, 13);
      if (data[0] != 1 || data[4] == 0 || data[4] > 8) return McCode(kMcInvalidField);
      auto it = spd_.find(SpdKey(data[1], data[2]));
      if (it == spd_.end()) return McCode(kMcNotPresent);
      if (size_t{data[3]} + data[4] > kMcSpdBytes) return McCode(kMcOutOfRange);
      std::vector<uint8_t> reply{0x00};
      const auto from = it->second.begin() + data[3];
      reply.insert(reply.end(), from, from + data[4]);
      return McData(std::move(reply));
    }
    default:
      return McCode(kMcInvalidCommand);
  }
}

// Get SDR Extension, told apart by its length: the monitor's {2, u16 record id} and the core
// driver's {u16 record id} answer the record's 64-byte extension; the driver's long form {u16
// record id, 64 bytes} stores them as the record's extension and answers it.
IpmiAnswer MgmtController::SdrExtension(const std::vector<uint8_t>& data) {
  constexpr size_t kMonitorForm = 3, kDriverForm = 2, kDriverLongForm = 2 + kMcExtensionBytes;
  size_t id_at = 0;
  if (data.size() == kMonitorForm) {
    if (data[0] != 2) return McCode(kMcInvalidField);
    id_at = 1;
  } else if (data.size() != kDriverForm && data.size() != kDriverLongForm) {
    return McCode(data.size() > kDriverLongForm ? kMcLengthTooLong : kMcLengthInvalid);
  }
  const std::optional<uint16_t> id = ModelRecordId(McU16(data, id_at));
  if (!id) return McCode(kMcNotPresent);
  if (data.size() == kDriverLongForm)
    std::copy(data.begin() + 2, data.end(), extensions_[*id].begin());
  auto it = extensions_.find(*id);
  if (it == extensions_.end()) return McCode(kMcNotPresent);
  return McData({it->second.begin(), it->second.end()});
}

uint8_t MgmtController::UidState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return uid_state_;
}

unsigned MgmtController::LoadNotifications() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return load_notifications_;
}

}  // namespace sim
