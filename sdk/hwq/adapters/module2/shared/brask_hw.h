// The Brask shared code's hardware record and register map: the maker's hardware layer for the
// PCI-X 10 GbE MAC. It reaches the hardware only through the library core: every register access
// goes through the adapter handle kept in the record, every wait through the core's delays.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq.h"
#include "hwq_adapter_services.h"
#include "hwq_services.h"

// ---- Registers (offsets into the register set) ------------------------------------------------
inline constexpr uint32_t BRASK_CTRL = 0x0000;
inline constexpr uint32_t BRASK_CTRL_EXT = 0x0008;
inline constexpr uint32_t BRASK_STATUS = 0x0010;
inline constexpr uint32_t BRASK_EECD = 0x0018;
inline constexpr uint32_t BRASK_ICR = 0x0080;
inline constexpr uint32_t BRASK_IMS = 0x0090;
inline constexpr uint32_t BRASK_IMC = 0x0098;
inline constexpr uint32_t BRASK_RCTL = 0x0100;
inline constexpr uint32_t BRASK_FCRTL = 0x0108;
inline constexpr uint32_t BRASK_FCRTH = 0x0110;
inline constexpr uint32_t BRASK_RAL0 = 0x0180;  // entry n: 0x180 + 8n, high dword + 4
inline constexpr uint32_t BRASK_MTA = 0x0200;   // 128 dwords
inline constexpr uint32_t BRASK_VFTA = 0x0400;  // 128 dwords
inline constexpr uint32_t BRASK_TCTL = 0x0600;
inline constexpr uint32_t BRASK_PAP = 0x0640;  // pause time
inline constexpr uint32_t BRASK_XPCSS = 0x0720;
inline constexpr uint32_t BRASK_MSCA = 0x0758;
inline constexpr uint32_t BRASK_MSRWD = 0x0760;
inline constexpr uint32_t BRASK_RFC = 0x2188;
inline constexpr uint32_t BRASK_LFC = 0x2190;
inline constexpr uint32_t BRASK_LOOPBACK_CONTROL = 0x4050;

inline constexpr uint32_t BRASK_CTRL_LRST = 1u << 3;
inline constexpr uint32_t BRASK_CTRL_LOOPBACK = 1u << 5;
inline constexpr uint32_t BRASK_CTRL_NO_FLOW_CONTROL = 1u << 7;
inline constexpr uint32_t BRASK_CTRL_LED_OFF = 1u << 18;
inline constexpr uint32_t BRASK_CTRL_RFCE = 1u << 27;
inline constexpr uint32_t BRASK_CTRL_TFCE = 1u << 28;
inline constexpr uint32_t BRASK_CTRL_GLOBAL_RESET = 0x07F40000;
inline constexpr uint32_t BRASK_CTRL_EXT_EE_RESET = 0x2000;
inline constexpr uint32_t BRASK_STATUS_LU = 1u << 1;
inline constexpr uint32_t BRASK_STATUS_PCI_SPEED = 1u << 11;
inline constexpr uint32_t BRASK_STATUS_BUS64 = 1u << 12;
inline constexpr uint32_t BRASK_STATUS_PCIX_MODE = 1u << 13;
inline constexpr uint32_t BRASK_STATUS_PCIX_SPEED_SHIFT = 14;
inline constexpr uint32_t BRASK_RCTL_EN = 1u << 1;
inline constexpr uint32_t BRASK_TCTL_EN = 1u << 1;
inline constexpr uint32_t BRASK_FCRTL_XONE = 1u << 31;
inline constexpr uint32_t BRASK_RAH_AV = 1u << 31;
inline constexpr uint32_t BRASK_XPCSS_ALIGNED = 1u << 12;
inline constexpr uint32_t BRASK_MAC_LOOPBACK = 1u << 10;
inline constexpr uint32_t BRASK_MSCA_START = 1u << 30;
inline constexpr uint32_t BRASK_MSCA_ADDRESS_CYCLE = 0x40000000;
inline constexpr uint32_t BRASK_MSCA_WRITE_CYCLE = 0x44000000;
inline constexpr uint32_t BRASK_MSCA_READ_CYCLE = 0x48000000;

// EEPROM/flash control lines.
inline constexpr uint32_t BRASK_EECD_SK = 1u << 0;
inline constexpr uint32_t BRASK_EECD_CS = 1u << 1;
inline constexpr uint32_t BRASK_EECD_DI = 1u << 2;
inline constexpr uint32_t BRASK_EECD_DO = 1u << 3;

// The 60 statistics registers, in register order: 0x2000-0x2048 by 4, 0x2050-0x2080 by 8,
// 0x2100-0x2148 by 4, 0x2150, 0x2170-0x21D8 by 8.
inline constexpr uint32_t BRASK_STATISTICS_REGISTERS = 60;
uint32_t brask_statistics_register(uint32_t index);

inline constexpr uint32_t BRASK_EEPROM_WORDS = 64;
inline constexpr uint32_t BRASK_RAR_ENTRIES = 3;
inline constexpr uint32_t BRASK_MTA_DWORDS = 128;
inline constexpr uint32_t BRASK_VFTA_DWORDS = 128;

// Optics module types.
enum brask_phy_type : uint32_t {
  brask_phy_unknown = 0,
  brask_phy_g6005 = 1,
  brask_phy_g6104 = 2,
  brask_phy_rlv5521 = 3,
  brask_phy_rlv5541 = 4,
};

inline constexpr uint32_t brask_lbm_none = 0;
inline constexpr uint32_t brask_lbm_mac = 1;
inline constexpr uint32_t brask_lbm_invalid = 255;

inline constexpr uint32_t brask_fc_none = 0;
inline constexpr uint32_t brask_fc_rx_pause = 1;
inline constexpr uint32_t brask_fc_tx_pause = 2;
inline constexpr uint32_t brask_fc_full = 3;

// Debug categories of the shared code.
inline constexpr HWQ_DEBUG_MASK BRASK_DEBUG_ENTRY = 0x10000;
inline constexpr HWQ_DEBUG_MASK BRASK_DEBUG_MESSAGE = 0x40;

// The hardware record, first in the module context.
typedef struct _brask_hw {
  void* hw_addr;
  HWQ_ADAPTER_HANDLE adapter;
  uint32_t fc_high_water;
  uint32_t fc_low_water;
  uint16_t fc_pause_time;
  uint8_t fc_send_xon;
  uint32_t fc;
  uint32_t bus_speed;
  uint32_t bus_width;
  uint32_t bus_type;
  uint32_t phy_id;
  uint32_t mdio_device;
  uint32_t mac_type;
  uint32_t phy_type;
  uint32_t mc_filter_type;
  uint32_t num_mc_addrs;
  uint8_t mac_addr[6];
  uint8_t link_up;
  uint8_t adapter_stopped;
  uint16_t device_id;
  uint16_t eeprom[BRASK_EEPROM_WORDS];
  uint32_t lastLFC;
  uint32_t lastRFC;
} brask_hw;

// Register access and waits through the library.
inline uint32_t brask_read_reg(brask_hw* hw, uint32_t reg) {
  return HwqReadMacRegister(hw->adapter, reg);
}
inline void brask_write_reg(brask_hw* hw, uint32_t reg, uint32_t value) {
  (void)HwqWriteMacRegister32(hw->adapter, reg, value);
}

#define BRASK_DEBUGFUNC() HwqDebugPrint(BRASK_DEBUG_ENTRY, "Entering %s\n", __func__)
#define BRASK_DEBUGOUT(format, ...) \
  HwqDebugPrint(BRASK_DEBUG_MESSAGE, "%s: " format, __func__ __VA_OPT__(, ) __VA_ARGS__)
