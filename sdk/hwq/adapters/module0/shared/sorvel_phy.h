// PHY register access of the gigabit shared code: PHY identification, MII management through
// the MAC's MDIC register, the paged register schemes of the PHY kinds, the MAC-PHY
// interconnect (N102), I2C to SGMII PHYs and SFP modules, and the mPHY registers.
//
// A paged PHY register is numbered page << 5 | register. The accessors without "locked" in
// their name take the PHY semaphore through the record's acquire slot and give it back through
// release; an empty acquire slot makes the m88, P101, P106, P108, N104 and N102 accessors answer
// 0 without touching the hardware. Every accessor rewrites phy.addr, so one record serves one
// caller at a time.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"

// ---- MAC registers used for PHY access ----------------------------------------------------------
inline constexpr uint32_t SORVEL_MDIC = 0x00020;            // MII management control
inline constexpr uint32_t SORVEL_MPHY_ADDR_CTRL = 0x00024;  // mPHY address and control
inline constexpr uint32_t SORVEL_N102_CTRL_STA = 0x00034;   // interconnect control and status
inline constexpr uint32_t SORVEL_MPHY_DATA = 0x00E10;       // mPHY data
inline constexpr uint32_t SORVEL_PHY_CTRL = 0x00F10;        // MAC type 22: gigabit disable
inline constexpr uint32_t SORVEL_I2CCMD = 0x01028;          // I2C command

// MDIC fields.
inline constexpr uint32_t SORVEL_MDIC_DATA_MASK = 0x0000FFFF;
inline constexpr uint32_t SORVEL_MDIC_REG_SHIFT = 16;
inline constexpr uint32_t SORVEL_MDIC_REG_MASK = 0x001F0000;
inline constexpr uint32_t SORVEL_MDIC_PHY_SHIFT = 21;
inline constexpr uint32_t SORVEL_MDIC_OP_WRITE = 0x04000000;
inline constexpr uint32_t SORVEL_MDIC_OP_READ = 0x08000000;
inline constexpr uint32_t SORVEL_MDIC_READY = 0x10000000;
inline constexpr uint32_t SORVEL_MDIC_ERROR = 0x40000000;
inline constexpr uint32_t SORVEL_MDIC_MAX_REG = 0x1F;  // register and PHY address fields
inline constexpr uint32_t SORVEL_MDIC_POLLS = 1920;    // 50 us apart: about 96 ms
inline constexpr uint32_t SORVEL_MDIC_POLL_US = 50;

// I2CCMD fields.
inline constexpr uint32_t SORVEL_I2CCMD_REG_SHIFT = 16;
inline constexpr uint32_t SORVEL_I2CCMD_PHY_SHIFT = 24;
inline constexpr uint32_t SORVEL_I2CCMD_OP_READ = 0x08000000;  // clear: a write
inline constexpr uint32_t SORVEL_I2CCMD_READY = 0x20000000;
inline constexpr uint32_t SORVEL_I2CCMD_ERROR = 0x80000000;
inline constexpr uint32_t SORVEL_I2CCMD_MAX_PHY_ADDR = 7;
inline constexpr uint32_t SORVEL_I2CCMD_MAX_PHY_REG = 0xFF;
inline constexpr uint32_t SORVEL_I2CCMD_SFP_MAX_OFFSET = 0x1FF;
inline constexpr uint32_t SORVEL_I2CCMD_POLLS = 200;  // 50 us apart: about 10 ms
inline constexpr uint32_t SORVEL_I2CCMD_POLL_US = 50;

// mPHY address and control fields.
inline constexpr uint32_t SORVEL_MPHY_ADDRESS_MASK = 0x0000FFFF;
inline constexpr uint32_t SORVEL_MPHY_BUSY = 0x00010000;
inline constexpr uint32_t SORVEL_MPHY_LINE_OVERRIDE = 0x20000000;
inline constexpr uint32_t SORVEL_MPHY_ENABLE_ACCESS = 0x40000000;
inline constexpr uint32_t SORVEL_MPHY_DISABLE_ACCESS = 0x80000000;  // reads: access disabled

// Interconnect (N102) fields.
inline constexpr uint32_t SORVEL_N102_REG_SHIFT = 16;
inline constexpr uint32_t SORVEL_N102_REG_MASK = 0x001F0000;
inline constexpr uint32_t SORVEL_N102_READ_ENABLE = 0x00200000;

// PHY control register (MAC type 22): gigabit disabled.
inline constexpr uint32_t SORVEL_PHY_CTRL_GBE_DISABLE = 0x00000040;

// ---- PHY register numbering ---------------------------------------------------------------------
inline constexpr uint32_t SORVEL_PHY_PAGE_SHIFT = 5;
inline constexpr uint32_t SORVEL_PHY_REG_MASK = 0x1F;
inline constexpr uint32_t SORVEL_PHY_PAGE_REGISTER_LIMIT = 0xF;  // above it the page is selected
inline constexpr uint32_t SORVEL_P101_PAGE_SELECT = 0x1F;
inline constexpr uint32_t SORVEL_P106_PAGE_SELECT = 0x16;  // PHY address 2, and p106b
inline constexpr uint32_t SORVEL_P108_PAGE_SELECT = 0x16;
inline constexpr uint32_t SORVEL_PHY_ID1 = 0x02;
inline constexpr uint32_t SORVEL_PHY_ID2 = 0x03;
inline constexpr uint32_t SORVEL_PHY_CONTROL = 0x00;
inline constexpr uint16_t SORVEL_PHY_CONTROL_POWER_DOWN = 0x0800;

// The wakeup-register window on page 800, opened through port control 769.17.
inline constexpr uint32_t SORVEL_PHY_PORT_CTRL_PAGE = 769;
inline constexpr uint32_t SORVEL_PHY_PORT_CTRL_REG = 17;
inline constexpr uint16_t SORVEL_PHY_PORT_CTRL_KEEP = 0xFFCB;  // drops bits 2, 4 and 5
inline constexpr uint16_t SORVEL_PHY_PORT_CTRL_WAKEUP_ENABLE = 0x0004;
inline constexpr uint32_t SORVEL_PHY_WAKEUP_PAGE = 800;
inline constexpr uint32_t SORVEL_PHY_WAKEUP_ADDRESS_OPCODE = 17;
inline constexpr uint32_t SORVEL_PHY_WAKEUP_DATA_OPCODE = 18;
inline constexpr uint32_t SORVEL_PHY_UPPER_PAGE = 768;  // this page and above sit at address 1

// The N104 debug-register window (address 2).
inline constexpr uint32_t SORVEL_N104_DEBUG_ADDRESS = 16;
inline constexpr uint32_t SORVEL_N104_DEBUG_ADDRESS_P109 = 29;
inline constexpr uint32_t SORVEL_N104_DEBUG_OFFSET_MASK = 0x3F;
inline constexpr uint32_t SORVEL_P109_DEBUG_POWER_DOWN_REG = 0x43;
inline constexpr uint16_t SORVEL_P109_DEBUG_POWER_DOWN_VALUE = 0x7EFF;

// Page and register of a paged offset. The N104 and wakeup numbering carries register bits
// 15-5 in offset bits 31-21.
inline constexpr uint32_t sorvel_phy_page(uint32_t offset) {
  return offset >> SORVEL_PHY_PAGE_SHIFT;
}
inline constexpr uint32_t sorvel_phy_extended_reg(uint32_t offset) {
  return (offset & SORVEL_PHY_REG_MASK) | ((offset >> 16) & ~SORVEL_PHY_REG_MASK & 0xFFFF);
}

extern "C" {

// ---- Identification -----------------------------------------------------------------------------
sorvel_phy_type sorvel_get_phy_type_from_id(uint32_t phy_id);
// Reads registers 2 and 3 into phy.id and phy.revision (two attempts while the identifier is 0
// or 0xFFFFFFF0); 0 also when both attempts gave a bad identifier. 0 at once with no read_reg.
int32_t sorvel_get_phy_id(sorvel_hw* hw);
// Scans MDIO addresses 0-7, ten tries each, for an identifier of a known PHY type; 0 with
// phy.addr at that address, else SORVEL_ERR_PHY_TYPE.
int32_t sorvel_determine_phy_address(sorvel_hw* hw);

// ---- MII management (no semaphore) --------------------------------------------------------------
int32_t sorvel_read_phy_reg_mdic(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_mdic(sorvel_hw* hw, uint32_t offset, uint16_t data);

// ---- I2C (no semaphore) -------------------------------------------------------------------------
int32_t sorvel_read_phy_reg_i2c(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_i2c(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_read_sfp_data_byte(sorvel_hw* hw, uint16_t offset, uint8_t* data);
int32_t sorvel_write_sfp_data_byte(sorvel_hw* hw, uint16_t offset, uint8_t data);

// ---- PHY kinds ----------------------------------------------------------------------------------
int32_t sorvel_read_phy_reg_m88(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_m88(sorvel_hw* hw, uint32_t offset, uint16_t data);

int32_t sorvel_set_page_p101(sorvel_hw* hw, uint16_t page);
int32_t __sorvel_read_phy_reg_p101(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool locked);
int32_t __sorvel_write_phy_reg_p101(sorvel_hw* hw, uint32_t offset, uint16_t data, bool locked);
int32_t sorvel_read_phy_reg_p101(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_p101(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_read_phy_reg_locked_p101(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_locked_p101(sorvel_hw* hw, uint32_t offset, uint16_t data);

int32_t sorvel_read_phy_reg_p106(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_p106(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_read_phy_reg_p106b(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_p106b(sorvel_hw* hw, uint32_t offset, uint16_t data);
uint32_t sorvel_get_phy_addr_for_p106_page(uint32_t page, uint32_t reg);

// The wakeup-register window (page 800) of P106 and N104 PHYs; the caller holds the semaphore.
// Enabling saves port control 769.17 in *saved; disabling writes it back.
int32_t sorvel_enable_phy_wakeup_reg_access_p106(sorvel_hw* hw, uint16_t* saved);
int32_t sorvel_disable_phy_wakeup_reg_access_p106(sorvel_hw* hw, uint16_t* saved);
int32_t sorvel_access_phy_wakeup_reg_p106(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool read,
                                          bool page_set);

int32_t __sorvel_read_phy_reg_n104(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool locked,
                                   bool page_set);
int32_t __sorvel_write_phy_reg_n104(sorvel_hw* hw, uint32_t offset, uint16_t data, bool locked,
                                    bool page_set);
int32_t sorvel_read_phy_reg_n104(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_read_phy_reg_locked_n104(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_read_phy_reg_page_n104(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_n104(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_write_phy_reg_locked_n104(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_write_phy_reg_page_n104(sorvel_hw* hw, uint32_t offset, uint16_t data);
uint32_t sorvel_get_phy_addr_for_n104_page(uint32_t page);
// The N104 debug-register window at address 2; the caller holds the semaphore.
int32_t sorvel_access_phy_debug_regs_n104(sorvel_hw* hw, uint32_t offset, uint16_t* data,
                                          bool read);

int32_t sorvel_read_phy_reg_p108(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_p108(sorvel_hw* hw, uint32_t offset, uint16_t data);

// ---- MAC-PHY interconnect (N102) ----------------------------------------------------------------
int32_t __sorvel_read_n102_reg(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool locked);
int32_t __sorvel_write_n102_reg(sorvel_hw* hw, uint32_t offset, uint16_t data, bool locked);
int32_t sorvel_read_n102_reg_generic(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_n102_reg_generic(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_read_n102_reg_locked(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_n102_reg_locked(sorvel_hw* hw, uint32_t offset, uint16_t data);
// The entry layer's forwarders to the generic pair.
int32_t sorvel_read_n102_reg(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_n102_reg(sorvel_hw* hw, uint32_t offset, uint16_t data);

// ---- mPHY (no semaphore) ------------------------------------------------------------------------
bool sorvel_is_mphy_ready(sorvel_hw* hw);
int32_t sorvel_read_phy_reg_mphy(sorvel_hw* hw, uint32_t address, uint32_t* data);
int32_t sorvel_write_phy_reg_mphy(sorvel_hw* hw, uint32_t address, uint32_t data,
                                  bool line_override);

}  // extern "C"
