// Words of the EEPROM image that hold nothing: a word never written reads 0xFFFF, a cleared one
// 0. Pointers and section words of either value point nowhere.
#pragma once
#include <cstdint>

inline bool tarvo_nvm_word_absent(uint16_t word) {
  return word == 0 || word == 0xFFFF;
}

inline bool tarvo_nvm_pointer_valid(uint16_t pointer) {
  return !tarvo_nvm_word_absent(pointer);
}
