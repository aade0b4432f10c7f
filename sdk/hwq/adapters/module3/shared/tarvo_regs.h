// Register offsets (bytes into BAR 0), their bits, and the PCI configuration words that the
// 10 GbE shared code uses in more than one place. Registers that move between generations are
// reached through the record's register table instead (tarvo_register_table).
#pragma once
#include <cstdint>

// Device control and status.
inline constexpr uint32_t TARVO_CTRL = 0x00000;
inline constexpr uint32_t TARVO_CTRL_GIO_DIS = 0x00000004;  // stop bus mastering
inline constexpr uint32_t TARVO_CTRL_LNK_RST = 0x00000008;  // link reset, self-clearing
inline constexpr uint32_t TARVO_CTRL_RST = 0x04000000;      // device reset, self-clearing
inline constexpr uint32_t TARVO_CTRL_RST_MASK = TARVO_CTRL_LNK_RST | TARVO_CTRL_RST;
inline constexpr uint32_t TARVO_STATUS = 0x00008;
inline constexpr uint32_t TARVO_STATUS_LAN_ID = 0x0000000C;  // function number, bits 2-3
inline constexpr uint32_t TARVO_STATUS_LAN_ID_SHIFT = 2;
inline constexpr uint32_t TARVO_STATUS_GIO = 0x00080000;  // bus mastering still active
inline constexpr uint32_t TARVO_CTRL_EXT = 0x00018;
inline constexpr uint32_t TARVO_CTRL_EXT_STARTED = 0x00010000;
inline constexpr uint32_t TARVO_ESDP = 0x00020;  // pin control
inline constexpr uint32_t TARVO_LEDCTL = 0x00200;

// Interrupts, receive and transmit queues.
inline constexpr uint32_t TARVO_EICR = 0x00800;
inline constexpr uint32_t TARVO_EIMC = 0x00888;
inline constexpr uint32_t TARVO_RXCTRL = 0x03000;
inline constexpr uint32_t TARVO_RXCTRL_RXEN = 0x00000001;
inline constexpr uint32_t TARVO_RXPBSIZE0 = 0x03C00;
inline constexpr uint32_t TARVO_TXDCTL0 = 0x06028;  // + 0x40 per queue
inline constexpr uint32_t TARVO_TXDCTL_SWFLSH = 0x04000000;
inline constexpr uint32_t TARVO_RXDCTL0 = 0x01028;   // + 0x40 per queue below 64
inline constexpr uint32_t TARVO_RXDCTL64 = 0x0D028;  // + 0x40 per queue from 64
inline constexpr uint32_t TARVO_RXDCTL_ENABLE = 0x02000000;
inline constexpr uint32_t TARVO_RXDCTL_SWFLSH = 0x04000000;
inline constexpr uint32_t TARVO_RX_SWITCH_CTL = 0x08220;  // bit 0 off while the receiver is off
inline constexpr uint32_t TARVO_SECRXCTRL = 0x08D00;
inline constexpr uint32_t TARVO_SECRXCTRL_RX_DIS = 0x00000002;
inline constexpr uint32_t TARVO_SECRXSTAT = 0x08D04;
inline constexpr uint32_t TARVO_SECRXSTAT_RDY = 0x00000001;
inline constexpr uint32_t TARVO_TXQ_SELECT = 0x04904;
inline constexpr uint32_t TARVO_TXQ_RATE = 0x04984;  // word of the queue selected above

// Pending-transmit clean-up around a reset.
inline constexpr uint32_t TARVO_MAC_CTL0 = 0x04240;
inline constexpr uint32_t TARVO_MAC_CTL0_TX_FLUSH = 0x00008000;
inline constexpr uint32_t TARVO_PCIE_CTL_EXT = 0x11050;
inline constexpr uint32_t TARVO_PCIE_CTL_EXT_BUFFERS_CLEAR = 0x40000000;

// MDIO, link control and manageability.
inline constexpr uint32_t TARVO_MSCA = 0x0425C;
inline constexpr uint32_t TARVO_MSCA_NP_ADDR_MASK = 0x0000FFFF;
inline constexpr uint32_t TARVO_MSCA_DEV_TYPE_SHIFT = 16;
inline constexpr uint32_t TARVO_MSCA_PHY_ADDR_SHIFT = 21;
inline constexpr uint32_t TARVO_MSCA_ADDR_CYCLE = 0x00000000;
inline constexpr uint32_t TARVO_MSCA_WRITE = 0x04000000;
inline constexpr uint32_t TARVO_MSCA_READ = 0x0C000000;
inline constexpr uint32_t TARVO_MSCA_MDI_COMMAND = 0x40000000;  // start, busy until done
inline constexpr uint32_t TARVO_MSRWD = 0x04260;
inline constexpr uint32_t TARVO_MSRWD_READ_DATA_SHIFT = 16;
inline constexpr uint32_t TARVO_AUTOC = 0x042A0;
inline constexpr uint32_t TARVO_AUTOC_LMS_MASK = 0x0000E000;  // link mode, bits 13-15
inline constexpr uint32_t TARVO_AUTOC_LMS_SHIFT = 13;
inline constexpr uint32_t TARVO_AUTOC2 = 0x042A8;
inline constexpr uint32_t TARVO_MMNGC = 0x042D0;
inline constexpr uint32_t TARVO_MMNGC_MNG_VETO = 0x00000001;
inline constexpr uint32_t TARVO_MACC = 0x04330;
inline constexpr uint32_t TARVO_MANC = 0x05820;

// Receive address 0.
inline constexpr uint32_t TARVO_RAL0 = 0x05400;
inline constexpr uint32_t TARVO_RAH0 = 0x05404;
inline constexpr uint32_t TARVO_RAH_AV = 0x80000000;  // address valid

// EEPROM control (the register-table entry eeprom_control_reg).
inline constexpr uint32_t TARVO_EEC_SK = 0x00000001;  // SPI clock
inline constexpr uint32_t TARVO_EEC_CS = 0x00000002;  // chip select, active low
inline constexpr uint32_t TARVO_EEC_DI = 0x00000004;  // data towards the EEPROM
inline constexpr uint32_t TARVO_EEC_DO = 0x00000008;  // data from the EEPROM
inline constexpr uint32_t TARVO_EEC_REQ = 0x00000040;
inline constexpr uint32_t TARVO_EEC_GNT = 0x00000080;
inline constexpr uint32_t TARVO_EEC_PRES = 0x00000100;
inline constexpr uint32_t TARVO_EEC_ADDR_SIZE = 0x00000400;  // 16 address bits
inline constexpr uint32_t TARVO_EEC_SIZE = 0x00007800;
inline constexpr uint32_t TARVO_EEC_SIZE_SHIFT = 11;
inline constexpr uint32_t TARVO_EEPROM_WORD_SIZE_SHIFT = 6;

// EEPROM read and write registers.
inline constexpr uint32_t TARVO_EERD = 0x10014;
inline constexpr uint32_t TARVO_EEWR = 0x10018;
inline constexpr uint32_t TARVO_EEPROM_RW_START = 0x00000001;
inline constexpr uint32_t TARVO_EEPROM_RW_DONE = 0x00000002;
inline constexpr uint32_t TARVO_EEPROM_RW_ADDR_SHIFT = 2;
inline constexpr uint32_t TARVO_EEPROM_RW_DATA_SHIFT = 16;

// Software semaphore register (register-table entry sw_semaphore_reg).
inline constexpr uint32_t TARVO_SWSM_SMBI = 0x00000001;
inline constexpr uint32_t TARVO_SWSM_SWESMBI = 0x00000002;
// Software/firmware synchronisation (0x10160 on every generation but one): resource bits, their
// firmware mirrors five bits up, and the register semaphore.
inline constexpr uint32_t TARVO_SWFW_SYNC = 0x10160;
inline constexpr uint32_t TARVO_SWFW_FW_SHIFT = 5;
inline constexpr uint32_t TARVO_SWFW_REGSMP = 0x80000000;
inline constexpr uint32_t TARVO_SWFW_EEPROM_SM = 0x0001;
inline constexpr uint32_t TARVO_SWFW_PHY0_SM = 0x0002;
inline constexpr uint32_t TARVO_SWFW_PHY1_SM = 0x0004;
inline constexpr uint32_t TARVO_SWFW_MAC_CSR_SM = 0x0008;
inline constexpr uint32_t TARVO_SWFW_SW_MNG_SM = 0x0400;
// Firmware status register (register-table entry fw_status_reg): mode field, bits 1-3.
inline constexpr uint32_t TARVO_FWSM_MODE_MASK = 0x0000000E;

// Host interface: data area, control register and the register set before each command.
inline constexpr uint32_t TARVO_HI_DATA = 0x15800;
inline constexpr uint32_t TARVO_HI_MAX_BLOCK_BYTES = 1792;
inline constexpr uint32_t TARVO_HI_CONTROL = 0x15F00;
inline constexpr uint32_t TARVO_HI_CONTROL_EN = 0x00000001;
inline constexpr uint32_t TARVO_HI_CONTROL_C = 0x00000002;
inline constexpr uint32_t TARVO_HI_CONTROL_SV = 0x00000004;
inline constexpr uint32_t TARVO_HI_PRE_COMMAND = 0x15F0C;
inline constexpr uint32_t TARVO_HI_PRE_COMMAND_BIT = 0x00000200;

// Analog register window.
inline constexpr uint32_t TARVO_CORECTL = 0x14F00;

// PCI configuration words.
inline constexpr uint32_t TARVO_PCI_MSIX_COUNT_T101 = 0x62;
inline constexpr uint32_t TARVO_PCI_MSIX_COUNT = 0x72;
inline constexpr uint32_t TARVO_PCI_DEVICE_STATUS = 0xAA;
inline constexpr uint16_t TARVO_PCI_DEVICE_STATUS_TRANSACTION_PENDING = 0x0020;
inline constexpr uint32_t TARVO_PCI_LINK_STATUS = 0xB2;
inline constexpr uint32_t TARVO_PCI_DEVICE_CONTROL2 = 0xC8;
inline constexpr uint16_t TARVO_PCI_DEVICE_CONTROL2_TIMEOUT_MASK = 0x000F;

// Clause-45 PHY devices (MMDs) and registers used by more than one operation.
inline constexpr uint32_t TARVO_MDIO_MMD_PMA_PMD = 0x01;
inline constexpr uint32_t TARVO_MDIO_MMD_PCS = 0x03;
inline constexpr uint32_t TARVO_MDIO_MMD_PHY_XS = 0x04;
inline constexpr uint32_t TARVO_MDIO_MMD_AUTO_NEG = 0x07;
inline constexpr uint32_t TARVO_MDIO_MMD_VENDOR = 0x1E;
inline constexpr uint32_t TARVO_MDIO_PHY_ID_HIGH = 0x0002;
inline constexpr uint32_t TARVO_MDIO_PHY_ID_LOW = 0x0003;
inline constexpr uint32_t TARVO_MDIO_PHY_SPEED_ABILITY = 0x0004;
inline constexpr uint32_t TARVO_MDIO_PHY_EXT_ABILITY = 0x000B;
inline constexpr uint16_t TARVO_MDIO_PHY_10GBASET_ABILITY = 0x0004;
inline constexpr uint16_t TARVO_MDIO_PHY_1000BASET_ABILITY = 0x0020;
inline constexpr uint16_t TARVO_MDIO_PHY_100BASETX_ABILITY = 0x0080;
inline constexpr uint32_t TARVO_MDIO_AUTO_NEG_CONTROL = 0x0000;
inline constexpr uint16_t TARVO_MDIO_AUTO_NEG_RESTART = 0x0200;
inline constexpr uint32_t TARVO_MDIO_AUTO_NEG_ADVT = 0x0010;
inline constexpr uint32_t TARVO_MDIO_PHY_XS_CONTROL = 0x0000;
inline constexpr uint16_t TARVO_MDIO_PHY_XS_RESET = 0x8000;
