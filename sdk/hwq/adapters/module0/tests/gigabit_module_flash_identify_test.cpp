// Finding, mapping and identifying the flash of the server parts, and the flash slots around it:
// the flash id register of the G131, the bit-banged JEDEC identification, the protected part's
// catch-all row, the window of the G128 with the size its NVM configuration allows, the parts
// without flash, and the FLA erase.
#include "gigabit_module_flash_rig.h"

namespace gbflashtest {
namespace {

// Adds nothing to FlashTest. Several tests change registers or flash bytes before the open, since
// the flash is found and identified while the card is being opened.
class ModuleFlashIdentify : public FlashTest {};

TEST_F(ModuleFlashIdentify, TheFlashIdRegisterNamesThePartOrNoFlash) {
  // Opened without the full access flags, so that the calls in the loop, made directly on the
  // internal function, are what fills in FlashInfo.
  HWQ_ADAPTER_HANDLE handle = Open(kOpenG131, kNvmWanted);
  ASSERT_NE(handle, nullptr);
  HWQ_DEVICE device{};
  ASSERT_EQ(HwqGetDeviceInformation(hwqtest::Location(gbmodule::Address(kOpenG131)), &device),
            HWQ_SUCCESS);
  struct Case {
    uint32_t reg;
    uint16_t id;
    HWQ_STATUS status;
  };
  // The maker is in bits 8-15. In 0x00201C00 it is 0x1C and the part byte 0x20 comes from bits
  // 16-23, giving 0x1C20. In 0x4125BF00 the maker 0xBF makes it 0x41 from bits 24-31, giving
  // 0xBF41. The last row has a low byte of 0 but all ones above it, which also counts as no flash.
  const Case cases[] = {
      {0x4125BF00, 0xBF41, HWQ_SUCCESS},  // maker 0xBF: the part byte from bits 24-31
      {0x00201C00, 0x1C20, HWQ_SUCCESS},
      {0x000000FF, 0xFFFF, 0xC86A200D},  // low byte 0xFF: no flash
      {0xFFFFFF00, 0xFFFF, 0xC86A200D},
  };
  for (const Case& c : cases) {
    // The rows share one handle and the good ones come first, so the failing rows also show that
    // the id and address of an earlier success are cleared.
    Registers(kOpenG131).Poke(kFlashIdRegister, c.reg);
    EXPECT_EQ(_HwqBelmuSetFlashAddress(handle, &device), c.status) << std::hex << c.reg;
    EXPECT_EQ(handle->FlashInfo.FlashId, c.id) << std::hex << c.reg;
    if (c.status == HWQ_SUCCESS) {
      EXPECT_EQ(handle->FlashInfo.PhysicalAddress, handle->RegisterSetPhysicalAddress + 0x20000);
    } else {
      EXPECT_EQ(handle->FlashInfo.PhysicalAddress, 0u);
    }
  }
}

TEST_F(ModuleFlashIdentify, TheOpenG131IsIdentifiedOverItsSerialBus) {
  HWQ_ADAPTER_HANDLE handle = Open(kOpenG131, kFull);
  ASSERT_NE(handle, nullptr);
  // The tests here see three modes: 1 for this open part, 0 for the protected one and 2 for a card
  // without flash.
  EXPECT_EQ(HwqGetFlashMode(handle), 1u);
  uint16_t id = 0;
  uint32_t size = 0;
  EXPECT_EQ(HwqGetFlashId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0xC220) << "the JEDEC answer of the card's part";
  EXPECT_EQ(HwqGetFlashSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0x100000u);
  EXPECT_EQ(handle->FlashInfo.MappedWindow, nullptr) << "the sequencer needs no window";
  EXPECT_EQ(handle->FlashInfo.SequencerControlRegister, 0x12048u);
  EXPECT_EQ(handle->FlashInfo.SequencerDataRegister, 0x1204Cu);
  EXPECT_EQ(handle->FlashInfo.SequencerByteCountRegister, 0x12050u);
  EXPECT_EQ(handle->FlashInfo.ClockRegister, 0x1201Cu);
  // The flash is reached through the sequencer.
  Part(kOpenG131).Load(0x1234, {0x5A, 0xA5});
  uint16_t value = 0;
  EXPECT_EQ(HwqReadFlash16(handle, 0x1234, &value), HWQ_SUCCESS);
  // The byte at the lower address becomes the low half: 0x5A at 0x1234 and 0xA5 after it read as
  // 0xA55A.
  EXPECT_EQ(value, 0xA55A);
}

TEST_F(ModuleFlashIdentify, TheProtectedG131TakesTheProtectedRowAndItsSizeCode) {
  HWQ_ADAPTER_HANDLE handle = Open(kProtectedG131, kFull);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwqGetFlashMode(handle), 0u);
  HWQ_FLASH_INFO info{};
  EXPECT_EQ(HwqGetFlashInformation(handle, &info), HWQ_SUCCESS);
  // This id belongs to the table row for protected parts and is not an answer from the chip, so it
  // can't be used to tell which part is fitted.
  EXPECT_EQ(info.FlashId, 0xFAFA);
  EXPECT_EQ(info.UsableSize, 0x200000u) << "0x10000 << code 5";
  EXPECT_EQ(info.PhysicalSize, 0x200000u);
  EXPECT_STREQ(info.PartInfo.Name, "Protected Flash");
  char name[64];
  // Holds the buffer's size on the way in, so it must be set before the call.
  uint32_t length = sizeof name;
  EXPECT_EQ(HwqGetFlashName(handle, name, &length), HWQ_SUCCESS);
  EXPECT_STREQ(name, "Protected Flash");
  // Protected mode: no image erase or image write of the whole part.
  EXPECT_EQ(HwqEraseFlashImage(handle), 0xC86A0003u);
  uint8_t byte = 0;
  EXPECT_EQ(HwqWriteFlashImage(handle, &byte, 1, nullptr), 0xC86A0003u);
}

TEST_F(ModuleFlashIdentify, AG131WithoutFlashGetsNoFlashSlots) {
  // The bit is cleared before the open, because that is where the card is given its flash
  // functions.
  Registers(kOpenG131).ClearBits(kEecd, kEecdFlashPresent);
  HWQ_ADAPTER_HANDLE handle = Open(kOpenG131, kFull);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwqGetFlashMode(handle), 2u);
  uint8_t value = 0;
  EXPECT_EQ(HwqReadFlash8(handle, 0, &value), 0xC86A0003u);
  EXPECT_EQ(HwqEraseFlashImage(handle), 0xC86A0003u);
  EXPECT_FALSE(HwqIsFlashModuleSupported(handle, 0));
  uint32_t size = 1;
  // Two codes are in play: an operation the card does not have answers 0xC86A0003, while asking
  // for the size answers 0xC86A200D for no flash. The size starts at 1, so the 0 must have been
  // written by the failing call.
  EXPECT_EQ(HwqGetFlashSize(handle, &size), 0xC86A200Du);
  EXPECT_EQ(size, 0u);
}

TEST_F(ModuleFlashIdentify, PartsWithoutFlashOrNotAskedForItAnswerNoFlash) {
  uint32_t size = 1;
  HWQ_ADAPTER_HANDLE g130 = Open(kG130, kFull);
  ASSERT_NE(g130, nullptr);
  EXPECT_EQ(HwqGetFlashSize(g130, &size), 0xC86A200Du);
  EXPECT_EQ(size, 0u);
  uint16_t id = 0;
  EXPECT_EQ(HwqGetFlashId(g130, &id), 0xC86A200Du);
  EXPECT_EQ(id, 0xFFFF);

  // This card does have flash, but the flags given here do not ask for it. It must look the same
  // as a card without any, and no window may be mapped.
  HWQ_ADAPTER_HANDLE unwanted = Open(kWindowG128, kNvmWanted);
  ASSERT_NE(unwanted, nullptr);
  size = 1;
  EXPECT_EQ(HwqGetFlashSize(unwanted, &size), 0xC86A200Du);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(unwanted->FlashInfo.MappedWindow, nullptr);
}

TEST_F(ModuleFlashIdentify, TheG128MapsItsWindowAndProgramsTheOpcodeRegister) {
  // The first flash byte is read during the open and printed, so the byte, the cleared lines and
  // the mask all have to be in place before it.
  Part(kWindowG128).Load(0, {0x3C});
  hwqtest::ClearDebugLines();
  HwqSetDebugMask(0x200);
  HWQ_ADAPTER_HANDLE handle = Open(kWindowG128, kFull);
  ASSERT_NE(handle, nullptr);
  uint16_t id = 0;
  EXPECT_EQ(HwqGetFlashId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0xC220);
  // Chip erase 0xC7 and 4 KB sector erase 0x20 of the part's row.
  EXPECT_EQ(Registers(kWindowG128).Peek(kFlop), 0x20C7u);
  EXPECT_TRUE(hwqtest::Printed("Workaround for first FLASH read: value 0x3C"));
  void* window = nullptr;
  uint64_t physical = 0;
  EXPECT_EQ(HwqGetFlashAddress(handle, &window, &physical), HWQ_SUCCESS);
  EXPECT_NE(window, nullptr);
  // The flash window starts 0x20000 bytes, or 128 KB, above the registers in the same BAR.
  EXPECT_EQ(physical, handle->RegisterSetPhysicalAddress + 0x20000);
  Part(kWindowG128).Load(0x10, {0x11, 0x22, 0x33, 0x44});
  uint32_t value = 0;
  EXPECT_EQ(HwqReadFlash32(handle, 0x10, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x44332211u);
}

TEST_F(ModuleFlashIdentify, ALargerPartIsCappedToTheConfiguredSize) {
  // Size code 4 without the adjustment bit: 0x100000 less the 128 KB reserve.
  Registers(kWindowG128).Poke(kNvmConfigG128, 0x400);
  hwqtest::ClearDebugLines();
  HwqSetDebugMask(0x200);
  HWQ_ADAPTER_HANDLE handle = Open(kWindowG128, kFull);
  ASSERT_NE(handle, nullptr);
  HWQ_FLASH_INFO info{};
  EXPECT_EQ(HwqGetFlashInformation(handle, &info), HWQ_SUCCESS);
  // 0x100000 - 0x20000 = 0xE0000. The part itself keeps its 2 MB in PhysicalSize, so the two sizes
  // differ and accesses are checked against the smaller one.
  EXPECT_EQ(info.UsableSize, 0xE0000u);
  EXPECT_EQ(info.PhysicalSize, 0x200000u);
  EXPECT_TRUE(hwqtest::Printed("Physical flash size is larger than EEPROM setting"));
  uint8_t value = 0;
  // 0xE0000 is the first offset past the usable size. The chip has a byte there, but the library
  // refuses it.
  EXPECT_EQ(HwqReadFlash8(handle, 0xE0000, &value), HWQ_INVALID_PARAMETER)
      << "no access beyond the usable size";
}

TEST_F(ModuleFlashIdentify, WriteEnableAndTheFlaEraseOfTheG128) {
  HWQ_ADAPTER_HANDLE handle = Open(kWindowG128, kFull);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(HwqFlashWriteEnable(handle), HWQ_SUCCESS);
  // Bits 5-4 of this register hold the write state: 2 after enabling, 1 after disabling.
  EXPECT_EQ((Registers(kWindowG128).Peek(kEecd) >> 4) & 3, 2u);
  EXPECT_EQ(HwqWriteFlash8(handle, 0x40, 0x5A), HWQ_SUCCESS);
  EXPECT_EQ(HwqFlashWriteDisable(handle), HWQ_SUCCESS);
  EXPECT_EQ((Registers(kWindowG128).Peek(kEecd) >> 4) & 3, 1u);
  EXPECT_EQ(Bytes(kWindowG128, 0x40, 1), std::vector<uint8_t>{0x5A});
  // With writes disabled the call still answers success and the byte is dropped, so only reading
  // the flash back shows that nothing was stored.
  EXPECT_EQ(HwqWriteFlash8(handle, 0x41, 0x00), HWQ_SUCCESS);
  EXPECT_EQ(Bytes(kWindowG128, 0x41, 1), std::vector<uint8_t>{0xFF}) << "writes disabled";

  Part(kWindowG128).Fill(0x00);
  // Taken while writes are disabled. The erase has to work from that state and put the register
  // back afterwards, so a caller's write setting survives it.
  const uint32_t eecd = static_cast<uint32_t>(Registers(kWindowG128).Peek(kEecd));
  const uint64_t chip_erases = Part(kWindowG128).Stats().chip_erases;
  EXPECT_EQ(HwqEraseFlashImage(handle), HWQ_SUCCESS);
  // One chip erase clears the whole part, and the fill with 0x00 before it makes the change to
  // 0xFF visible in every byte.
  EXPECT_EQ(Part(kWindowG128).Stats().chip_erases, chip_erases + 1);
  const std::vector<uint8_t> all = Part(kWindowG128).Contents();
  EXPECT_EQ(std::count(all.begin(), all.end(), 0xFF), static_cast<long>(all.size()));
  EXPECT_EQ(static_cast<uint32_t>(Registers(kWindowG128).Peek(kEecd)), eecd)
      << "the EEPROM control comes back as it was";
}

}  // namespace
}  // namespace gbflashtest
