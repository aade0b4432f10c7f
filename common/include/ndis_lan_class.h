// The device interface class that every network adapter's miniport registers. Its SDK header
// (<ndisguid.h>) is not among every tool set's user-mode headers: where it is missing, the class
// is defined here with Windows' value.
#pragma once
#include <windows.h>

#if __has_include(<ndisguid.h>)
#include <ndisguid.h>
#else
inline constexpr GUID GUID_NDIS_LAN_CLASS = {
    0xad498944, 0x762f, 0x11d0, {0x8d, 0xcb, 0x00, 0xc0, 0x4f, 0xc3, 0x35, 0x8c}};
#endif
