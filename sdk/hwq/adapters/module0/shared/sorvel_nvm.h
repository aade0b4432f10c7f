// The generation-independent NVM code of the gigabit shared code: the default NVM operations,
// the EEPROM interface's request/grant handshake, bit-banged SPI and Microwire words, EERD reads,
// the checksum over words 0x00-0x3F, the reload, the PBA number, the station address, the
// firmware version record and the protected blocks that survive an NVM image replacement.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"
#include "sorvel_osdep.h"

// ---- Registers
// -----------------------------------------------------------------------------------
inline constexpr uint32_t SORVEL_EERD = 0x00014;  // EEPROM read
inline constexpr uint32_t SORVEL_CTRL_EXT = 0x00018;
inline constexpr uint32_t SORVEL_EEWR = 0x0102C;  // EEPROM write
inline constexpr uint32_t SORVEL_RAL0 = 0x05400;  // receive address 0, low
inline constexpr uint32_t SORVEL_RAH0 = 0x05404;  // receive address 0, high

inline constexpr uint32_t SORVEL_EECD_SK = 0x01;   // clock
inline constexpr uint32_t SORVEL_EECD_CS = 0x02;   // chip select
inline constexpr uint32_t SORVEL_EECD_DI = 0x04;   // data to the EEPROM
inline constexpr uint32_t SORVEL_EECD_DO = 0x08;   // data from the EEPROM
inline constexpr uint32_t SORVEL_EECD_REQ = 0x40;  // software requests the interface
inline constexpr uint32_t SORVEL_EECD_GNT = 0x80;  // the interface is granted

inline constexpr uint32_t SORVEL_NVM_RW_START = 0x1;     // EERD/EEWR: start
inline constexpr uint32_t SORVEL_NVM_RW_DONE = 0x2;      // EERD/EEWR: done
inline constexpr uint32_t SORVEL_NVM_RW_ADDR_SHIFT = 2;  // word address position
inline constexpr uint32_t SORVEL_NVM_DATA_SHIFT = 16;    // EERD: data in bits 31-16
inline constexpr uint32_t SORVEL_CTRL_EXT_EE_RST = 0x2000;

// ---- Serial EEPROM opcodes
// -----------------------------------------------------------------------
inline constexpr uint8_t SORVEL_NVM_READ_OPCODE_SPI = 0x03;
inline constexpr uint8_t SORVEL_NVM_WRITE_OPCODE_SPI = 0x02;
inline constexpr uint8_t SORVEL_NVM_A8_OPCODE_SPI = 0x08;  // ninth address bit of 8-bit parts
inline constexpr uint8_t SORVEL_NVM_WREN_OPCODE_SPI = 0x06;
inline constexpr uint8_t SORVEL_NVM_RDSR_OPCODE_SPI = 0x05;
inline constexpr uint8_t SORVEL_NVM_STATUS_RDY_SPI = 0x01;  // status bit 0: busy
inline constexpr uint8_t SORVEL_NVM_READ_OPCODE_MICROWIRE = 0x06;
inline constexpr uint8_t SORVEL_NVM_WRITE_OPCODE_MICROWIRE = 0x05;
inline constexpr uint8_t SORVEL_NVM_EWEN_OPCODE_MICROWIRE = 0x13;
inline constexpr uint8_t SORVEL_NVM_EWDS_OPCODE_MICROWIRE = 0x10;

// ---- NVM image words
// -----------------------------------------------------------------------------
inline constexpr uint16_t SORVEL_NVM_VERSION = 0x05;
inline constexpr uint16_t SORVEL_NVM_PBA_OFFSET_0 = 0x08;
inline constexpr uint16_t SORVEL_NVM_PBA_OFFSET_1 = 0x09;
inline constexpr uint16_t SORVEL_NVM_PBA_PTR_GUARD = 0xFAFA;  // word 0x08: word 0x09 points
inline constexpr uint16_t SORVEL_NVM_COMB_VER_PTR = 0x3D;     // option-ROM image pointer
inline constexpr uint16_t SORVEL_NVM_CHECKSUM_REG = 0x3F;
inline constexpr uint16_t SORVEL_NVM_SUM = 0xBABA;
inline constexpr uint16_t SORVEL_NVM_ETRACK_WORD = 0x42;
inline constexpr uint16_t SORVEL_NVM_ETRACK_HIWORD = 0x43;
inline constexpr uint16_t SORVEL_NVM_PBA_BLOCK_LEGACY_WORDS = 10;  // a raw image's minimum

// ---- Records
// ------------------------------------------------------------------------------------- The
// firmware version record (zero-filled before use).
struct sorvel_fw_version {
  uint32_t etrack_id;
  uint16_t eep_major;
  uint16_t eep_minor;
  uint16_t eep_build;
  uint8_t invm_major;
  uint8_t invm_minor;
  uint8_t invm_img_type;
  bool or_valid;
  uint16_t or_major;
  uint16_t or_build;
  uint16_t or_patch;
};
static_assert(sizeof(sorvel_fw_version) == 20);

// A block of NVM words whose protected bits survive an image replacement. The data belongs to
// the caller and holds `length` words.
struct sorvel_protected_block {
  uint32_t word_offset;  // first word, or the word holding the block's pointer
  uint32_t block_class;  // a table walk selects rows sharing a bit with the caller's mask
  bool is_pointer;       // the block starts at the pointer in word_offset plus pointer_addend
  uint32_t pointer_addend;
  uint32_t length;  // words; 0 = take it from the NVM (class 0x80 only)
  uint16_t protected_bits;
  uint16_t* data;
};
inline constexpr uint32_t SORVEL_PROTECTED_CLASS_SIZED_BY_NVM = 0x80;
inline constexpr uint16_t SORVEL_NVM_POINTER_ERASED = 0xFFFF;

// The PBA as a raw image carries it: words 0x08 and 0x09 and, for the pointer form, the block
// (its first word is its length in words).
struct sorvel_pba {
  uint16_t word[2];
  uint16_t* pba_block;
};

extern "C" {

// ---- Default NVM operations
// ---------------------------------------------------------------------- init_nvm_ops_generic
// itself is with the other generic installers (sorvel_api.h).
void sorvel_reload_nvm_generic(sorvel_hw* hw);

// ---- EEPROM interface
// ----------------------------------------------------------------------------
int32_t sorvel_acquire_nvm_generic(sorvel_hw* hw);  // request/grant; 0 or SORVEL_ERR_NVM
void sorvel_release_nvm_generic(sorvel_hw* hw);     // bus stopped, request withdrawn

// Bit-level steps of the bit-banged bus, also for the families' own EEPROM code. Each EECD
// update writes, flushes and waits nvm.delay_usec unless said otherwise.
void sorvel_raise_eec_clk(sorvel_hw* hw, uint32_t* eecd);
void sorvel_lower_eec_clk(sorvel_hw* hw, uint32_t* eecd);
void sorvel_shift_out_eec_bits(sorvel_hw* hw, uint16_t data, uint16_t count);
uint16_t sorvel_shift_in_eec_bits(sorvel_hw* hw, uint16_t count);
void sorvel_standby_nvm(sorvel_hw* hw);
void sorvel_stop_nvm(sorvel_hw* hw);
int32_t sorvel_ready_nvm_eeprom(sorvel_hw* hw);  // 0, or SORVEL_ERR_NVM for a busy SPI part

// The NVM acquire and release slots; an empty acquire has nothing to arbitrate (0).
int32_t sorvel_nvm_slot_acquire(sorvel_hw* hw);
void sorvel_nvm_slot_release(sorvel_hw* hw);

// The opening of a bus read or write: bounds, NVM acquire, ready. *acquired tells whether the
// caller must release; the result is the bounds or acquire failure, else the ready result.
int32_t sorvel_nvm_open_bus(sorvel_hw* hw, uint32_t offset, uint32_t words, const char* caller,
                            bool* acquired);

// The bounds of every word read and write here: false (with the out-of-bounds message under the
// caller's name) for a first word outside the NVM, a count of 0 or a range past its end.
bool sorvel_nvm_range_valid(sorvel_hw* hw, uint32_t offset, uint32_t words, const char* caller);

// Words through the NVM read and write slots (sorvel_read_nvm, sorvel_write_nvm) at a position
// computed from NVM pointers: a range that leaves the 16-bit word space is refused with the
// out-of-bounds message (SORVEL_ERR_NVM) rather than wrapped around to the first words.
int32_t sorvel_nvm_read_words(sorvel_hw* hw, uint32_t offset, uint32_t words, uint16_t* data,
                              const char* caller);
int32_t sorvel_nvm_write_words(sorvel_hw* hw, uint32_t offset, uint32_t words, uint16_t* data,
                               const char* caller);

// ---- Word access
// ---------------------------------------------------------------------------------
int32_t sorvel_read_nvm_spi(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_read_nvm_microwire(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_read_nvm_eerd(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_write_nvm_spi(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_write_nvm_microwire(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
// Polls EERD (or EEWR) for its done bit: 0, or SORVEL_ERR_NVM after 100000 polls 5 us apart.
int32_t sorvel_poll_eerd_eewr_done(sorvel_hw* hw, bool eewr);

// ---- Checksum and station address
// ----------------------------------------------------------------
int32_t sorvel_validate_nvm_checksum_generic(sorvel_hw* hw);
int32_t sorvel_update_nvm_checksum_generic(sorvel_hw* hw);
int32_t sorvel_read_mac_addr_generic(sorvel_hw* hw);
// MAC read_mac_addr, or the generic station-address read when the slot is empty.
int32_t sorvel_read_mac_addr(sorvel_hw* hw);

// ---- PBA
// -----------------------------------------------------------------------------------------
int32_t sorvel_read_pba_string_generic(sorvel_hw* hw, uint8_t* pba_num, uint32_t pba_num_size);
int32_t sorvel_read_pba_length_generic(sorvel_hw* hw, uint32_t* pba_num_size);
int32_t sorvel_read_pba_num_generic(sorvel_hw* hw, uint32_t* pba_num);
int32_t sorvel_get_pba_block_size(sorvel_hw* hw, uint16_t* image, uint32_t image_words,
                                  uint16_t* block_words);
int32_t sorvel_read_pba_raw(sorvel_hw* hw, uint16_t* image, uint32_t image_words,
                            uint16_t max_block_words, sorvel_pba* pba);
int32_t sorvel_write_pba_raw(sorvel_hw* hw, uint16_t* image, uint32_t image_words, sorvel_pba* pba);
// API forwards of the PBA functions.
int32_t sorvel_read_pba_string(sorvel_hw* hw, uint8_t* pba_num, uint32_t pba_num_size);
int32_t sorvel_read_pba_length(sorvel_hw* hw, uint32_t* pba_num_size);
int32_t sorvel_read_pba_num(sorvel_hw* hw, uint32_t* pba_num);

// ---- Firmware version
// ----------------------------------------------------------------------------
void sorvel_get_fw_version(sorvel_hw* hw, sorvel_fw_version* fw_vers);

// ---- Protected blocks
// ----------------------------------------------------------------------------
int32_t sorvel_get_protected_block_size_generic(sorvel_hw* hw, sorvel_protected_block* block,
                                                uint16_t* buffer, uint32_t buffer_words);
int32_t sorvel_read_protected_block_generic(sorvel_hw* hw, sorvel_protected_block* block,
                                            uint16_t* buffer, uint32_t buffer_words);
int32_t sorvel_read_protected_blocks_generic(sorvel_hw* hw, sorvel_protected_block* blocks,
                                             uint16_t count, uint16_t* buffer,
                                             uint32_t buffer_words);
int32_t sorvel_write_protected_block_generic(sorvel_hw* hw, sorvel_protected_block* block,
                                             uint16_t* buffer, uint32_t buffer_words);
int32_t sorvel_write_protected_blocks_generic(sorvel_hw* hw, sorvel_protected_block* blocks,
                                              uint16_t count, uint16_t* buffer,
                                              uint32_t buffer_words);
// Lists the rows of a family table whose class shares a bit with `class_mask`, sized, into
// `blocks` (at most *count of them); without `blocks` only counts them. *count ends as the
// number of rows listed. The table itself is not changed.
int32_t sorvel_get_protected_blocks_from_table(sorvel_hw* hw, const sorvel_protected_block* table,
                                               uint16_t rows, sorvel_protected_block* blocks,
                                               uint16_t* count, uint32_t class_mask,
                                               uint16_t* buffer, uint32_t buffer_words);

// ---- Of the G131 family, used here
// ---------------------------------------------------------------
bool sorvel_get_flash_presence_g131(sorvel_hw* hw);
int32_t sorvel_read_invm_version(sorvel_hw* hw, sorvel_fw_version* fw_vers);

}  // extern "C"
