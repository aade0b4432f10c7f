// The 40 GbE shared code's entry points: result codes, the registers it names, the operating-system
// layer (registers, delays, memory, trace through the library), the admin queue and its commands,
// shared-code initialisation and the NVM layer.
#pragma once
#include <cstdint>

#include "dumra_type.h"
#include "hwq.h"
#include "hwq_services.h"

// ---- Result codes (0 is success) ----------------------------------------------------------------
enum : int32_t {
  // Failures are negative, so callers compare with 0. The fixed int32_t base lets functions return
  // these values directly as their int32_t result.
  DUMRA_ERR_GENERIC = -1,
  DUMRA_ERR_NVM_CHECKSUM = -2,
  // The admin queue returns this when an entry count or buffer size is still 0; those fields must
  // be set before dumra_aq_init.
  DUMRA_ERR_CONFIG = -4,
  // From the send path, this means the postpone flag was given without the async flag.
  DUMRA_ERR_PARAM = -5,
  DUMRA_ERR_UNKNOWN_PHY = -7,
  DUMRA_ERR_DEVICE_NOT_SUPPORTED = -11,
  DUMRA_ERR_RESET_FAILED = -15,
  DUMRA_ERR_NO_MEMORY = -18,
  // A command's buffer is larger than send_buffer_size. Nothing has been placed in the ring.
  DUMRA_ERR_INVALID_SIZE = -26,
  // In the send path this isn't about a lack of entries: the send ring isn't started, or its head
  // register holds an index outside the ring.
  DUMRA_ERR_QUEUE_EMPTY = -32,
  DUMRA_ERR_TIMEOUT = -37,
  // Covers three cases in the admin queue: a ring whose base address didn't read back, a command
  // that completed with a nonzero low byte in its return value, and an event carrying the error
  // flag. For the last two, last_send_status or last_receive_status holds the firmware's code.
  DUMRA_ERR_AQ_ERROR = -53,
  // The firmware did not consume the command within send_timeout polls. This is the one result for
  // which dumra_aq_init tries again.
  DUMRA_ERR_AQ_TIMEOUT = -54,
  DUMRA_ERR_BUF_TOO_SHORT = -55,
  // No entry was free even after finished commands were reclaimed, so the command was not placed.
  DUMRA_ERR_AQ_FULL = -56,
  // The normal end of draining events, not a fault: the receive ring is stopped, has nothing new,
  // or reports a head outside the ring.
  DUMRA_ERR_AQ_NO_WORK = -57,
  DUMRA_ERR_NVM_BLANK_MODE = -59,
  DUMRA_ERR_NVM_NO_UPDATE = -60,
  // The ring is in the wrong state: already started when asked to start, or not started when asked
  // to stop.
  DUMRA_ERR_NOT_READY = -63,
  // The firmware reports an API major version above 1 and accept_any_api is not set. Both rings
  // have been stopped again by the time the caller sees this.
  DUMRA_ERR_FIRMWARE_API_VERSION = -65,
};

// ---- Registers (BAR 0) --------------------------------------------------------------------------
inline constexpr uint32_t DUMRA_PFGEN_PORTNUM = 0x1C0480;
inline constexpr uint32_t DUMRA_PF_FUNC_RID = 0x9C000;
inline constexpr uint32_t DUMRA_GLPCI_CAPSUP = 0xBE4A8;
inline constexpr uint32_t DUMRA_GLGEN_RSTCTL = 0xB8180;
inline constexpr uint32_t DUMRA_GLGEN_RSTAT = 0xB8188;
inline constexpr uint32_t DUMRA_GLNVM_ULD = 0xB6008;
inline constexpr uint32_t DUMRA_PFGEN_CTRL = 0x92400;
inline constexpr uint32_t DUMRA_GLNVM_GENS = 0xB6100;
inline constexpr uint32_t DUMRA_GLNVM_FLA = 0xB6108;
inline constexpr uint32_t DUMRA_GLNVM_SRCTL = 0xB6110;
inline constexpr uint32_t DUMRA_GLNVM_SRDATA = 0xB6114;
inline constexpr uint32_t DUMRA_GLVFGEN_TIMER = 0x881BC;
inline constexpr uint32_t DUMRA_TEST_CONTROL = 0x78E8C;
// This and the next two are the same offsets as the send length, base low and base high registers
// of the tools bank in dumra_adminq.cpp; a change has to be made in both places.
inline constexpr uint32_t DUMRA_TOOLS_ATQLEN = 0x80240;
inline constexpr uint32_t DUMRA_TOOLS_ATQBAL = 0x80040;
inline constexpr uint32_t DUMRA_TOOLS_ATQBAH = 0x80140;

// ---- Debug masks
// ---------------------------------------------------------------------------------
inline constexpr HWQ_DEBUG_MASK DUMRA_DEBUG_ENTRY = 0x10000;
inline constexpr HWQ_DEBUG_MASK DUMRA_DEBUG_MESSAGE = 0x40;

// Prints through the library directly and needs no dumra_hw, so it also works before one is set
// up.
#define DUMRA_DEBUGFUNC(name) HwqDebugPrint(DUMRA_DEBUG_ENTRY, "Entering %s\n", name)

extern "C" {

// ---- Operating-system layer
// ------------------------------------------------------------------------
uint32_t dumra_rd32(dumra_hw* hw, uint32_t reg);
// Order matters to callers: the admin queue finishes a descriptor in DMA memory before the tail
// write that announces it.
void dumra_wr32(dumra_hw* hw, uint32_t reg, uint32_t value);
void dumra_usec_delay(uint32_t microseconds);
// The send path waits with this between polls, so a synchronous command blocks its caller for up
// to send_timeout milliseconds or more.
void dumra_msec_delay(uint32_t milliseconds);
// On success the record holds both the processor's address (va) and the device's (pa). The admin
// queue passes kind 0 and 4096-byte alignment for its rings and buffers.
int32_t dumra_alloc_dma_memory(dumra_hw* hw, dumra_dma_mem* mem, uint32_t kind, uint32_t size,
                               uint32_t alignment);
// Takes the record that was filled by the allocation. Records that merely point inside a block,
// such as the ring entries' buffers, must not be passed.
int32_t dumra_free_dma_memory(dumra_hw* hw, dumra_dma_mem* mem);
int32_t dumra_alloc_memory(dumra_hw* hw, dumra_virt_mem* mem, uint32_t size);
int32_t dumra_free_memory(dumra_hw* hw, dumra_virt_mem* mem);
// Directions: 0 ordinary, 1 into DMA memory, 2 between DMA blocks, 3 out of DMA memory.
void dumra_copy_memory(void* destination, const void* source, uint32_t size, uint32_t direction);
// Kinds: 0 ordinary, 1 DMA memory.
void dumra_set_memory(void* pointer, uint8_t value, uint32_t size, uint32_t kind);
void dumra_lock_init(dumra_spinlock* lock);
void dumra_lock_acquire(dumra_spinlock* lock);
void dumra_lock_release(dumra_spinlock* lock);
void dumra_lock_destroy(dumra_spinlock* lock);
// The attribute lets the compiler check the arguments from the fourth on against the format, which
// is the third.
void dumra_debug_print(dumra_hw* hw, uint32_t trace_class, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- Admin queue --------------------------------------------------------------------------------
int32_t dumra_aq_init(dumra_hw* hw);
// Reports 0 whatever happens. Except on the tools queue, the firmware is told first if the send
// queue is still enabled.
int32_t dumra_aq_shutdown(dumra_hw* hw);
// For a synchronous command, desc and buffer are both input and output: on completion they hold
// what the firmware wrote back. For an async one, 0 means just that it was queued, and its result
// comes through the callback when the send queue is next cleaned. The details are copied, so they
// need not outlive the call.
int32_t dumra_aq_send_command(dumra_hw* hw, dumra_aq_desc* desc, void* buffer, uint16_t size,
                              dumra_aq_cmd_details* details);
// Returns the number of free send entries, at most one less than the ring holds; 0 means full.
// Callbacks of finished commands run inside this call.
uint16_t dumra_aq_clean_send_queue(dumra_hw* hw);
// Set buf_len and msg_buf before each call. A longer message is cut to buf_len, and msg_len tells
// how much was taken. A null msg_buf skips the copy but still consumes the event. pending may be
// null.
int32_t dumra_aq_receive_event(dumra_hw* hw, dumra_arq_event* event, uint16_t* pending);
// Clears the whole descriptor, so parameters and additional flags have to be set after this call,
// not before.
void dumra_aq_fill_default_desc(dumra_aq_desc* desc, uint16_t opcode);
// Just sends the command; the rings and their memory stay until they are stopped.
int32_t dumra_aq_queue_shutdown(dumra_hw* hw, bool unloading);
// Reads the device, not the driver's ring state, so it turns false once something else has cleared
// the enable bit.
bool dumra_aq_send_queue_enabled(dumra_hw* hw);
// For rings that are already started, for instance to retry after a timeout. Commands still in the
// send ring are abandoned, since its indexes return to 0.
void dumra_aq_reprogram_registers(dumra_hw* hw);
// Stops the device's side only. The ring counts stay nonzero, so starting a ring again without
// stopping it first is refused.
void dumra_aq_disable_queues(dumra_hw* hw);
// Prints nothing unless one of trace_class's bits is in the debug mask. A null descriptor is
// ignored, and a null buffer leaves just the descriptor lines.
void dumra_aq_dump(dumra_hw* hw, uint32_t trace_class, const dumra_aq_desc* desc,
                   const void* buffer, uint16_t size);
bool dumra_is_vf(const dumra_hw* hw);
// Depends on mac_type and use_tools_queue, so set both first. Changing either while the rings run
// would send later register writes to another bank.
void dumra_aq_select_registers(dumra_hw* hw);
// The four start and stop calls handle one ring each. dumra_aq_init starts the send ring first and
// undoes them in reverse; registers must be selected beforehand.
int32_t dumra_aq_start_send_queue(dumra_hw* hw);
int32_t dumra_aq_start_receive_queue(dumra_hw* hw);
int32_t dumra_aq_stop_send_queue(dumra_hw* hw);
int32_t dumra_aq_stop_receive_queue(dumra_hw* hw);

// The module's send routine, through which every command goes.
int32_t _HwqDumraSendAqCommand(dumra_hw* hw, dumra_aq_desc* desc, void* buffer, uint16_t size,
                               dumra_aq_cmd_details* details);

// ---- Admin-queue commands
// -------------------------------------------------------------------------
int32_t dumra_aq_get_firmware_version(dumra_hw* hw, uint16_t* fw_major, uint16_t* fw_minor,
                                      uint32_t* fw_build, uint16_t* api_major,
                                      uint16_t* api_minor, dumra_aq_cmd_details* details);
int32_t dumra_aq_set_pf_context(dumra_hw* hw, uint8_t pf_id, dumra_aq_cmd_details* details);
int32_t dumra_aq_request_resource(dumra_hw* hw, uint16_t resource, uint16_t access,
                                  uint8_t number, uint64_t* time_left,
                                  dumra_aq_cmd_details* details);
// dumra_aq_init calls this once at the end for resource 1, number 0, and ignores the result, so a
// failure there doesn't fail the initialisation.
int32_t dumra_aq_release_resource(dumra_hw* hw, uint16_t resource, uint8_t number,
                                  dumra_aq_cmd_details* details);
int32_t dumra_aq_read_nvm(dumra_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                          void* data, bool last_command, dumra_aq_cmd_details* details);
int32_t dumra_aq_erase_nvm(dumra_hw* hw, uint8_t module_pointer, uint32_t offset,
                           uint16_t length, bool last_command, dumra_aq_cmd_details* details);
int32_t dumra_aq_update_nvm(dumra_hw* hw, uint8_t module_pointer, uint32_t offset,
                            uint16_t length, void* data, bool last_command,
                            dumra_aq_cmd_details* details);
int32_t dumra_aq_read_register(dumra_hw* hw, uint32_t reg, uint64_t* value,
                               dumra_aq_cmd_details* details);
int32_t dumra_aq_discover_capabilities(dumra_hw* hw, void* buffer, uint16_t length,
                                       uint16_t* data_length, uint16_t type,
                                       dumra_aq_cmd_details* details);
void dumra_parse_capabilities(dumra_hw* hw, const void* list, uint32_t count, uint16_t type);
int32_t dumra_aq_read_nvm_config(dumra_hw* hw, uint8_t flags, void* data, uint16_t length,
                                 uint32_t field_id, uint16_t* count,
                                 dumra_aq_cmd_details* details);
int32_t dumra_aq_write_nvm_config(dumra_hw* hw, uint8_t flags, void* data, uint16_t length,
                                  uint16_t count, dumra_aq_cmd_details* details);
int32_t dumra_aq_add_udp_tunnel(dumra_hw* hw, uint16_t port, uint8_t type, uint8_t* index,
                                dumra_aq_cmd_details* details);
int32_t dumra_aq_del_udp_tunnel(dumra_hw* hw, uint8_t index, dumra_aq_cmd_details* details);

// ---- Shared-code initialisation
// -------------------------------------------------------------------
int32_t dumra_set_mac_type(dumra_hw* hw);
int32_t dumra_init_shared_code(dumra_hw* hw);
int32_t dumra_pf_reset(dumra_hw* hw);
uint32_t dumra_get_media_type(dumra_hw* hw);
int32_t dumra_read_pba_string(dumra_hw* hw, uint8_t* buffer, uint32_t size);

// ---- NVM
// ------------------------------------------------------------------------------------------
int32_t dumra_init_nvm(dumra_hw* hw);
int32_t dumra_acquire_nvm(dumra_hw* hw, uint32_t access);
void dumra_release_nvm(dumra_hw* hw);
// A result of 0 means the word was read. dumra_aq_init calls it after the firmware has answered
// the version command, when the admin queue is known to work.
int32_t dumra_read_sr_word(dumra_hw* hw, uint16_t offset, uint16_t* data);
int32_t dumra_read_nvm_word_srctl(dumra_hw* hw, uint16_t offset, uint16_t* data);
int32_t dumra_poll_sr_srctl_done_bit(dumra_hw* hw);
int32_t dumra_read_nvm_word_aq(dumra_hw* hw, uint16_t offset, uint16_t* data);
int32_t dumra_read_sr_buffer(dumra_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
int32_t dumra_read_nvm_buffer_srctl(dumra_hw* hw, uint16_t offset, uint16_t* words,
                                    uint16_t* data);
int32_t dumra_read_nvm_buffer_aq(dumra_hw* hw, uint16_t offset, uint16_t* words, uint16_t* data);
int32_t dumra_read_nvm_aq(dumra_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                          void* data, bool last_command);
int32_t dumra_write_nvm_aq(dumra_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t words,
                           void* data, bool last_command);
int32_t dumra_write_nvm_word(dumra_hw* hw, uint32_t offset, void* data);
int32_t dumra_write_nvm_buffer(dumra_hw* hw, uint8_t module_pointer, uint32_t offset,
                               uint16_t words, void* data);
int32_t dumra_calc_nvm_checksum(dumra_hw* hw, uint16_t* checksum);
int32_t dumra_update_nvm_checksum(dumra_hw* hw);
int32_t dumra_validate_nvm_checksum(dumra_hw* hw, uint16_t* checksum);

// Protected blocks. An image (with its size in words) replaces the device as the place blocks
// are sized, read or written; a null image means the device's shadow RAM.
int32_t dumra_get_protected_blocks(dumra_hw* hw, dumra_protected_block* blocks, uint16_t* count,
                                   uint32_t type_mask, const uint16_t* image,
                                   uint32_t image_size);
int32_t dumra_get_protected_blocks_from_table(dumra_hw* hw, const dumra_protected_block* table,
                                              uint16_t rows, dumra_protected_block* blocks,
                                              uint16_t* count, uint32_t type_mask,
                                              const uint16_t* image, uint32_t image_size);
int32_t dumra_get_protected_block_size(dumra_hw* hw, dumra_protected_block* block,
                                       const uint16_t* image, uint32_t image_size);
int32_t dumra_read_protected_block(dumra_hw* hw, dumra_protected_block* block,
                                   const uint16_t* image, uint32_t image_size);
int32_t dumra_read_protected_blocks(dumra_hw* hw, dumra_protected_block* blocks, uint16_t count,
                                    const uint16_t* image, uint32_t image_size);
// The image is writable here, while sizing and reading take a const one, because with an image
// given the block is stored into it instead of the device.
int32_t dumra_write_protected_block(dumra_hw* hw, dumra_protected_block* block, uint16_t* image,
                                    uint32_t image_size);
int32_t dumra_write_protected_blocks(dumra_hw* hw, dumra_protected_block* blocks, uint16_t count,
                                     uint16_t* image, uint32_t image_size);

}  // extern "C"
