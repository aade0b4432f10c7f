// The SPI engine of the switch's global register window, as the flash code drives it.
#pragma once
#include <cstdint>

#include "pelst_module.h"

// Names the registers and control-word bits of the SPI engine and declares the calls that drive
// it. The addresses go to the MAC register read and write calls, and the bits are ORed into one
// control word.
inline constexpr uint32_t HWQ_PELST_FLASH_LOCK = 0x80000800;
inline constexpr uint32_t HWQ_PELST_FLASH_HOLD_LOW = 0x80000442;
inline constexpr uint32_t HWQ_PELST_FLASH_HOLD_HIGH = 0x80000443;
inline constexpr uint32_t HWQ_PELST_SPI_TX_DATA = 0x80000C26;
inline constexpr uint32_t HWQ_PELST_SPI_RX_DATA = 0x80000C27;
inline constexpr uint32_t HWQ_PELST_SPI_HEADER = 0x80000C28;
inline constexpr uint32_t HWQ_PELST_SPI_CONTROL = 0x80000C29;

// Control word bits.
inline constexpr uint32_t HWQ_PELST_SPI_ENABLE = 0x400;
// Paired with the one-byte-header bit it gives 0x8800, which sends a lone opcode from the header
// register.
inline constexpr uint32_t HWQ_PELST_SPI_SEND_HEADER = 0x800;
inline constexpr uint32_t HWQ_PELST_SPI_SHIFT = 0x2000;
// Written without the shift bit to close a status poll that spanned several control words.
inline constexpr uint32_t HWQ_PELST_SPI_END = 0x4000;
inline constexpr uint32_t HWQ_PELST_SPI_ONE_BYTE_HEADER = 0x8000;
// Read back rather than written: the engine is idle once it is clear.
inline constexpr uint32_t HWQ_PELST_SPI_BUSY = 0x200000;

inline constexpr uint8_t HWQ_PELST_MANUFACTURER_ATMEL = 0x1F;
inline constexpr uint8_t HWQ_PELST_MANUFACTURER_WINBOND = 0xEF;
inline constexpr uint32_t HWQ_PELST_POWER_OF_TWO_PAGES = 0x3D2A80A6;

extern "C" {
uint32_t _HwqPelstSpiControl(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPelstSetSpiControlRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Word);
void _HwqPelstSpiEnable(HWQ_ADAPTER_HANDLE Handle);
void _HwqPelstSpiDisable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPelstSpiCommand(HWQ_ADAPTER_HANDLE Handle, uint32_t Header, uint32_t Control);
bool _HwqPelstIsAtmel(HWQ_ADAPTER_HANDLE Handle);
bool _HwqPelstIsFlashBusy(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqPelstReadSpiData(HWQ_ADAPTER_HANDLE Handle);
}
