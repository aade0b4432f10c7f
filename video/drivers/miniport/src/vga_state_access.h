// Planar access to the VGA planes around a hardware-state save or restore.
#pragma once
#include "vga.h"

typedef struct _V310_PLANAR_SAVE {
  UCHAR SequencerIndex, GraphicsIndex, MapMask, MemoryMode, ReadMap, Mode, Misc;
} V310_PLANAR_SAVE;

void VgaPlanarAccessBegin(PV310_VGA_EXTENSION extension, V310_PLANAR_SAVE* saved);
void VgaPlanarAccessEnd(PV310_VGA_EXTENSION extension, const V310_PLANAR_SAVE* saved);
