// Status codes of the NIC hardware-access library and their texts.
//
// A code is severity << 30 | 0x08600000 | facility << 16 | number; every library code uses
// facility 0xA, so errors read 0xC86Axxxx and warnings 0x086Axxxx. 0 is success and 1 an
// invalid parameter; 0xFFFFFFFF (handle table full) has no text.
#pragma once
#include <cstdint>

// Defines the 32-bit status codes of the library and keeps each code's name, value and text
// together in one macro list. This header expands that list into constants, and the same list can
// be expanded again wherever the text rows are needed, so a new code is added in one place. At run
// time two functions work on a shared status table: HwqMakeStatusCode composes a code and may
// append its text, and HwqGetStatusText reads the texts back. A text for a code outside the
// initial list must therefore be registered before it can be looked up.
typedef uint32_t HWQ_STATUS;

// The library's initial status table, in table order: name, code, text. The order matters:
// 0xC86A2011 has two rows and a lookup answers the first ("Flash write failed").
#define HWQ_STATUS_TABLE(X)                                                                        \
  X(HWQ_NOT_ENOUGH_SPACE, 0xC86A0002u, "Not enough space")                                         \
  X(HWQ_NOT_IMPLEMENTED, 0xC86A0003u, "Not Implemented")                                           \
  X(HWQ_TIMEOUT_ERROR, 0xC86A0004u, "Timeout Error")                                               \
  X(HWQ_FEATURE_NOT_ENABLED_IN_HW, 0xC86A0005u, "Feature not enabled in HW")                       \
  X(HWQ_CONFIGURATION_FAILED, 0xC86A0006u, "Configuration failed")                                 \
  X(HWQ_FEATURE_NOT_SUPPORTED_IN_MODE, 0xC86A0007u, "Feature is not supported in current mode")    \
  X(HWQ_AQ_INIT_FAILED, 0xC86A0A00u, "Admin Queue initialization failed")                          \
  X(HWQ_AQ_ALREADY_INITIALIZED, 0xC86A0A01u, "Admin Queue is already initialized")                 \
  X(HWQ_AQ_COMMAND_FAILED, 0xC86A0A02u, "Admin Queue command failed")                              \
  X(HWQ_AQ_SEND_FAILED, 0xC86A0A03u, "Send Admin Queue command failed")                            \
  X(HWQ_AQ_COMMAND_TIMEOUT, 0xC86A0A04u, "Admin Queue command timeout")                            \
  X(HWQ_AQ_API_VERSION_NOT_SUPPORTED, 0xC86A0A05u,                                                 \
    "Admin Queue API version is not supported by this software")                                   \
  X(HWQ_TOOLS_AQ_INIT_FAILED, 0xC86A0AD0u,                                                         \
    "Tools Admin Queue initialization failed. Queue may be in use")                                \
  X(HWQ_INITIALIZATION_FAILED, 0xC86A8001u, "Initialization Failed")                               \
  X(HWQ_IO_FAILURE, 0xC86A8002u, "IO Failure")                                                     \
  X(HWQ_MMAP_ADDRESS_IN_USE, 0xC86A8003u, "Memory Map Address In Use")                             \
  X(HWQ_MMAP_FAILED, 0xC86A8004u, "Memory Mapping Failed")                                         \
  X(HWQ_MMAP_ADDRESS_NOT_MAPPED, 0xC86A8005u, "Memory Map Address Not Mapped")                     \
  X(HWQ_INVALID_IRQ_VECTOR, 0xC86A8006u, "Invalid IRQ Vector")                                     \
  X(HWQ_IRQ_VECTOR_INIT_FAILED, 0xC86A8007u, "IRQ Vector Init Failed")                             \
  X(HWQ_SPINLOCK_FAILURE, 0xC86A8008u, "Spinlock Failure")                                         \
  X(HWQ_ACCESS_DENIED, 0xC86A8009u, "Access Denied")                                               \
  X(HWQ_NO_DEBUG_PRINT_SUPPORT, 0xC86A800Au, "No Debug Print Support")                             \
  X(HWQ_DEBUG_PRINT_FAILED, 0xC86A800Bu, "Debug Print Failed")                                     \
  X(HWQ_TIMER_CALLBACK_FAILED, 0xC86A800Cu, "Timer Callback Failed")                               \
  X(HWQ_NO_PCI_MEMORY_RESOURCES, 0xC86A800Eu, "No PCI memory resources assigned by BIOS or OS!")   \
  X(HWQ_INCORRECT_OS, 0xC86A800Fu, "Incorrect OS")                                                 \
  X(HWQ_DEBUG_STACK_FULL, 0xC86A8010u, "Debug Stack Space Is Full")                                \
  X(HWQ_THREAD_CREATE_FAILED, 0xC86A8011u, "Failed to Create Thread")                              \
  X(HWQ_INIT_FAILED_UNLOAD_DRIVER, 0xC86A8012u,                                                    \
    "Initialization Failed. Please unload device driver")                                          \
  X(HWQ_DLM_INIT_FAILED, 0xC86A8013u, "Initialization in DLM Failed. Not capable device driver")   \
  X(HWQ_INVALID_PCI_SLOT, 0xC86A4002u, "Invalid PCI Slot")                                         \
  X(HWQ_PCI_CONFIG_NOT_AVAILABLE, 0xC86A4003u, "PCI Config is not available")                      \
  X(HWQ_NOT_A_VALID_PCI_SLOT, 0xC86A4006u, "Not a valid PCI slot")                                 \
  X(HWQ_INVALID_BUS, 0xC86A4007u, "Invalid bus")                                                   \
  X(HWQ_PCI_CAPABILITY_NOT_FOUND, 0xC86A4008u, "PCI Capability not found")                         \
  X(HWQ_IO_DRIVER_CALL_FAILED, 0xC86A4009u, "IO Driver Call failed")                               \
  X(HWQ_NO_USABLE_DMA_CONFIGURATION, 0xC86A4010u, "No usable DMA configuration")                   \
  X(HWQ_PCI_DEVICE_IN_D3, 0xC86A4011u, "PCI Device in D3 state")                                   \
  X(HWQ_SIDEBAND_ACCESS_FAILED, 0xC86A4012u, "QSBF access failed")                                 \
  X(HWQ_INVALID_ADAPTER_HANDLE, 0xC86A2001u, "Adapter handle is invalid")                          \
  X(HWQ_ADAPTER_INIT_FAILED, 0xC86A2002u, "Adapter initialization failed")                         \
  X(HWQ_ADAPTER_START_REQUIRED, 0xC86A2003u, "Adapter start required for this operation")          \
  X(HWQ_ADAPTER_STOP_FAILED, 0xC86A2004u, "Adapter stop failed")                                   \
  X(HWQ_ADAPTER_RESET_FAILED, 0xC86A2005u, "Adapter reset failed")                                 \
  X(HWQ_INVALID_MAC_REGISTER, 0xC86A2006u, "Invalid MAC register")                                 \
  X(HWQ_INVALID_PHY_REGISTER, 0xC86A2007u, "Invalid PHY register")                                 \
  X(HWQ_NO_LINK, 0xC86A2008u, "Adapter has no link")                                               \
  X(HWQ_EEPROM_DOES_NOT_EXIST, 0xC86A2009u, "Adapter has no EEPROM")                               \
  X(HWQ_EEPROM_BAD_INDEX, 0xC86A200Au, "EEPROM index is bad or out of range")                      \
  X(HWQ_EEPROM_BAD_IMAGE, 0xC86A200Bu, "EEPROM image is bad")                                      \
  X(HWQ_EEPROM_WRITE_FAILED, 0xC86A200Cu, "EEPROM write failure")                                  \
  X(HWQ_FLASH_DOES_NOT_EXIST, 0xC86A200Du, "Flash does not exist")                                 \
  X(HWQ_FLASH_ID_UNKNOWN, 0x086A200Eu, "Flash ID is unknown")                                      \
  X(HWQ_FLASH_BAD_INDEX, 0xC86A200Fu, "Flash index is bad or our of range")                        \
  X(HWQ_FLASH_BAD_IMAGE, 0xC86A2010u, "Flash image is bad")                                        \
  X(HWQ_FLASH_WRITE_FAILED, 0xC86A2011u, "Flash write failed")                                     \
  X(HWQ_FLASH_READ_FAILED, 0xC86A2011u, "Flash read failed")                                       \
  X(HWQ_ADAPTER_HANDLE_IN_USE, 0xC86A2012u, "Adapter handle is in use")                            \
  X(HWQ_RESOURCE_ALLOCATION_FAILED, 0xC86A2013u, "Resource allocation failed")                     \
  X(HWQ_RESOURCE_NOT_AVAILABLE, 0xC86A2014u, "Resource is unavailable")                            \
  X(HWQ_CONNECT_TO_DRIVER_FAILED, 0xC86A2015u, "Connection to driver failed")                      \
  X(HWQ_INVALID_DRIVER_HANDLE, 0xC86A2016u, "Invalid Driver Handle")                               \
  X(HWQ_IOCTL_FAILED, 0xC86A2017u, "IOCTL to driver failed")                                       \
  X(HWQ_IOCTL_INVALID_FUNCTION, 0xC86A2018u, "IOCTL to invalid function ID")                       \
  X(HWQ_HARDWARE_FAILURE, 0xC86A2019u, "Hardware Failure")                                         \
  X(HWQ_ADAPTER_IN_USE, 0xC86A201Au, "Adapter is already in use")                                  \
  X(HWQ_EEPROM_SIZE_INCORRECT, 0xC86A201Bu, "EEPROM size is incorrect")                            \
  X(HWQ_HOST_INTERFACE_COMMAND_FAILURE, 0xC86A201Cu, "Host interface command failure")             \
  X(HWQ_EEPROM_SIZE_WRITE_FAILED, 0xC86A201Du, "Writing of EEPROM size failed")                    \
  X(HWQ_MODULE_NO_VALIDITY_SIGNATURE, 0xC86A201Eu, "Module does not contain validity signature")   \
  X(HWQ_WRONG_MODULE_FOR_DEVICE, 0xC86A201Fu, "This module does not support this device")          \
  X(HWQ_OS_DRIVER_MUST_BE_UNLOADED, 0xC86A2020u,                                                   \
    "OS Device driver must be unloaded for this operation")                                        \
  X(HWQ_OS_DRIVER_RELOAD_FAILED, 0xC86A2021u, "The OS device driver could not be reloaded")        \
  X(HWQ_PACKET_SIZE_TOO_LARGE, 0xC86A2022u, "The packet size is too large for this adapter")       \
  X(HWQ_NO_RECEIVE_PENDING, 0xC86A2023u, "No receive is pending")                                  \
  X(HWQ_TRANSMIT_TIMEOUT, 0xC86A2024u, "Transmit packet timed out")                                \
  X(HWQ_FLASH_ERASE_FAILED, 0xC86A2025u, "Flash could not be erased")                              \
  X(HWQ_FEATURE_NOT_SUPPORTED, 0xC86A2026u, "The adapter does not support this feature")           \
  X(HWQ_HEAD_WRITEBACK_FAILED, 0xC86A2027u, "Head Writeback failed")                               \
  X(HWQ_ADAPTER_IN_USE_ISCSI, 0xC86A2028u,                                                         \
    "Adapter is in use for iSCSI and cannot be initialized")                                       \
  X(HWQ_EEPROM_READ_FAILED, 0xC86A2029u, "Failed to read EEPROM or EEPROM image.")                 \
  X(HWQ_MNG_CHECKSUM_CALCULATION_FAILED, 0xC86A202Au,                                              \
    "Failed to calculate Manageability CRC/Checksum.")                                             \
  X(HWQ_ASF1_CRC_VALIDATION_FAILED, 0xC86A202Bu, "ASF1 CRC validation failed.")                    \
  X(HWQ_ASF2_CHECKSUM_VALIDATION_FAILED, 0xC86A202Cu, "ASF2 Checksum validation failed.")          \
  X(HWQ_MNG_CHECKSUM_VALIDATION_FAILED, 0xC86A202Du,                                               \
    "Failed to calculate Manageability CRC/Checksum.")                                             \
  X(HWQ_RESOURCE_ALLOCATION_PARTIAL, 0xC86A202Eu,                                                  \
    "Resource allocation succeeded but allocated less than requested.")                            \
  X(HWQ_REGISTER_TEST_FAILED, 0xC86A202Fu, "The register test for some value failed.")             \
  X(HWQ_NO_TIMESTAMP, 0xC86A2030u, "No timestamp found")                                           \
  X(HWQ_FLASH_NOT_MAPPED, 0xC86A2031u, "Flash is not mapped in the memory BAR")                    \
  X(HWQ_HMC_NOT_INITIALIZED, 0xC86A2032u, "HMC is not initialized")                                \
  X(HWQ_HMC_PAGE_NOT_ALLOCATED, 0xC86A2033u, "Requested HMC page is not allocated")                \
  X(HWQ_HMC_PAGE_NOT_VALID, 0xC86A2034u, "Requested HMC page is not marked valid")                 \
  X(HWQ_FLASH_REGION_PROTECTED, 0xC86A2035u, "Flash region protected")                             \
  X(HWQ_FLASH_REGION_EMPTY, 0xC86A2036u, "Flash region empty")                                     \
  X(HWQ_EEPROM_MERGE_FAILED, 0xC86A2037u, "Cannot merge EEPROM images")                            \
  X(HWQ_SHADOW_RAM_POINTERS_CORRUPTED, 0xC86A2038u, "Pointers in Shadow RAM are corrupted")        \
  X(HWQ_FLASH_AUTHENTICATION_FAILED, 0xC86A2039u, "FLASHimage authentication failed")              \
  X(HWQ_FIRMWARE_AUTHENTICATION_FAILED, 0xC86A203Au,                                               \
    "Current firmware authentication failed - try performing full power cycle")                    \
  X(HWQ_FIRMWARE_AUTHENTICATION_TIMEOUT, 0xC86A203Bu, "Firmware authentication timeout")           \
  X(HWQ_MPHY_READ_FAILED, 0xC86A203Cu, "mPHY reading failed")                                      \
  X(HWQ_MPHY_WRITE_FAILED, 0xC86A203Du, "mPHY writing failed")                                     \
  X(HWQ_RO_WORD_WRITE_FAILED, 0xC86A203Eu, "Attempt to write RO word failed")                      \
  X(HWQ_FLASH_TOO_SMALL, 0xC86A203Fu, "Flash device is too small for this image")                  \
  X(HWQ_ALTRAM_READ_FAILED, 0xC86A2040u, "AltRAM read failed")                                     \
  X(HWQ_ALTRAM_WRITE_FAILED, 0xC86A2041u, "AltRAM write failed")                                   \
  X(HWQ_FW_CHECKSUM_CALCULATION_FAILED, 0xC86A2042u, "Failed to calculate Firmware CRC/Checksum.") \
  X(HWQ_FW_CHECKSUM_VALIDATION_FAILED, 0xC86A2043u, "Firmware Checksum validation failed.")        \
  X(HWQ_UPDATE_IN_PROGRESS, 0xC86A2044u,                                                           \
    "Different instance of image update in progress, retry again later or try performing full "    \
    "power cycle")                                                                                 \
  X(HWQ_FLASH_BUSY, 0xC86A2045u, "Flash is busy.")                                                 \
  X(HWQ_FLASH_READ_ACTIVE, 0x086A2046u, "Flash reading process is active.")                        \
  X(HWQ_FLASH_WRITE_ACTIVE, 0x086A2047u, "Flash writing process is active.")                       \
  X(HWQ_NVM_UPDATE_FAILED, 0xC86A2FFFu, "NVM Image/Module update failed.")                         \
  X(HWQ_RSDP_TABLE_NOT_FOUND, 0xC86A1001u, "RSDP BIOS Table was not found")                        \
  X(HWQ_ACPI_TABLE_NOT_FOUND, 0xC86A1002u, "ACPI BIOS Table was not found")                        \
  X(HWQ_PCIE_TABLE_NOT_FOUND, 0xC86A1003u, "PCIE BIOS Table was not found")                        \
  X(HWQ_QUEUE_DISABLE_FAILED, 0xC86A1004u, "Failed to disable the queue")                          \
  X(HWQ_QUEUE_ENABLE_FAILED, 0xC86A1005u, "Failed to enable the queue")                            \
  X(HWQ_PROTECTION_DOMAIN_MISMATCH, 0xC86A1007u, "Protection Domain Mismatch")                     \
  X(HWQ_OTP_CANNOT_BE_UPDATED, 0xC86A1008u, "OTP can't be updated")                                \
  X(HWQ_OTP_ACCESS_FAILED, 0xC86A1009u, "OTP access failed.")                                      \
  X(HWQ_SFP_EEPROM_ACCESS_FAILED, 0xC86A100Au, "SFP EEPROM access failed.")                        \
  X(HWQ_ICSP_NOT_ENABLED, 0xC86A100Bu, "ICSP Protocol is not enabled.")                            \
  X(HWQ_UNKNOWN_MICROCONTROLLER, 0xC86A100Cu, "Unknown Microcontroller Device ID.")                \
  X(HWQ_PHY_MODE_NOT_SUPPORTED, 0xC86A100Du, "Current PHY mode is not supported.")

// Zero is a special case of the code formula, not a result of it. Severity 0, facility 0xA and
// number 0 would otherwise compose to 0x086A0000, so HwqMakeStatusCode answers plain 0 for
// severity 0 with number 0. Warnings are not zero: HWQ_FLASH_ID_UNKNOWN is 0x086A200E, so a test
// against HWQ_SUCCESS alone treats a warning like an error. To tell them apart, look at the top
// two bits: 0xC86A2017 >> 30 is 3 for an error, 0x086A200E >> 30 is 0 for a warning.
inline constexpr HWQ_STATUS HWQ_SUCCESS = 0;
// This value lies outside the severity and facility layout. Its top two bits are 0, as in a
// warning, so a check of the severity bits alone does not count it as an error and callers have to
// compare with it by value. It is not a row of HWQ_STATUS_TABLE, so the list supplies no text for
// it. The number must stay 1: map and interrupt payloads in hwq_driver_request.h preset their
// status word to 1, so an answer that was never filled in reads as this code and not as success.
inline constexpr HWQ_STATUS HWQ_INVALID_PARAMETER = 1;
// All 32 bits are set, so this is a marker and not a composed code. Its upper half is 0xFFFF,
// where the listed codes have 0xC86A or 0x086A, so it cannot collide with a row of the list. A
// severity check does see an error here, since 0xFFFFFFFF >> 30 is 3, but taking the facility or
// number out of it gives nothing meaningful. HWQ_STATUS is unsigned, so compare with this
// constant; a test for a negative status would never be true.
inline constexpr HWQ_STATUS HWQ_NO_SLOT_AVAILABLE = 0xFFFFFFFFu;
// Turns one row of the list into one constant: the HWQ_IO_FAILURE row becomes an inline constexpr
// HWQ_STATUS with the value 0xC86A8002. The text parameter is dropped here, but it has to be
// accepted because each row passes three arguments. The semicolon belongs to this macro because
// the rows stand next to each other with no separator. Being inline, the constants can be defined
// in a header that many source files include without duplicate definitions at link time.
#define HWQ_DECLARE_STATUS(name, code, text) inline constexpr HWQ_STATUS name = code;
// Expands to one constant per row, with no semicolon after it since each declaration already ends
// in its own. Two rows with the same name would fail to compile here, but two rows with the same
// code do not: HWQ_FLASH_WRITE_FAILED and HWQ_FLASH_READ_FAILED are both 0xC86A2011, so they
// compare equal, and a switch that lists both as case labels is rejected as a duplicate. The
// helper macro is removed right after this line because macros ignore scope and would otherwise
// reach every includer; HWQ_STATUS_TABLE itself stays defined for further expansions.
HWQ_STATUS_TABLE(HWQ_DECLARE_STATUS)
#undef HWQ_DECLARE_STATUS

// Number of rows the status table starts with, and its capacity.
inline constexpr uint32_t HWQ_STATUS_TABLE_INITIAL_ROWS = 125;
// Upper bound on the rows, initial and registered together. With 125 rows at the start, 875 are
// left for texts that HwqMakeStatusCode adds; a code that already has a row takes no further one.
// When the table is full, the text of a new code is not registered, and HwqGetStatusText then
// answers null for that code, so callers must check before printing. The initial count covers the
// rows of HWQ_STATUS_TABLE, the two for 0xC86A2011 included, but not the three constants declared
// by hand. It is a literal, so adding or removing a row means changing it as well.
inline constexpr uint32_t HWQ_STATUS_TABLE_CAPACITY = 1000;

extern "C" {

// Builds severity << 30 | 0x08600000 | facility << 16 | number (0 for severity 0 and number 0)
// and registers the text for it unless the code already has a row or the table is full.
HWQ_STATUS HwqMakeStatusCode(uint32_t Severity, uint32_t Facility, uint32_t Number,
                             const char* Text);

// The text of a code, or null for a code without a row.
const char* HwqGetStatusText(HWQ_STATUS Status);

}  // extern "C"
