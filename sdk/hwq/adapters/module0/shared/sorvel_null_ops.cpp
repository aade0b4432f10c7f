// The null operations that fill the operation tables before a family installs its own. Each
// prints its entry trace and touches neither the hardware nor its outputs.
#include "sorvel_api.h"
#include "sorvel_osdep.h"

extern "C" {

// Provides callable functions that do nothing, so that a call through a table slot lands in real
// code even where a family has no operation of its own. The ones with a status answer
// SORVEL_SUCCESS, which lets a sequence that checks its results carry on past them. They keep no
// state and ignore their arguments, so they may be called in any order.
int32_t sorvel_null_ops_generic(sorvel_hw*) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

void sorvel_null_mac_generic(sorvel_hw*) {
  SORVEL_DEBUGFUNC();
}

// Success here does not mean that the two outputs were filled, so a caller has to initialise them
// before the call.
int32_t sorvel_null_link_info(sorvel_hw*, uint16_t*, uint16_t*) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

// False means that no manageability mode is active; a caller that filters packets on this answer
// leaves filtering off.
bool sorvel_null_mng_mode(sorvel_hw*) {
  SORVEL_DEBUGFUNC();
  return false;
}

void sorvel_null_update_mc(sorvel_hw*, uint8_t*, uint32_t) {
  SORVEL_DEBUGFUNC();
}

void sorvel_null_write_vfta(sorvel_hw*, uint32_t, uint32_t) {
  SORVEL_DEBUGFUNC();
}

int32_t sorvel_null_rar_set(sorvel_hw*, uint8_t*, uint32_t) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

int32_t sorvel_null_set_obff_timer(sorvel_hw*, uint32_t) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

void sorvel_null_mac_addr(sorvel_hw*, uint8_t*) {
  SORVEL_DEBUGFUNC();
}

int32_t sorvel_null_set_page(sorvel_hw*, uint16_t) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

int32_t sorvel_null_read_reg(sorvel_hw*, uint32_t, uint16_t*) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

void sorvel_null_phy_generic(sorvel_hw*) {
  SORVEL_DEBUGFUNC();
}

int32_t sorvel_null_lplu_state(sorvel_hw*, bool) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

int32_t sorvel_null_write_reg(sorvel_hw*, uint32_t, uint16_t) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

int32_t sorvel_read_i2c_byte_null(sorvel_hw*, uint8_t, uint8_t, uint8_t*) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

int32_t sorvel_write_i2c_byte_null(sorvel_hw*, uint8_t, uint8_t, uint8_t) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

// The data words stay as the caller set them. A checksum pass that clears its word before each
// read would add up 0 and fail on the sum, not on a read error.
int32_t sorvel_null_read_nvm(sorvel_hw*, uint16_t, uint16_t, uint16_t*) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

void sorvel_null_nvm_generic(sorvel_hw*) {
  SORVEL_DEBUGFUNC();
}

int32_t sorvel_null_led_default(sorvel_hw*, uint16_t*) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

// Success is no proof that anything was stored.
int32_t sorvel_null_write_nvm(sorvel_hw*, uint16_t, uint16_t, uint16_t*) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

int32_t sorvel_null_mbx_transact(sorvel_hw*, uint32_t*, uint16_t, uint16_t) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

int32_t sorvel_null_mbx_check_for_flag(sorvel_hw*, uint16_t) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

}  // extern "C"
