// The DDI table of the driver image: 91 slots by DDI function index, slot 90 the installation
// mark, and the 30 functions listed to the engine.
#pragma once
#include "display_os.h"

inline constexpr ULONG kDdiSlots = 91;
inline constexpr ULONG kDdiInstallMark = 90;
inline constexpr ULONG kDdiListed = 30;
inline constexpr ULONG kDdiDriverVersion = 0x30000;

extern "C" BOOL DrvEnableDriver(ULONG engine_version, ULONG size, DRVENABLEDATA* data);
// Fills the table's slots once; nothing when slot 90 no longer holds the placeholder.
void InstallDdiFunctions();
// The routine a slot holds now (for the driver's tests of the gate).
PFN DdiSlot(ULONG index);
BOOL DdiInstalled();
