// Status codes and their texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hwq_internal.h"
#include "hwq_test_support.h"

namespace {

// Checks the status codes, their texts and the function that builds new codes. The first tests
// read the built-in table, by a sample, row by row against a written-out copy, and through its
// gaps. The StatusCodes tests then add rows with HwqMakeStatusCode, and nothing here takes them
// out again. The test that fills the table therefore has to stay last: run earlier in the same
// process, it would leave no free row for the test that registers new texts.
TEST(StatusTexts, ASampleOfCodesHasTheirTexts) {
  struct Case {
    HWQ_STATUS code;
    const char* text;
  };
  // The codes are mostly plain numbers, so a changed constant cannot change the expectation with
  // it. The sample mixes codes that begin with 0xC86A and 0x086A, which differ in their top two
  // bits, and includes success and the invalid parameter, which have texts but no row in the
  // status table.
  const Case cases[] = {
      {HWQ_SUCCESS, "Success"},
      {HWQ_INVALID_PARAMETER, "A parameter was invalid"},
      {0xC86A0002, "Not enough space"},
      {0xC86A0003, "Not Implemented"},
      {0xC86A0AD0, "Tools Admin Queue initialization failed. Queue may be in use"},
      {0xC86A8013, "Initialization in DLM Failed. Not capable device driver"},
      {0xC86A4012, "QSBF access failed"},
      {0xC86A2001, "Adapter handle is invalid"},
      {0x086A200E, "Flash ID is unknown"},
      {0xC86A2011, "Flash write failed"},  // the first of its two rows
      {0x086A2047, "Flash writing process is active."},
      {0xC86A2FFF, "NVM Image/Module update failed."},
      {0xC86A1001, "RSDP BIOS Table was not found"},
      {0xC86A100D, "Current PHY mode is not supported."},
  };
  for (const Case& c : cases) {
    // A missing text ends the test at once, while a wrong one is reported and the loop goes on.
    ASSERT_NE(HwqGetStatusText(c.code), nullptr) << std::hex << c.code;
    EXPECT_STREQ(HwqGetStatusText(c.code), c.text) << std::hex << c.code;
  }
}

// The 125 rows of the status table as the library documents them, in table order.
struct StatusRow {
  HWQ_STATUS name;  // the named constant
  // Written out as a number, independent of the constant beside it, so that a renumbered constant
  // shows up as a difference.
  HWQ_STATUS code;
  // Compared character by character, including the full stops that some texts have and others
  // lack.
  const char* text;
};
// Position matters, because row i is compared with row i of the library's table. A new status
// needs its row at the same place in both, and the count of 125 in the tests below has to follow.
// The order also decides lookups: the write and read failures of the flash share 0xC86A2011, and
// the one listed first supplies the text.
const StatusRow kStatusRows[] = {
    {HWQ_NOT_ENOUGH_SPACE, 0xC86A0002u, "Not enough space"},
    {HWQ_NOT_IMPLEMENTED, 0xC86A0003u, "Not Implemented"},
    {HWQ_TIMEOUT_ERROR, 0xC86A0004u, "Timeout Error"},
    {HWQ_FEATURE_NOT_ENABLED_IN_HW, 0xC86A0005u, "Feature not enabled in HW"},
    {HWQ_CONFIGURATION_FAILED, 0xC86A0006u, "Configuration failed"},
    {HWQ_FEATURE_NOT_SUPPORTED_IN_MODE, 0xC86A0007u, "Feature is not supported in current mode"},
    {HWQ_AQ_INIT_FAILED, 0xC86A0A00u, "Admin Queue initialization failed"},
    {HWQ_AQ_ALREADY_INITIALIZED, 0xC86A0A01u, "Admin Queue is already initialized"},
    {HWQ_AQ_COMMAND_FAILED, 0xC86A0A02u, "Admin Queue command failed"},
    {HWQ_AQ_SEND_FAILED, 0xC86A0A03u, "Send Admin Queue command failed"},
    {HWQ_AQ_COMMAND_TIMEOUT, 0xC86A0A04u, "Admin Queue command timeout"},
    {HWQ_AQ_API_VERSION_NOT_SUPPORTED, 0xC86A0A05u,
     "Admin Queue API version is not supported by this software"},
    {HWQ_TOOLS_AQ_INIT_FAILED, 0xC86A0AD0u,
     "Tools Admin Queue initialization failed. Queue may be in use"},
    {HWQ_INITIALIZATION_FAILED, 0xC86A8001u, "Initialization Failed"},
    {HWQ_IO_FAILURE, 0xC86A8002u, "IO Failure"},
    {HWQ_MMAP_ADDRESS_IN_USE, 0xC86A8003u, "Memory Map Address In Use"},
    {HWQ_MMAP_FAILED, 0xC86A8004u, "Memory Mapping Failed"},
    {HWQ_MMAP_ADDRESS_NOT_MAPPED, 0xC86A8005u, "Memory Map Address Not Mapped"},
    {HWQ_INVALID_IRQ_VECTOR, 0xC86A8006u, "Invalid IRQ Vector"},
    {HWQ_IRQ_VECTOR_INIT_FAILED, 0xC86A8007u, "IRQ Vector Init Failed"},
    {HWQ_SPINLOCK_FAILURE, 0xC86A8008u, "Spinlock Failure"},
    {HWQ_ACCESS_DENIED, 0xC86A8009u, "Access Denied"},
    {HWQ_NO_DEBUG_PRINT_SUPPORT, 0xC86A800Au, "No Debug Print Support"},
    {HWQ_DEBUG_PRINT_FAILED, 0xC86A800Bu, "Debug Print Failed"},
    {HWQ_TIMER_CALLBACK_FAILED, 0xC86A800Cu, "Timer Callback Failed"},
    {HWQ_NO_PCI_MEMORY_RESOURCES, 0xC86A800Eu, "No PCI memory resources assigned by BIOS or OS!"},
    {HWQ_INCORRECT_OS, 0xC86A800Fu, "Incorrect OS"},
    {HWQ_DEBUG_STACK_FULL, 0xC86A8010u, "Debug Stack Space Is Full"},
    {HWQ_THREAD_CREATE_FAILED, 0xC86A8011u, "Failed to Create Thread"},
    {HWQ_INIT_FAILED_UNLOAD_DRIVER, 0xC86A8012u,
     "Initialization Failed. Please unload device driver"},
    {HWQ_DLM_INIT_FAILED, 0xC86A8013u, "Initialization in DLM Failed. Not capable device driver"},
    {HWQ_INVALID_PCI_SLOT, 0xC86A4002u, "Invalid PCI Slot"},
    {HWQ_PCI_CONFIG_NOT_AVAILABLE, 0xC86A4003u, "PCI Config is not available"},
    {HWQ_NOT_A_VALID_PCI_SLOT, 0xC86A4006u, "Not a valid PCI slot"},
    {HWQ_INVALID_BUS, 0xC86A4007u, "Invalid bus"},
    {HWQ_PCI_CAPABILITY_NOT_FOUND, 0xC86A4008u, "PCI Capability not found"},
    {HWQ_IO_DRIVER_CALL_FAILED, 0xC86A4009u, "IO Driver Call failed"},
    {HWQ_NO_USABLE_DMA_CONFIGURATION, 0xC86A4010u, "No usable DMA configuration"},
    {HWQ_PCI_DEVICE_IN_D3, 0xC86A4011u, "PCI Device in D3 state"},
    {HWQ_SIDEBAND_ACCESS_FAILED, 0xC86A4012u, "QSBF access failed"},
    {HWQ_INVALID_ADAPTER_HANDLE, 0xC86A2001u, "Adapter handle is invalid"},
    {HWQ_ADAPTER_INIT_FAILED, 0xC86A2002u, "Adapter initialization failed"},
    {HWQ_ADAPTER_START_REQUIRED, 0xC86A2003u, "Adapter start required for this operation"},
    {HWQ_ADAPTER_STOP_FAILED, 0xC86A2004u, "Adapter stop failed"},
    {HWQ_ADAPTER_RESET_FAILED, 0xC86A2005u, "Adapter reset failed"},
    {HWQ_INVALID_MAC_REGISTER, 0xC86A2006u, "Invalid MAC register"},
    {HWQ_INVALID_PHY_REGISTER, 0xC86A2007u, "Invalid PHY register"},
    {HWQ_NO_LINK, 0xC86A2008u, "Adapter has no link"},
    {HWQ_EEPROM_DOES_NOT_EXIST, 0xC86A2009u, "Adapter has no EEPROM"},
    {HWQ_EEPROM_BAD_INDEX, 0xC86A200Au, "EEPROM index is bad or out of range"},
    {HWQ_EEPROM_BAD_IMAGE, 0xC86A200Bu, "EEPROM image is bad"},
    {HWQ_EEPROM_WRITE_FAILED, 0xC86A200Cu, "EEPROM write failure"},
    {HWQ_FLASH_DOES_NOT_EXIST, 0xC86A200Du, "Flash does not exist"},
    {HWQ_FLASH_ID_UNKNOWN, 0x086A200Eu, "Flash ID is unknown"},
    {HWQ_FLASH_BAD_INDEX, 0xC86A200Fu, "Flash index is bad or our of range"},
    {HWQ_FLASH_BAD_IMAGE, 0xC86A2010u, "Flash image is bad"},
    {HWQ_FLASH_WRITE_FAILED, 0xC86A2011u, "Flash write failed"},
    {HWQ_FLASH_READ_FAILED, 0xC86A2011u, "Flash read failed"},
    {HWQ_ADAPTER_HANDLE_IN_USE, 0xC86A2012u, "Adapter handle is in use"},
    {HWQ_RESOURCE_ALLOCATION_FAILED, 0xC86A2013u, "Resource allocation failed"},
    {HWQ_RESOURCE_NOT_AVAILABLE, 0xC86A2014u, "Resource is unavailable"},
    {HWQ_CONNECT_TO_DRIVER_FAILED, 0xC86A2015u, "Connection to driver failed"},
    {HWQ_INVALID_DRIVER_HANDLE, 0xC86A2016u, "Invalid Driver Handle"},
    {HWQ_IOCTL_FAILED, 0xC86A2017u, "IOCTL to driver failed"},
    {HWQ_IOCTL_INVALID_FUNCTION, 0xC86A2018u, "IOCTL to invalid function ID"},
    {HWQ_HARDWARE_FAILURE, 0xC86A2019u, "Hardware Failure"},
    {HWQ_ADAPTER_IN_USE, 0xC86A201Au, "Adapter is already in use"},
    {HWQ_EEPROM_SIZE_INCORRECT, 0xC86A201Bu, "EEPROM size is incorrect"},
    {HWQ_HOST_INTERFACE_COMMAND_FAILURE, 0xC86A201Cu, "Host interface command failure"},
    {HWQ_EEPROM_SIZE_WRITE_FAILED, 0xC86A201Du, "Writing of EEPROM size failed"},
    {HWQ_MODULE_NO_VALIDITY_SIGNATURE, 0xC86A201Eu, "Module does not contain validity signature"},
    {HWQ_WRONG_MODULE_FOR_DEVICE, 0xC86A201Fu, "This module does not support this device"},
    {HWQ_OS_DRIVER_MUST_BE_UNLOADED, 0xC86A2020u,
     "OS Device driver must be unloaded for this operation"},
    {HWQ_OS_DRIVER_RELOAD_FAILED, 0xC86A2021u, "The OS device driver could not be reloaded"},
    {HWQ_PACKET_SIZE_TOO_LARGE, 0xC86A2022u, "The packet size is too large for this adapter"},
    {HWQ_NO_RECEIVE_PENDING, 0xC86A2023u, "No receive is pending"},
    {HWQ_TRANSMIT_TIMEOUT, 0xC86A2024u, "Transmit packet timed out"},
    {HWQ_FLASH_ERASE_FAILED, 0xC86A2025u, "Flash could not be erased"},
    {HWQ_FEATURE_NOT_SUPPORTED, 0xC86A2026u, "The adapter does not support this feature"},
    {HWQ_HEAD_WRITEBACK_FAILED, 0xC86A2027u, "Head Writeback failed"},
    {HWQ_ADAPTER_IN_USE_ISCSI, 0xC86A2028u,
     "Adapter is in use for iSCSI and cannot be initialized"},
    {HWQ_EEPROM_READ_FAILED, 0xC86A2029u, "Failed to read EEPROM or EEPROM image."},
    {HWQ_MNG_CHECKSUM_CALCULATION_FAILED, 0xC86A202Au,
     "Failed to calculate Manageability CRC/Checksum."},
    {HWQ_ASF1_CRC_VALIDATION_FAILED, 0xC86A202Bu, "ASF1 CRC validation failed."},
    {HWQ_ASF2_CHECKSUM_VALIDATION_FAILED, 0xC86A202Cu, "ASF2 Checksum validation failed."},
    {HWQ_MNG_CHECKSUM_VALIDATION_FAILED, 0xC86A202Du,
     "Failed to calculate Manageability CRC/Checksum."},
    {HWQ_RESOURCE_ALLOCATION_PARTIAL, 0xC86A202Eu,
     "Resource allocation succeeded but allocated less than requested."},
    {HWQ_REGISTER_TEST_FAILED, 0xC86A202Fu, "The register test for some value failed."},
    {HWQ_NO_TIMESTAMP, 0xC86A2030u, "No timestamp found"},
    {HWQ_FLASH_NOT_MAPPED, 0xC86A2031u, "Flash is not mapped in the memory BAR"},
    {HWQ_HMC_NOT_INITIALIZED, 0xC86A2032u, "HMC is not initialized"},
    {HWQ_HMC_PAGE_NOT_ALLOCATED, 0xC86A2033u, "Requested HMC page is not allocated"},
    {HWQ_HMC_PAGE_NOT_VALID, 0xC86A2034u, "Requested HMC page is not marked valid"},
    {HWQ_FLASH_REGION_PROTECTED, 0xC86A2035u, "Flash region protected"},
    {HWQ_FLASH_REGION_EMPTY, 0xC86A2036u, "Flash region empty"},
    {HWQ_EEPROM_MERGE_FAILED, 0xC86A2037u, "Cannot merge EEPROM images"},
    {HWQ_SHADOW_RAM_POINTERS_CORRUPTED, 0xC86A2038u, "Pointers in Shadow RAM are corrupted"},
    {HWQ_FLASH_AUTHENTICATION_FAILED, 0xC86A2039u, "FLASHimage authentication failed"},
    {HWQ_FIRMWARE_AUTHENTICATION_FAILED, 0xC86A203Au,
     "Current firmware authentication failed - try performing full power cycle"},
    {HWQ_FIRMWARE_AUTHENTICATION_TIMEOUT, 0xC86A203Bu, "Firmware authentication timeout"},
    {HWQ_MPHY_READ_FAILED, 0xC86A203Cu, "mPHY reading failed"},
    {HWQ_MPHY_WRITE_FAILED, 0xC86A203Du, "mPHY writing failed"},
    {HWQ_RO_WORD_WRITE_FAILED, 0xC86A203Eu, "Attempt to write RO word failed"},
    {HWQ_FLASH_TOO_SMALL, 0xC86A203Fu, "Flash device is too small for this image"},
    {HWQ_ALTRAM_READ_FAILED, 0xC86A2040u, "AltRAM read failed"},
    {HWQ_ALTRAM_WRITE_FAILED, 0xC86A2041u, "AltRAM write failed"},
    {HWQ_FW_CHECKSUM_CALCULATION_FAILED, 0xC86A2042u, "Failed to calculate Firmware CRC/Checksum."},
    {HWQ_FW_CHECKSUM_VALIDATION_FAILED, 0xC86A2043u, "Firmware Checksum validation failed."},
    {HWQ_UPDATE_IN_PROGRESS, 0xC86A2044u,
     "Different instance of image update in progress, retry again later or try performing full "
     "power cycle"},
    {HWQ_FLASH_BUSY, 0xC86A2045u, "Flash is busy."},
    {HWQ_FLASH_READ_ACTIVE, 0x086A2046u, "Flash reading process is active."},
    {HWQ_FLASH_WRITE_ACTIVE, 0x086A2047u, "Flash writing process is active."},
    {HWQ_NVM_UPDATE_FAILED, 0xC86A2FFFu, "NVM Image/Module update failed."},
    {HWQ_RSDP_TABLE_NOT_FOUND, 0xC86A1001u, "RSDP BIOS Table was not found"},
    {HWQ_ACPI_TABLE_NOT_FOUND, 0xC86A1002u, "ACPI BIOS Table was not found"},
    {HWQ_PCIE_TABLE_NOT_FOUND, 0xC86A1003u, "PCIE BIOS Table was not found"},
    {HWQ_QUEUE_DISABLE_FAILED, 0xC86A1004u, "Failed to disable the queue"},
    {HWQ_QUEUE_ENABLE_FAILED, 0xC86A1005u, "Failed to enable the queue"},
    {HWQ_PROTECTION_DOMAIN_MISMATCH, 0xC86A1007u, "Protection Domain Mismatch"},
    {HWQ_OTP_CANNOT_BE_UPDATED, 0xC86A1008u, "OTP can't be updated"},
    {HWQ_OTP_ACCESS_FAILED, 0xC86A1009u, "OTP access failed."},
    {HWQ_SFP_EEPROM_ACCESS_FAILED, 0xC86A100Au, "SFP EEPROM access failed."},
    {HWQ_ICSP_NOT_ENABLED, 0xC86A100Bu, "ICSP Protocol is not enabled."},
    {HWQ_UNKNOWN_MICROCONTROLLER, 0xC86A100Cu, "Unknown Microcontroller Device ID."},
    {HWQ_PHY_MODE_NOT_SUPPORTED, 0xC86A100Du, "Current PHY mode is not supported."},
};

TEST(StatusTexts, EveryDocumentedRowInOrder) {
  // Dividing the array's size by that of one row gives the row count. It is an ASSERT because the
  // loop below indexes up to 124 and must not run past a shorter array.
  ASSERT_EQ(sizeof(kStatusRows) / sizeof(kStatusRows[0]), 125u);
  // The text is a std::string so that the comparison looks at the characters and not at two
  // pointers.
  struct Row {
    HWQ_STATUS code;
    std::string text;
  };
  std::vector<Row> table;
// HWQ_STATUS_TABLE applies the macro it is given to each of its rows, so this definition turns
// every row into one push_back. The name is not needed here; kStatusRows supplies the constants.
#define HWQ_COLLECT_ROW(name, code, text) table.push_back({code, text});
  // Has no semicolon of its own because each expanded row ends with one.
  HWQ_STATUS_TABLE(HWQ_COLLECT_ROW)
#undef HWQ_COLLECT_ROW
  ASSERT_EQ(table.size(), 125u);
  for (size_t i = 0; i < 125; ++i) {
    const StatusRow& want = kStatusRows[i];
    SCOPED_TRACE(testing::Message() << "row " << i << " " << want.text);
    // Compares the constant from the header with the written number; the next two lines do the
    // same for the library's row.
    EXPECT_EQ(want.name, want.code) << "the named constant";
    EXPECT_EQ(table[i].code, want.code);
    EXPECT_EQ(table[i].text, want.text);
    // The lookup answers the first row of a code: 0xC86A2011 has two.
    const char* text = HwqGetStatusText(want.code);
    ASSERT_NE(text, nullptr);
    // The row of the read failure holds "Flash read failed", yet looking up its code gives "Flash
    // write failed". Both rows with this code therefore expect the same text.
    EXPECT_STREQ(text, want.code == 0xC86A2011u ? "Flash write failed" : want.text);
  }
  // These three have no row in the table, so the loop above does not cover their values.
  EXPECT_EQ(HWQ_SUCCESS, 0u);
  EXPECT_EQ(HWQ_INVALID_PARAMETER, 1u);
  EXPECT_EQ(HWQ_NO_SLOT_AVAILABLE, 0xFFFFFFFFu);
}

TEST(StatusTexts, CodesWithoutARowHaveNoTextButPrintAFallback) {
  // Two kinds of unknown code: 0xFFFFFFFF and 0x12345678 lie outside the library's code space,
  // while 0xC86A0001 and 0xC86A1006 are gaps inside it, next to codes that do have rows.
  for (HWQ_STATUS code : {HWQ_NO_SLOT_AVAILABLE, 0x12345678u, 0xC86A0001u, 0xC86A1006u}) {
    EXPECT_EQ(HwqGetStatusText(code), nullptr) << std::hex << code;
    // Where the lookup answers null, the variant for printing still gives a string that can go
    // straight into a message. The wording of the fallback is left open; it just must not be
    // empty.
    const char* printed = _HwqStatusTextForPrint(code);
    ASSERT_NE(printed, nullptr);
    EXPECT_STRNE(printed, "");
  }
  // For a known code the variant gives the ordinary text, not the fallback.
  EXPECT_STREQ(_HwqStatusTextForPrint(0xC86A2001), "Adapter handle is invalid");
}

TEST(StatusTexts, TheTableHoldsEveryNamedCodeInItsCodeSpace) {
  // Counts the expanded rows, since an empty table would otherwise pass without a single check.
  int rows = 0;
// The mask drops the top two bits and the low sixteen, which leaves the code space. 0xC86A2001 and
// 0x086A200E both become 0x086A0000, so one comparison serves both kinds of code. #name puts the
// constant's name into the failure message.
#define HWQ_CHECK_ROW(name, code, text)                      \
  ++rows;                                                    \
  EXPECT_TRUE((name & 0x3FFF0000u) == 0x086A0000u) << #name; \
  EXPECT_NE(HwqGetStatusText(name), nullptr) << #name;
  HWQ_STATUS_TABLE(HWQ_CHECK_ROW)
#undef HWQ_CHECK_ROW
  EXPECT_EQ(rows, 125);
}

TEST(StatusCodes, MakingACodeBuildsItAndRegistersNewTextsOnce) {
  // The first argument fills the top two bits, the second the four bits above the low sixteen, and
  // the third those sixteen; 0x08600000 is fixed. Here 0xC0000000 + 0x08600000 + 0x000A0000 +
  // 0x2001 gives 0xC86A2001. This code already has a text, so the new one is dropped.
  EXPECT_EQ(HwqMakeStatusCode(3, 0xA, 0x2001, "another text"), 0xC86A2001u);
  EXPECT_STREQ(HwqGetStatusText(0xC86A2001), "Adapter handle is invalid") << "no second row";
  // When the first and third arguments are both 0 the result is plain 0, without the code space,
  // so it equals HWQ_SUCCESS and keeps that text.
  EXPECT_EQ(HwqMakeStatusCode(0, 0xA, 0, "ignored"), 0u);
  EXPECT_STREQ(HwqGetStatusText(0), "Success");

  // A new warning fills the first free row, where the lookup finds it.
  EXPECT_EQ(HwqMakeStatusCode(0, 0xA, 0x3001, "Test warning"), 0x086A3001u);
  EXPECT_STREQ(HwqGetStatusText(0x086A3001), "Test warning");
  // The same low part as the warning above but with different top bits, hence another code with a
  // row of its own.
  EXPECT_EQ(HwqMakeStatusCode(3, 0xA, 0x3001, "Test error"), 0xC86A3001u);
  EXPECT_STREQ(HwqGetStatusText(0xC86A3001), "Test error");
  // Fields wider than their place do not spill into the code space.
  EXPECT_EQ(HwqMakeStatusCode(7, 0x1A, 0x13002, nullptr), 0xC86A3002u);
  EXPECT_EQ(HwqGetStatusText(0xC86A3002), nullptr) << "a code without a text gets no row";
}

TEST(StatusCodes, AFullTableRegistersNothingMore) {
  // Rows 125 onwards: fill the table to its capacity of 1000 rows.
  static char texts[1000][16];
  // Deliberately makes more calls than can fit. With 125 built-in rows at most 875 are free, so
  // the table is full before the loop ends, however many rows earlier tests have added.
  for (uint32_t i = 0; i < 1000; ++i) {
    snprintf(texts[i], sizeof(texts[i]), "row %u", i);
    HwqMakeStatusCode(0, 0xA, 0x5000 + i, texts[i]);
  }
  // The first new code still gets its row, which shows that the table had room when the loop began
  // and that its rows survive the calls that came too late.
  EXPECT_STREQ(HwqGetStatusText(0x086A5000), "row 0");
  EXPECT_EQ(HwqGetStatusText(0x086A5000 + 999), nullptr) << "no room was left for it";
  // Building the code and registering its text are separate: a full table loses the text, but the
  // caller still gets a usable code and no sign that the text was dropped. Looking it up then
  // gives null, as for any code without a row.
  EXPECT_EQ(HwqMakeStatusCode(0, 0xA, 0x6000, "late"), 0x086A6000u) << "the code is answered";
  EXPECT_EQ(HwqGetStatusText(0x086A6000), nullptr);
}

}  // namespace
