// EEPROM parameters from the EEPROM control register, detected once on first use.
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"

extern "C" {

int32_t tarvo_init_eeprom_params_generic(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_eeprom_info& eeprom = hw->eeprom;
  // The type doubles as the run-once marker, so the access routines can call this before every
  // operation at no register cost.
  if (eeprom.type != tarvo_eeprom_uninitialized) return TARVO_SUCCESS;
  eeprom.type = tarvo_eeprom_none;
  eeprom.semaphore_delay_ms = 10;
  eeprom.word_page_size = 0;
  const uint32_t eec = tarvo_read_reg(hw, tarvo_registers(hw)->eeprom_control_reg);
  if ((eec & TARVO_EEC_PRES) != 0) {
    eeprom.type = tarvo_eeprom_spi;
    // Each step of the size field doubles the word count, since the field is added to an exponent
    // of two.
    const uint32_t exponent =
        ((eec & TARVO_EEC_SIZE) >> TARVO_EEC_SIZE_SHIFT) + TARVO_EEPROM_WORD_SIZE_SHIFT;
    eeprom.word_size = static_cast<uint16_t>(1u << exponent);
  }
  // The number of address bits sent after each SPI command.
  eeprom.address_bits = (eec & TARVO_EEC_ADDR_SIZE) != 0 ? 16 : 8;
  TARVO_DEBUGOUT("Eeprom params: type = %d, size = %d, address bits: %d\n",
                 static_cast<int>(eeprom.type), eeprom.word_size, eeprom.address_bits);
  return TARVO_SUCCESS;
}

}  // extern "C"
