// The firmware's capability lists of the device and of the PCI function: the discovery command
// and the parser that keeps the values the rest of the family reads, then the port count and the
// function's partition recomputed from the ports' enable registers.
#include <cstring>

#include "dumra_api.h"

namespace {

// These values serve both as the list type and as the opcode of the discovery command.
constexpr uint16_t kFunctionList = 0x000A, kDeviceList = 0x000B;
constexpr uint32_t kElementBytes = 32;
constexpr uint32_t kPortEnable = 0xB8120, kPorts = 4;
constexpr uint32_t kPins = 30;
constexpr uint8_t kRecordParsed = 5;
constexpr uint32_t kCapabilityTrace = 64;

// Builds the value from single bytes, low byte first, so neither alignment nor host byte order
// matters. The top byte is widened before its shift so that it cannot run into the sign bit of an
// int.
uint32_t DumraCapU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

uint32_t DumraSetBits(uint32_t value) {
  uint32_t count = 0;
  // Each pass clears the lowest set bit, so the loop runs once per set bit: 0x0B takes three
  // passes and returns 3.
  for (; value != 0; value &= value - 1) ++count;
  return count;
}

// Stores one list element in the record. Flags are only ever raised here: an element whose number
// is not 1 leaves an earlier true in place. Plain values are overwritten, so the last element with
// an ID wins.
void DumraTakeElement(dumra_hw_capabilities& caps, uint16_t id, uint8_t major, uint32_t number,
                      uint32_t logical, uint32_t physical) {
  const bool one = number == 1;
  switch (id) {
    case 0x01: caps.value_01 = number; break;
    case 0x02: caps.value_02 = number; break;
    case 0x03: caps.value_03 = number; break;
    case 0x04: caps.value_04 = number; break;
    case 0x05: caps.valid_functions = number; break;
    case 0x12: caps.flag_12 = caps.flag_12 || one; break;
    case 0x13:
      caps.cap_13_number = number;
      caps.cap_13_logical = logical;
      break;
    case 0x14: caps.flag_14 = caps.flag_14 || one; break;
    case 0x15: caps.flag_15 = caps.flag_15 || one; break;
    case 0x16: caps.flag_16 = caps.flag_16 || one; break;
    case 0x17: caps.value_17 = number; break;
    case 0x18:
      // The logical and physical values are taken only along with the flag; other numbers leave
      // all three fields alone.
      if (one) {
        caps.flag_18 = true;
        caps.cap_18_logical = logical;
        caps.cap_18_physical = physical;
      }
      break;
    case 0x21: caps.fcoe = caps.fcoe || one; break;
    case 0x22: caps.flag_22 = caps.flag_22 || one; break;
    case 0x40:
      caps.rss = true;
      caps.rss_table_size = number;
      caps.rss_table_entry_width = logical;
      break;
    // IDs 0x41 and 0x42 both write base_queue, so the later of the two in the list decides it.
    case 0x41:
      caps.num_rx_qp = number;
      caps.base_queue = physical;
      break;
    case 0x42:
      caps.num_tx_qp = number;
      caps.base_queue = physical;
      break;
    case 0x43: caps.value_43 = number; break;
    case 0x44: caps.value_44 = number; break;
    case 0x45:
      caps.cap_45 = true;
      caps.cap_45_number = number;
      caps.cap_45_logical = logical;
      break;
    case 0x46: caps.flag_46 = caps.flag_46 || one; break;
    case 0x51: caps.flag_51 = caps.flag_51 || one; break;
    case 0x61:
      // The physical ID is used as an array index, so values of 30 and above are ignored.
      if (physical < kPins) caps.pin_available[physical] = true;
      break;
    case 0x62:
      if (physical < kPins) caps.pin_bits_b[physical] = true;
      break;
    case 0x63:
      if (one) {
        caps.mdio_port_num = physical;
        caps.mdio_port_mode = logical;
      }
      break;
    // The logical ID supplies the upper 32 bits and the number the lower 32.
    case 0x64: caps.value_64 = uint64_t{logical} << 32 | number; break;
    case 0xF1:
      // Major version 1 treats the number as a yes/no value that sets both locks. Later layouts
      // use bit 0 and bit 1 separately, so there a number of 2 sets only lock_companion.
      if (major == 1) {
        if (one) caps.speed_duplex_locked = caps.lock_companion = true;
      } else {
        if ((number & 1) != 0) caps.speed_duplex_locked = true;
        if ((number & 2) != 0) caps.lock_companion = true;
      }
      caps.lock_logical = logical;
      caps.lock_physical = physical;
      break;
    case 0xF2: caps.flag_f2 = caps.flag_f2 || one; break;
    default: break;
  }
}

}  // namespace

extern "C" {

// Fills the device or the function record by type and ignores any other type. The port and
// partition fields in hw are recomputed on each accepted call, even when list is null or count is
// 0.
void dumra_parse_capabilities(dumra_hw* hw, const void* list, uint32_t count, uint16_t type) {
  if (type != kDeviceList && type != kFunctionList) return;
  dumra_hw_capabilities& caps = type == kDeviceList ? hw->dev_caps : hw->func_caps;
  const uint8_t* element = static_cast<const uint8_t*>(list);
  for (uint32_t i = 0; element != nullptr && i < count; ++i, element += kElementBytes) {
    // Element layout as read here: ID in bytes 0 and 1, major version in byte 2, then number,
    // logical ID and physical ID at offsets 4, 8 and 12. The step to the next element is 32 bytes.
    const uint16_t id = static_cast<uint16_t>(element[0] | element[1] << 8);
    if (id == 0 || id > 0xF2) continue;
    DumraTakeElement(caps, id, element[2], DumraCapU32(element + 4), DumraCapU32(element + 8),
                     DumraCapU32(element + 12));
  }
  if (caps.fcoe) dumra_debug_print(hw, kCapabilityTrace, "device is FCoE capable\n");
  // Cleared after the trace, so readers of the record find FCoE off whatever the firmware
  // reported.
  caps.fcoe = false;
  hw->num_ports = 0;
  for (uint32_t port = 0; port < kPorts; ++port) {
    uint64_t value = 0;
    // A failed read is treated as 0. Since a clear bit 0 counts the port as enabled, that port is
    // counted.
    if (dumra_aq_read_register(hw, kPortEnable + 4 * port, &value, nullptr) != 0) value = 0;
    if ((value & 1) == 0) ++hw->num_ports;
  }
  // No enabled port: the function is its port's only partition, and there are none to count.
  if (hw->num_ports == 0) {
    hw->partition_id = 1;
    hw->num_partitions = 0;
  } else {
    // Assumes functions are dealt out across the ports in turn. Example: with 2 ports, function 5
    // gets 5 / 2 + 1 = 3, and eight valid functions give 8 / 2 = 4 partitions.
    hw->partition_id = static_cast<uint16_t>(hw->pf_id / hw->num_ports + 1);
    hw->num_partitions = static_cast<uint16_t>(DumraSetBits(caps.valid_functions) / hw->num_ports);
  }
  // Set last, once the record and the port fields are filled.
  caps.state = kRecordParsed;
}

int32_t dumra_aq_discover_capabilities(dumra_hw* hw, void* buffer, uint16_t length,
                                       uint16_t* data_length, uint16_t type,
                                       dumra_aq_cmd_details* details) {
  if (type != kDeviceList && type != kFunctionList) return DUMRA_ERR_PARAM;
  dumra_aq_desc desc;
  dumra_aq_fill_default_desc(&desc, type);
  desc.flags |= DUMRA_AQ_FLAG_BUF;
  if (length > 512) desc.flags |= DUMRA_AQ_FLAG_LB;
  const int32_t status = _HwqDumraSendAqCommand(hw, &desc, buffer, length, details);
  // Stored before the status check, so the caller sees the descriptor's data length after a failed
  // send too.
  if (data_length != nullptr) *data_length = desc.datalen;
  if (status != 0) return status;
  // The firmware's element count, held to what the buffer carries.
  uint32_t count = 0;
  std::memcpy(&count, desc.params + 4, 4);
  // Keeps the parser inside the buffer: a length of 1000 allows 31 whole elements, whatever count
  // the firmware gives.
  if (count > length / kElementBytes) count = length / kElementBytes;
  dumra_parse_capabilities(hw, buffer, count, type);
  return 0;
}

}  // extern "C"
