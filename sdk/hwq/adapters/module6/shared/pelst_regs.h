// Register word indices of the switch host interface as the shared code uses them (byte offset =
// index x 4). q is a queue, n an interrupt vector, v a VF, s a VSI.
#pragma once
#include <cstdint>

// Device-wide registers of the PF.
inline constexpr uint32_t PELST_CTRL = 0x0;  // VF: bit 3 resets the VF
inline constexpr uint32_t PELST_VF_CTRL_RESET = 0x8;
inline constexpr uint32_t PELST_ITR_RESET = 0x7;
inline constexpr uint32_t PELST_MAC_LOW = 0x28;   // 0xFF, bytes 3-5
inline constexpr uint32_t PELST_MAC_HIGH = 0x29;  // bytes 0-2, 0xFF
inline constexpr uint32_t PELST_DGLORTMAP = 0x30;  // + decoder 0-7
inline constexpr uint32_t PELST_DGLORTDEC = 0x38;  // + decoder 0-7
inline constexpr uint32_t PELST_TC_CREDIT = 0x2000;  // + VF
inline constexpr uint32_t PELST_TC_MAXCREDIT = 0x2040;
inline constexpr uint32_t PELST_TC_RATE = 0x2080;
inline constexpr uint32_t PELST_DMA_CTRL = 0x20C3;
inline constexpr uint32_t PELST_DMA_CTRL_ACTIVE = 0x88;
inline constexpr uint32_t PELST_DMA_CTRL_RESET = 0x20000000;
inline constexpr uint32_t PELST_DMA_CTRL2 = 0x20C4;
inline constexpr uint32_t PELST_DMA_CTRL2_SWITCH_READY = 0x2000;
inline constexpr uint32_t PELST_DMA_SETUP_A = 0x20C5;
inline constexpr uint32_t PELST_DMA_SETUP_B = 0x20C6;
inline constexpr uint32_t PELST_TX_MAP = 0x2800;  // + entry 0-2047
inline constexpr uint32_t PELST_RX_MAP = 0x3000;
inline constexpr uint32_t PELST_MAP_ENTRIES = 2048;
inline constexpr uint32_t PELST_GLOBAL_STATS = 0x3800;
inline constexpr uint32_t PELST_DMA_MASK_HIGH = 0x381C;
inline constexpr uint32_t PELST_VECTOR_CTRL = 0x11003;  // + 4n
inline constexpr uint32_t PELST_ITR_CTRL = 0x12000;
inline constexpr uint32_t PELST_ITR_LIST = 0x12800;  // + 2n
inline constexpr uint32_t PELST_ITR_START = 0x12A00;
inline constexpr uint32_t PELST_RESET_STATUS = 0x13000;
inline constexpr uint32_t PELST_RESET_STATUS_DONE = 0x100;
inline constexpr uint32_t PELST_VLAN_TABLE = 0x14000;  // + 128s + word
inline constexpr uint32_t PELST_VF_MBMEM = 0x18000;    // + 16v
inline constexpr uint32_t PELST_SM_MBMEM = 0x18400;    // the switch manager's half
inline constexpr uint32_t PELST_PF_SM_MBMEM = 0x18600;
inline constexpr uint32_t PELST_PF_VF_MBX_CTRL = 0x18800;  // + v
inline constexpr uint32_t PELST_SM_MBX_CTRL = 0x18842;
inline constexpr uint32_t PELST_VF_RESET = 0x18846;  // + v / 32
inline constexpr uint32_t PELST_EMULATION = 0x1886A;
inline constexpr uint32_t PELST_VF_MBX_CTRL = 0x10;
inline constexpr uint32_t PELST_VF_MBMEM_OWN = 0x28;

// Per-queue registers.
inline constexpr uint32_t PELST_RXQ(uint32_t q) { return 0x4000 + 64 * q; }
inline constexpr uint32_t PELST_TXQ(uint32_t q) { return 0x8000 + 64 * q; }
inline constexpr uint32_t PELST_RXQCTL(uint32_t q) { return 0x4006 + 64 * q; }
inline constexpr uint32_t PELST_TXDCTL(uint32_t q) { return 0x8006 + 64 * q; }
inline constexpr uint32_t PELST_TXQCTL(uint32_t q) { return 0x8007 + 64 * q; }
inline constexpr uint32_t PELST_RXQCTL_ENABLE = 0x1;
inline constexpr uint32_t PELST_TXDCTL_ENABLE = 0x4000;
inline constexpr uint32_t PELST_ALL_ONES = 0xFFFFFFFF;
