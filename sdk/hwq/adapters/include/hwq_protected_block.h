// The record through which a caller names the configuration blocks that a whole-image EEPROM
// write keeps (the keep-configuration image write of every family that has one).
#pragma once
#include <cstdint>

#include "hwq_types.h"

// One configuration block to keep across an image write (32 bytes): the first word, or with the
// pointer flag the word that holds the block's address (plus PointerOffset); the bits of each
// word in KeepMask come from Data, which carries the current content to the new image.
struct _HWQ_PROTECTED_BLOCK {
  uint32_t WordOffset;
  uint32_t BlockType;
  uint8_t PointerFlag;
  uint32_t PointerOffset;
  uint32_t Size;
  uint16_t KeepMask;
  uint16_t* Data;
};
static_assert(sizeof(HWQ_PROTECTED_BLOCK) == 32);
