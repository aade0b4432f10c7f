// The device interface that the core driver registers for its device.
#pragma once
#include <windows.h>

inline constexpr GUID GUID_DEVINTERFACE_HEALTH_CORE = {
    0xAAB1FFB0, 0x1268, 0x42C8, {0x95, 0xA3, 0x6A, 0xC8, 0x8A, 0x15, 0x9D, 0x19}};
