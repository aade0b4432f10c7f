// Operations of the shared code that are not built yet, as the built operations call them
// directly. Each answers "not supported" and touches nothing; the generation installers among
// them leave the record's tables empty, so that every entry point answers its empty-slot value.
// An operation's own code replaces its line here.
#include "tarvo_common.h"
#include "tarvo_osdep.h"

namespace {
int32_t NotBuilt(const char* name) {
  TARVO_DEBUGOUT_AS(name, "Operation not supported by this shared code\n");
  return TARVO_NOT_IMPLEMENTED;
}
}  // namespace

extern "C" {

// Generation installers.
int32_t tarvo_init_ops_t101(tarvo_hw*) {
  return TARVO_ERR_DEVICE_NOT_SUPPORTED;
}
int32_t tarvo_init_ops_T106(tarvo_hw*) {
  return TARVO_ERR_DEVICE_NOT_SUPPORTED;
}
int32_t tarvo_init_ops_T106EM(tarvo_hw*) {
  return TARVO_ERR_DEVICE_NOT_SUPPORTED;
}
int32_t tarvo_init_ops_vf(tarvo_hw*) {
  return TARVO_ERR_DEVICE_NOT_SUPPORTED;
}

// Pluggable-module identification and its physical layers.
int32_t tarvo_identify_module_generic(tarvo_hw*) {
  return NotBuilt(__func__);
}
uint32_t tarvo_get_supported_phy_sfp_layer_generic(tarvo_hw*) {
  return 0;
}

// The bit-banged I2C byte transfer.
int32_t tarvo_read_i2c_byte_generic(tarvo_hw*, uint8_t, uint8_t, uint8_t*) {
  return NotBuilt(__func__);
}
int32_t tarvo_write_i2c_byte_generic(tarvo_hw*, uint8_t, uint8_t, uint8_t) {
  return NotBuilt(__func__);
}

// The T102 link operations: their slots stay as they are.
void tarvo_init_mac_link_ops_t102(tarvo_hw*) {}

// The physical function's mailbox parameters: the mailbox table stays empty.
void tarvo_init_mbx_params_pf(tarvo_hw*) {}

}  // extern "C"
