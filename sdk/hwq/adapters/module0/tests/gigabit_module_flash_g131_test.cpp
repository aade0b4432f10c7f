// The G131's flash modules on the device: module sizes and offsets from the shadow-RAM words,
// module reads, module updates (a firmware update authenticated by the firmware, accepted,
// rejected or never answered), the protected region writes, the image erase and verification.
#include "gigabit_module_flash_rig.h"

namespace gbflashtest {
namespace {

// Adds nothing to FlashTest. Its tests open the card themselves, because some need words or bits
// set before the open and others change them afterwards.
class ModuleFlashModules : public FlashTest {};

TEST_F(ModuleFlashModules, ModuleMapFollowsTheShadowRamWords) {
  SmallModuleMap(kProtectedG131);
  HWQ_ADAPTER_HANDLE handle = Open(kProtectedG131, kFull);
  ASSERT_NE(handle, nullptr);
  struct Case {
    uint32_t module;
    bool supported;
    uint32_t size;
  };
  // Firmware and free area: word 0x41 x 4 KB; option ROM: 0x4000 - 8 KB.
  const Case cases[] = {
      {0, true, 4096}, {7, true, 0x2000}, {12, true, 0x1000}, {14, true, 0x1000}, {3, false, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(HwqIsFlashModuleSupported(handle, c.module), c.supported) << c.module;
    uint32_t size = 0;
    if (c.supported) {
      EXPECT_EQ(HwqGetFlashModuleSize(handle, c.module, &size), HWQ_SUCCESS) << c.module;
      EXPECT_EQ(size, c.size) << c.module;
    }
  }
  uint32_t offset = 0;
  // A pointer word with bit 15 set counts in 4 KB units: word 0x10 holds 0x8004, so 4 x 0x1000 =
  // 0x4000, and word 0x40 holds 0x8006, which gives 0x6000.
  EXPECT_EQ(_HwqG131GetFlashModuleOffset(handle, 12, &offset), HWQ_SUCCESS);
  EXPECT_EQ(offset, 0x4000u);
  EXPECT_EQ(_HwqG131GetFlashModuleOffset(handle, 14, &offset), HWQ_SUCCESS);
  EXPECT_EQ(offset, 0x6000u);
  EXPECT_EQ(_HwqG131GetFlashModuleOffset(handle, 7, &offset), HWQ_SUCCESS);
  // The option ROM has no pointer word of its own. It starts right after the two 4 KB shadow-RAM
  // banks, so its offset stays 8192 whatever the map says.
  EXPECT_EQ(offset, 8192u);
  EXPECT_EQ(_HwqG131GetFlashModuleOffset(handle, 0, &offset), HWQ_SUCCESS);
  EXPECT_EQ(offset, 0u);
  // The bit is set on a card that is already open, so the answer of 4096 shows that the valid bank
  // is looked up at each call and not remembered from the open.
  Registers(kProtectedG131).SetBits(kEecd, 1u << 25);
  EXPECT_EQ(_HwqG131GetFlashModuleOffset(handle, 0, &offset), HWQ_SUCCESS);
  EXPECT_EQ(offset, 4096u) << "shadow-RAM bank 1";
  // This call gives the index of the shadow-RAM word that holds the pointer, not the module's
  // offset. Module 0 is found through the register bit instead of a word, so asking for its
  // pointer is refused.
  uint8_t word = 0;
  EXPECT_EQ(HwqGetFlashModulePointer(handle, 12, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x10);
  EXPECT_EQ(HwqGetFlashModulePointer(handle, 14, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x40);
  EXPECT_EQ(HwqGetFlashModulePointer(handle, 0, &word), HWQ_INVALID_PARAMETER);
}

TEST_F(ModuleFlashModules, CorruptedPointersAnswerTheirCode) {
  HWQ_ADAPTER_HANDLE handle = Open(kProtectedG131, kFull);
  ASSERT_NE(handle, nullptr);
  uint32_t value = 0;
  struct Case {
    uint32_t word;
    uint16_t value;
    uint32_t module;
    bool offset;
  };
  // The last field picks the call: true asks for the offset, false for the size. The option ROM's
  // size depends on both pointers, so a bad value in either one fails it, while modules 12 and 14
  // take their size from word 0x41 alone.
  const Case cases[] = {
      {0x10, 0xFFFF, 12, true}, {0x40, 0xFFFF, 14, true},  {0x10, 0xFFFF, 7, false},
      {0x40, 0x0000, 7, false}, {0x41, 0xFFFF, 12, false}, {0x41, 0x0000, 14, false},
  };
  for (const Case& c : cases) {
    // The whole map is put back before each row. Without this the bad word of an earlier row would
    // still be there and could give the expected code in place of the word under test.
    SmallModuleMap(kProtectedG131);
    SetWord(kProtectedG131, c.word, c.value);
    const HWQ_STATUS status = c.offset ? _HwqG131GetFlashModuleOffset(handle, c.module, &value)
                                       : HwqGetFlashModuleSize(handle, c.module, &value);
    EXPECT_EQ(status, 0xC86A2038u) << std::hex << c.word << " " << c.value;
  }
  SmallModuleMap(kProtectedG131);
  SetWord(kProtectedG131, 0x10, 0xFFFF);
  std::vector<uint8_t> buffer(16, 0);
  // The size word 0x41 is still valid here, so the code can only come from the pointer, and the
  // read hands it on unchanged.
  EXPECT_EQ(HwqReadFlashModule(handle, 12, 0, buffer.data(), 16), 0xC86A2038u);
}

TEST_F(ModuleFlashModules, AOneMegabytePartHasNoOptionRom) {
  HWQ_ADAPTER_HANDLE handle = Open(kOpenG131, kFull);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(HwqIsFlashModuleSupported(handle, 7));
  EXPECT_TRUE(HwqIsFlashModuleSupported(handle, 12));
  uint32_t offset = 0;
  // The offset lookup refuses the module by itself, so a caller that skips the support check still
  // gets an error and no offset.
  EXPECT_EQ(_HwqG131GetFlashModuleOffset(handle, 7, &offset), HWQ_INVALID_PARAMETER)
      << "not supported";
}

TEST_F(ModuleFlashModules, ModuleReadsAreCutAtTheModuleEnd) {
  HWQ_ADAPTER_HANDLE handle = Open(kProtectedG131, kFull);
  ASSERT_NE(handle, nullptr);
  // The pattern changes from byte to byte, so a read that starts at a wrong offset would not
  // compare equal.
  const std::vector<uint8_t> bank = Pattern(4096, 3);
  Part(kProtectedG131).Load(0, bank);
  hwqtest::ClearDebugLines();
  // The mask has to be set before the read, or the message about the reduced size would not be
  // recorded for the check below.
  HwqSetDebugMask(0x80000);
  std::vector<uint8_t> buffer(16, 0);
  // 0x0FF8 + 16 = 0x1008 ends 8 bytes past the 4096-byte module, so 8 bytes are read and the call
  // still succeeds. A caller can't tell from the status that the data was cut.
  EXPECT_EQ(HwqReadFlashModule(handle, 0, 0x0FF8, buffer.data(), 16), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Read size reduced to 8"));
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 8, bank.begin() + 0x0FF8));
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 8, buffer.end()), std::vector<uint8_t>(8, 0xFF))
      << "the rest of the buffer is filled, nothing read past the module";
  EXPECT_EQ(HwqReadFlashModule(handle, 0, 5, buffer.data(), 7), HWQ_SUCCESS);
  EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 7, bank.begin() + 5)) << "odd tail";
  // An offset equal to the module's size leaves nothing to read. It is refused rather than cut to
  // zero bytes.
  EXPECT_EQ(HwqReadFlashModule(handle, 0, 4096, buffer.data(), 4), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqG131ReadFlashModule(handle, 5, 0, buffer.data(), 4), HWQ_INVALID_PARAMETER);
}

class ModuleFlashUpdate : public FlashTest {
 protected:
  // Gives the update tests one starting point: firmware at 0x4000, an option ROM of 8 KB below it
  // and a free area at 0x6000.
  HWQ_ADAPTER_HANDLE OpenWithMap() {
    SmallModuleMap(kProtectedG131);
    return Open(kProtectedG131, kFull);
  }
};

// An update does not overwrite the running firmware at 0x4000. The data goes to the free area, the
// update is started once, and the device then reports whether it accepts the new firmware.
TEST_F(ModuleFlashUpdate, AnAuthenticatedFirmwareGoesToTheFreeAreaAndKeepsTheAddress) {
  HWQ_ADAPTER_HANDLE handle = OpenWithMap();
  ASSERT_NE(handle, nullptr);
  uint8_t before[6] = {}, after[6] = {};
  ASSERT_EQ(HwqReadMacAddressFromEeprom(handle, 0, before), HWQ_SUCCESS);
  std::vector<uint8_t> firmware = Pattern(4096, 9);
  EXPECT_EQ(HwqUpdateFlashModule(handle, 12, firmware.data(), 4096), HWQ_SUCCESS);
  EXPECT_EQ(Bytes(kProtectedG131, 0x6000, 4096), firmware) << "written to the free area";
  EXPECT_EQ(Flash(kProtectedG131).UpdatesStarted(), 1u);
  // Done (bit 29) and not rejected (bit 30).
  EXPECT_EQ(BelmuFlashRead(handle, kUpdateControl) & 0x60000000u, 0x20000000u);
  // The address is read again through the library, so this also shows that the shadow RAM can
  // still be read after the update.
  ASSERT_EQ(HwqReadMacAddressFromEeprom(handle, 0, after), HWQ_SUCCESS);
  EXPECT_EQ(memcmp(before, after, 6), 0);
}

TEST_F(ModuleFlashUpdate, RejectedTimedOutAndRefusedUpdatesAnswerTheirCodes) {
  HWQ_ADAPTER_HANDLE handle = OpenWithMap();
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> firmware = Pattern(4096, 1);

  Flash(kProtectedG131).SetAuthentication(sim::GigabitFlash::Authentication::kReject);
  EXPECT_EQ(HwqUpdateFlashModule(handle, 12, firmware.data(), 4096), 0xC86A2039u);

  // A new update is refused while the last one counts as unfinished, as the end of this test
  // shows. The flag makes sure that this call gets as far as the polling.
  Flash(kProtectedG131).SetPreviousUpdateDone(true);
  Flash(kProtectedG131).SetAuthentication(sim::GigabitFlash::Authentication::kNever);
  // This is the simulation's clock, so the 5 seconds of polling are simulated time. The bounds
  // catch both a wait that gives up early and one that runs on.
  const uint64_t start = NowUs();
  EXPECT_EQ(HwqUpdateFlashModule(handle, 12, firmware.data(), 4096), 0xC86A203Bu);
  EXPECT_LE(NowUs() - start, 7000000u) << "about 5 s of polling, then the answer";
  EXPECT_GE(NowUs() - start, 5000000u);

  // The last update never finished: nothing more is written.
  Part(kProtectedG131).Load(0x6000, std::vector<uint8_t>(4096, 0xEE));
  // The count is taken after the update that timed out, which did start. Only a further start
  // would change it.
  const unsigned started = Flash(kProtectedG131).UpdatesStarted();
  EXPECT_EQ(HwqUpdateFlashModule(handle, 12, firmware.data(), 4096), 0xC86A203Au);
  EXPECT_EQ(Bytes(kProtectedG131, 0x6000, 4096), std::vector<uint8_t>(4096, 0xEE));
  EXPECT_EQ(Flash(kProtectedG131).UpdatesStarted(), started);
}

TEST_F(ModuleFlashUpdate, AnUnfinishedEepromDumpFailsTheUpdateWithoutWriting) {
  HWQ_ADAPTER_HANDLE handle = OpenWithMap();
  ASSERT_NE(handle, nullptr);
  // The bit is cleared after the open, so that the update, not the open, is the call that meets
  // the unfinished dump.
  Registers(kProtectedG131).ClearBits(kEecd, kEecdDumpDone);
  Part(kProtectedG131).Load(0x6000, std::vector<uint8_t>(4096, 0xEE));
  std::vector<uint8_t> firmware = Pattern(4096, 2);
  const HWQ_STATUS status = HwqUpdateFlashModule(handle, 12, firmware.data(), 4096);
  EXPECT_NE(status, HWQ_SUCCESS) << "a write that did not happen is not reported done";
  EXPECT_EQ(status, 0xC86A2011u);
  EXPECT_EQ(Bytes(kProtectedG131, 0x6000, 4096), std::vector<uint8_t>(4096, 0xEE));
  EXPECT_EQ(Flash(kProtectedG131).UpdatesStarted(), 0u);
}

TEST_F(ModuleFlashUpdate, AnUpdateInsideAModuleKeepsTheRestOfTheModule) {
  HWQ_ADAPTER_HANDLE handle = OpenWithMap();
  ASSERT_NE(handle, nullptr);
  SetWord(kProtectedG131, 0x10, 0x8003);  // firmware at 12 KB: a 4 KB option ROM
  const std::vector<uint8_t> rom = Pattern(0x1000, 5);
  Part(kProtectedG131).Load(8192, rom);
  std::vector<uint8_t> data(16, 0xC3);
  // Offset 0x100 counts from the module's start, so the 16 bytes land at flash offset 0x2100.
  // Flash is erased in whole sectors, so the bytes around them have to be kept and written back.
  EXPECT_EQ(_HwqG131UpdateFlashModuleAt(handle, 7, 0x100, data.data(), 16), HWQ_SUCCESS);
  std::vector<uint8_t> expected = rom;
  std::fill(expected.begin() + 0x100, expected.begin() + 0x110, 0xC3);
  EXPECT_EQ(Bytes(kProtectedG131, 8192, 0x1000), expected);
  // Data that would run past the module's end is refused before anything is written.
  EXPECT_EQ(_HwqG131UpdateFlashModuleAt(handle, 7, 0xFF8, data.data(), 16), HWQ_INVALID_PARAMETER);
  // 0xFF8 + 16 = 0x1008 is 8 bytes more than the module holds. A read of that range is cut, but an
  // update is refused whole, so even the 8 bytes that would fit stay as they were.
  EXPECT_EQ(Bytes(kProtectedG131, 8192, 0x1000), expected);
}

TEST_F(ModuleFlashUpdate, ProtectedRegionsAreRefusedBeforeAnythingIsWritten) {
  HWQ_ADAPTER_HANDLE handle = OpenWithMap();
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> data(4096, 0x00);
  const std::vector<uint8_t> flash = Part(kProtectedG131).Contents();
  // Equal contents alone would not prove that nothing happened, since a sector could be erased and
  // written back. The erase count rules that out.
  const uint64_t erases = Part(kProtectedG131).Stats().sector_erases;
  struct Case {
    uint32_t offset;
    uint32_t length;
  };
  // The shadow RAM, a region reaching into it, the firmware module and one running into it.
  const Case cases[] = {{0x1000, 4096}, {0x0000, 4096}, {0x4000, 4096}, {0x3000, 8192}};
  // The last range starts in the option ROM at 0x3000 and ends at 0x5000, so it covers the
  // firmware at 0x4000. An overlap is enough for the refusal, even when the start lies outside the
  // protected module.
  for (const Case& c : cases) {
    EXPECT_EQ(HwqWriteFlashRegion(handle, data.data(), c.length, c.offset, nullptr), 0xC86A2035u)
        << std::hex << c.offset;
  }
  EXPECT_EQ(Part(kProtectedG131).Contents(), flash);
  EXPECT_EQ(Part(kProtectedG131).Stats().sector_erases, erases);
  // The same data is accepted in the free area, so the refusals above depend on the range and not
  // on the card's mode alone.
  EXPECT_EQ(HwqWriteFlashRegion(handle, data.data(), 4096, 0x6000, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Bytes(kProtectedG131, 0x6000, 4096), data);
}

class ModuleFlashVerify : public FlashTest {
 protected:
  // Stores a word low byte first, as the shadow RAM lies in flash: word 0x10 with 0x8002 becomes
  // 0x02 at byte 0x20 and 0x80 at byte 0x21. The image must hold at least 2 * word + 2 bytes, as
  // nothing checks it here.
  static void SetImageWord(std::vector<uint8_t>& image, uint32_t word, uint16_t value) {
    image[2 * word] = static_cast<uint8_t>(value);
    image[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  }
  // An image whose shadow RAM (bank 0) and firmware the device holds as well; the firmware
  // pointer at 8 KB leaves no room for an option ROM.
  std::vector<uint8_t> MatchingImage() {
    // The firmware runs from 2 x 4 KB = 0x2000 for one 4 KB unit and so ends at 0x3000, exactly
    // the length of the image built below.
    const uint16_t words[][2] = {{0x10, 0x8002}, {0x40, 0x8004}, {0x41, 0x0001}};
    for (const auto& w : words) SetWord(kProtectedG131, w[0], w[1]);
    for (uint32_t w : {0x2Fu, 0x37u}) SetWord(kProtectedG131, w, 0xFFFF);
    std::vector<uint8_t> image = Pattern(0x3000, 11);
    image[0x25] = 0x40;  // bank 0 valid: bits 7-6 = 01b
    // The words must go in after the pattern, which would overwrite them, and before the load, so
    // that the flash gets the same bytes as the returned image.
    for (const auto& w : words) SetImageWord(image, w[0], w[1]);
    Part(kProtectedG131).Load(0, image);
    return image;
  }
  // Passes the vector's own size as the image length, so a test can hand in a shorter image just
  // by shortening the vector.
  HWQ_STATUS Verify(std::vector<uint8_t>& image, uint32_t* failing) {
    return HwqVerifyFlash(handle_, 0, image.data(), static_cast<uint32_t>(image.size()), failing,
                          nullptr);
  }
  // Null until a test opens the card. Each test builds its image first and must set this before it
  // calls Verify.
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
};

TEST_F(ModuleFlashVerify, TheDeviceMatchesItsImageButForTheSkippedWords) {
  std::vector<uint8_t> image = MatchingImage();
  handle_ = Open(kProtectedG131, kFull);
  ASSERT_NE(handle_, nullptr);
  uint32_t failing = 0xDEAD;
  // Only the image is changed, after its bytes were loaded, so the device keeps the old values and
  // the two really differ.
  image[2 * 0x3F] ^= 0xFF;  // the checksum word is not compared
  image[2 * 0x11 + 1] ^= 0x0F;
  EXPECT_EQ(Verify(image, &failing), HWQ_SUCCESS);
}

TEST_F(ModuleFlashVerify, DifferencesAreFoundWithTheirFlashOffset) {
  std::vector<uint8_t> image = MatchingImage();
  handle_ = Open(kProtectedG131, kFull);
  ASSERT_NE(handle_, nullptr);
  uint32_t failing = 0;
  image[0x100] ^= 0x01;
  EXPECT_EQ(Verify(image, &failing), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(failing, 0x100u);
  // Flipping the same bit again restores the image. Otherwise the difference at 0x100 would be
  // found first and hide the one in the firmware.
  image[0x100] ^= 0x01;
  image[0x2010] ^= 0x80;  // in the firmware
  EXPECT_EQ(Verify(image, &failing), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(failing, 0x2010u);
}

TEST_F(ModuleFlashVerify, AShortImageIsADifferenceNotAReadPastItsEnd) {
  std::vector<uint8_t> image = MatchingImage();
  handle_ = Open(kProtectedG131, kFull);
  ASSERT_NE(handle_, nullptr);
  uint32_t failing = 0;
  std::vector<uint8_t> shorter(image.begin(), image.begin() + 0x2800);
  EXPECT_EQ(Verify(shorter, &failing), HWQ_INVALID_PARAMETER);
  // The image ends at 0x2800, in the middle of the firmware. The offset reported is the start of
  // the module that does not fit, not the point where the image stops.
  EXPECT_EQ(failing, 0x2000u);
}

TEST_F(ModuleFlashVerify, AnOptionRomOfAnotherSizeFailsAt8K) {
  std::vector<uint8_t> image = MatchingImage();
  SetWord(kProtectedG131, 0x10, 0x8004);  // device: option ROM 8 KB to 16 KB
  SetWord(kProtectedG131, 0x40, 0x8006);
  SetImageWord(image, 0x10, 0x8005);  // image: option ROM 8 KB to 20 KB
  SetImageWord(image, 0x40, 0x8006);
  // Bank 0 of the flash gets the image's own bytes, so comparing the shadow RAM finds nothing and
  // the option ROM's size (8 KB against 12 KB) is the first difference.
  Part(kProtectedG131).Load(0, std::vector<uint8_t>(image.begin(), image.begin() + 4096));
  handle_ = Open(kProtectedG131, kFull);
  ASSERT_NE(handle_, nullptr);
  uint32_t failing = 0;
  EXPECT_EQ(Verify(image, &failing), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(failing, 8192u);
}

TEST_F(ModuleFlashVerify, TheOpenPartErasesThroughItsSequencer) {
  HWQ_ADAPTER_HANDLE handle = Open(kOpenG131, kFull);
  ASSERT_NE(handle, nullptr);
  Part(kOpenG131).Fill(0x00);
  const uint64_t erases = Flash(kOpenG131).Sequencer().Commands(3);
  EXPECT_EQ(HwqEraseFlashImage(handle), HWQ_SUCCESS);
  // The count of this command grows by exactly one, so the whole megabyte is erased by a single
  // command and not sector by sector.
  EXPECT_EQ(Flash(kOpenG131).Sequencer().Commands(3), erases + 1);
  const std::vector<uint8_t> all = Part(kOpenG131).Contents();
  EXPECT_EQ(std::count(all.begin(), all.end(), 0xFF), static_cast<long>(all.size()));
  EXPECT_EQ(Model(kOpenG131).Card().SwFwSync() & 0xFFFF, 0u) << "ownership given back";
}

}  // namespace
}  // namespace gbflashtest

namespace gbflashtest {
namespace {

// The progress callback is a plain function pointer, so its lambda cannot capture anything and has
// to leave its values here. A test must clear the list before it uses it.
std::vector<uint32_t> g_progress;

class ModuleFlashSharedImage : public FlashTest {};

TEST_F(ModuleFlashSharedImage, TheFirmwareMovesAndTheFreeAreaTakesItsOldPlace) {
  SmallModuleMap(kProtectedG131);
  HWQ_ADAPTER_HANDLE handle = Open(kProtectedG131, kFull);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> image = Pattern(0x6000, 21);
  image[0x25] = 0x40;  // shadow RAM in bank 0
  const uint16_t words[][2] = {{0x10, 0x8004}, {0x40, 0x8006}, {0x41, 0x0001}, {0x20, 0x1234}};
  for (const auto& w : words) {
    image[2 * w[0]] = static_cast<uint8_t>(w[1]);
    image[2 * w[0] + 1] = static_cast<uint8_t>(w[1] >> 8);
  }
  image[0x4000 + 2 * 0x29] = 0x00;  // the new firmware's mDNS size word: 0, counted as none
  image[0x4000 + 2 * 0x29 + 1] = 0x00;
  g_progress.clear();
  // Flags bit 2: the option ROM stays as it is. The protected part of the shared image write
  // (the shadow RAM's words follow it there).
  EXPECT_EQ(
      _HwqG131WriteProtectedFlashImageEx(
          handle, image.data(), static_cast<uint32_t>(image.size()), 0x4,
          +[](uint64_t done, uint64_t) { g_progress.push_back(static_cast<uint32_t>(done)); }),
      HWQ_SUCCESS);
  // No room between the image's low module and the running firmware: the new one goes after
  // the running one (0x4000 + 4 KB), and the free area becomes the old firmware's place.
  EXPECT_EQ(Bytes(kProtectedG131, 0x5000, 0x1000),
            std::vector<uint8_t>(image.begin() + 0x4000, image.begin() + 0x5000));
  EXPECT_EQ(Flash(kProtectedG131).UpdatesStarted(), 1u);
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 0x40, &value), HWQ_SUCCESS);
  // The device and the image both had 0x8006 in this word, so 0x8004 was worked out during the
  // write: 4 x 4 KB = 0x4000, where the old firmware lies.
  EXPECT_EQ(value, 0x8004);
  EXPECT_EQ(HwqReadEeprom16(handle, 0x41, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x0001);
  // The whole list is compared, so a report that is missing, repeated or out of order fails the
  // test.
  EXPECT_EQ(g_progress, (std::vector<uint32_t>{0, 30, 70}));
}

TEST_F(ModuleFlashSharedImage, AFirmwareThatDoesNotFitIsRefusedBeforeAnyWrite) {
  SmallModuleMap(kProtectedG131);
  HWQ_ADAPTER_HANDLE handle = Open(kProtectedG131, kFull);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> image(0x6000, 0xFF);
  image[0x25] = 0x40;
  // The free-area word differs on purpose from the device's 0x8006, so the check at the end would
  // notice if the image's map had been written.
  const uint16_t words[][2] = {{0x10, 0x8004}, {0x40, 0x8005}, {0x41, 0x01FF}};
  for (const auto& w : words) {
    image[2 * w[0]] = static_cast<uint8_t>(w[1]);
    image[2 * w[0] + 1] = static_cast<uint8_t>(w[1] >> 8);
  }
  // The image claims a firmware of 0x1FF000 bytes: more than the image holds.
  EXPECT_EQ(HwqWriteSharedFlashImageEx(handle, image.data(), static_cast<uint32_t>(image.size()),
                                       0x4, nullptr),
            0xC86A2010u);
  EXPECT_EQ(Flash(kProtectedG131).UpdatesStarted(), 0u);
  uint16_t value = 0;
  EXPECT_EQ(HwqReadEeprom16(handle, 0x40, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x8006) << "the device's map is untouched";
}

}  // namespace
}  // namespace gbflashtest
