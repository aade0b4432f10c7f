// The NVM modules of the 10 GbE cards' flash on the NIC model: where the pointer words put them,
// their sizes, module reads, combined images, module updates (the T104's free area taking turns
// with module 12, the T106's free-area write with the firmware's authentication and apply) and
// the T106 update image check, with the refusals that write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../tarvo_i_modules.h"
#include "tenge_card_rig.h"

namespace {

using namespace tengecard;

// Drives the adapter's flash module calls on a modelled card, then checks the model behind them:
// its flash contents, its NVM words and its log of host commands. The fixture writes pointer words
// into the NVM, opens a handle and brings the checksum up to date before a test makes its own
// calls. A T106 update is looked for in the free area, followed by command 0x34, while a T104
// update swaps two pointer words. T106ImageCard adds manifests to the flash and builds a combined
// image from it. Logs grow through a test, so sizes taken before a call mark where its own entries
// start.
constexpr uint32_t kModuleFlashUse = 0x20000000 | 0x40000000;

// Pointer words and the free-area size word, as the data model lays them out.
constexpr uint32_t kT104Firmware = 0x0F, kT104FreeArea = 0x3E;
constexpr uint32_t kOptionRomWord = 0x05, kPhyWord = 0x04;
constexpr uint32_t kT106Firmware = 0x3A, kT106FreeArea = 0x40, kT106FreeAreaSectors = 0x41;

// Makes a pointer word: bit 15 set, and the byte address in 4 KiB sectors below it, so 0x20000
// gives 0x8020. The address must be sector-aligned, as the division drops the rest, and below
// 0x8000000 so that the sector number stays clear of bit 15.
uint16_t Sectors(uint32_t bytes) {
  return static_cast<uint16_t>(0x8000 | bytes / 0x1000);
}

// Byte i is seed + 7i modulo 256. As 7 is odd, 256 neighbouring bytes all differ, so data that
// lands a few bytes off is noticed. Two seeds give patterns that differ at every index.
std::vector<uint8_t> Pattern(uint32_t bytes, uint8_t seed) {
  std::vector<uint8_t> data(bytes);
  for (uint32_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
  return data;
}

// Tests call T106() or T104() first, since these choose the card that the other helpers look at.
// The helpers read and load the model directly, not through the adapter, so an adapter read that
// is wrong in the same way as its write cannot hide the error.
class FlashModuleCard : public CardTest {
 protected:
  // T106 layout: option ROM at 0x20000, PHY firmware at 0x60000, firmware at 0x40000, free area
  // at 0x80000, modules of 32 sectors.
  HWQ_ADAPTER_HANDLE T106() {
    UseCard(0x1563);
    sim::NvmImageFile& nvm = Function().Card().Nvm();
    nvm.Write(kOptionRomWord, Sectors(0x20000));
    nvm.Write(kPhyWord, Sectors(0x60000));
    nvm.Write(kT106Firmware, Sectors(0x40000));
    nvm.Write(kT106FreeArea, Sectors(0x80000));
    // 0x20 sectors of 0x1000 bytes make 0x20000, the size the tests expect for modules 7, 9, 12
    // and 14.
    nvm.Write(kT106FreeAreaSectors, 0x20);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kModuleFlashUse);
    // The words above went straight into the NVM image, past the adapter, so the checksum has not
    // yet followed them. EXPECT is used because ASSERT returns without a value and does not
    // compile in a function that returns a handle.
    EXPECT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
    return handle;
  }
  // T104 layout: firmware at 0x10000 (the card's own), free area at 0x50000.
  HWQ_ADAPTER_HANDLE T104() {
    UseCard(0x1528);
    sim::NvmImageFile& nvm = Function().Card().Nvm();
    // The firmware at 0x10000 and the free area at 0x50000 are 0x40000 apart, which is the module
    // size, so the two areas adjoin without overlapping.
    nvm.Write(kT104FreeArea, Sectors(0x50000));
    HWQ_ADAPTER_HANDLE handle = OpenOk(kModuleFlashUse);
    EXPECT_EQ(HwqUpdateEepromChecksum(handle), HWQ_SUCCESS);
    return handle;
  }
  std::vector<uint8_t> Flash() { return Function().Card().Flash()->Contents(); }
  std::vector<uint8_t> FlashAt(uint32_t at, uint32_t bytes) {
    // The copy needs a name: two calls of Flash() would give iterators into two different vectors.
    // The range is not checked, so at + bytes must lie within the part.
    const std::vector<uint8_t> flash = Flash();
    return {flash.begin() + at, flash.begin() + at + bytes};
  }
  void PutFlash(uint32_t at, const std::vector<uint8_t>& bytes) {
    Function().Card().Flash()->Load(at, bytes);
  }
  // Commands of one code the firmware took since `from`.
  std::vector<sim::TengeHostCommand> Commands(uint8_t code, size_t from = 0) {
    std::vector<sim::TengeHostCommand> out;
    // `from` is an index into the whole log, normally the log's size noted earlier. Left at 0, it
    // also takes in what was sent while the card was being opened.
    const std::vector<sim::TengeHostCommand> all = Function().HostCommands();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].bytes[0] == code) out.push_back(all[i]);
    return out;
  }
};

TEST_F(FlashModuleCard, T106ModulesAndTheirSizes) {
  HWQ_ADAPTER_HANDLE handle = T106();
  for (uint32_t module : {0u, 7u, 9u, 12u, 14u})
    EXPECT_TRUE(HwqIsFlashModuleSupported(handle, module));
  for (uint32_t module : {1u, 8u, 13u, 15u})
    EXPECT_FALSE(HwqIsFlashModuleSupported(handle, module));

  // Each module with the NVM word that holds its pointer. The sizes are equal because they come
  // from the one free-area size word, 0x20 sectors, and not from a size per module.
  const struct {
    uint32_t module;
    uint8_t word;
    uint32_t size;
  } cases[] = {{7, 0x05, 0x20000}, {9, 0x04, 0x20000}, {12, 0x3A, 0x20000}, {14, 0x40, 0x20000}};
  for (const auto& c : cases) {
    uint8_t word = 0;
    uint32_t size = 0;
    EXPECT_EQ(HwqGetFlashModulePointer(handle, c.module, &word), HWQ_SUCCESS);
    EXPECT_EQ(word, c.word) << c.module;
    EXPECT_EQ(HwqGetFlashModuleSize(handle, c.module, &size), HWQ_SUCCESS);
    EXPECT_EQ(size, c.size) << c.module;
  }
  uint32_t size = 0;
  EXPECT_EQ(HwqGetFlashModuleSize(handle, 0, &size), HWQ_SUCCESS);
  // Module 0 does not follow the free-area size word: it is one bank of 0x4000 bytes, or 0x2000
  // words.
  EXPECT_EQ(size, 0x4000u);
  EXPECT_EQ(HwqGetFlashModuleSize(handle, 3, &size), HWQ_INVALID_PARAMETER);
  uint8_t word = 0;
  EXPECT_EQ(HwqGetFlashModulePointer(handle, 3, &word), HWQ_INVALID_PARAMETER);

  // An unset free-area size: every module size is refused.
  ASSERT_EQ(HwqWriteEeprom16(handle, kT106FreeAreaSectors, 0xFFFF), HWQ_SUCCESS);
  // Module 7's own pointer is still good here; the shared size word alone causes the refusal.
  EXPECT_EQ(HwqGetFlashModuleSize(handle, 7, &size), HWQ_SHADOW_RAM_POINTERS_CORRUPTED);
}

TEST_F(FlashModuleCard, T106ModuleReadTakesWholeDwordsThenSingleBytes) {
  HWQ_ADAPTER_HANDLE handle = T106();
  PutFlash(0x40000, Pattern(0x40, 0x31));
  // Taken after the handle is open, so the count below covers the module read alone.
  const size_t before = Function().HostCommands().size();
  uint8_t buffer[7] = {};
  ASSERT_EQ(HwqReadFlashModule(handle, 12, 0x10, buffer, 7), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 7), FlashAt(0x40010, 7));
  // One read of 4 bytes, then three single reads.
  EXPECT_EQ(Commands(0x30, before).size(), 4u);

  // A read past the module's end is cut short, the rest 0xFF.
  std::vector<uint8_t> tail(16, 0);
  // Module 7 starts at 0x20000, so this read starts at flash address 0x3FFF8 and has 8 bytes left
  // before the end. The buffer begins as zeros, which shows that the 0xFF bytes are written by the
  // call.
  ASSERT_EQ(HwqReadFlashModule(handle, 7, 0x20000 - 8, tail.data(), 16), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(tail.begin(), tail.begin() + 8), FlashAt(0x40000 - 8, 8));
  for (size_t i = 8; i < 16; ++i) EXPECT_EQ(tail[i], 0xFF);
  // An offset equal to the module's size is refused, not cut down to a read of nothing.
  EXPECT_EQ(HwqReadFlashModule(handle, 7, 0x20000, tail.data(), 4), HWQ_INVALID_PARAMETER);
}

TEST_F(FlashModuleCard, T106ModuleUpdateGoesToTheFreeAreaAndIsAuthenticated) {
  HWQ_ADAPTER_HANDLE handle = T106();
  // Taken after T106() has written its layout, so a later difference comes from the update.
  const std::vector<uint16_t> before_nvm = Nvm();
  std::vector<uint8_t> rom = Pattern(0x800, 0x11);
  const size_t before = Function().HostCommands().size();
  ASSERT_EQ(HwqUpdateFlashModule(handle, 7, rom.data(), static_cast<uint32_t>(rom.size())),
            HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x80000, 0x800), rom);
  const std::vector<sim::TengeHostCommand> auth = Commands(0x34, before);
  ASSERT_EQ(auth.size(), 1u);
  // Byte 4 tells the firmware which kind of module is waiting: 0xFE for module 7, 0x05 for module
  // 9 and 0x01 for module 12 in these tests.
  EXPECT_EQ(std::vector<uint8_t>(auth[0].bytes.begin(), auth[0].bytes.begin() + 5),
            (std::vector<uint8_t>{0x34, 0x00, 0x01, 0xFF, 0xFE}));
  // Command 0x38 applies new firmware; an option ROM update ends with the authentication.
  EXPECT_TRUE(Commands(0x38, before).empty());
  // The LAN address is the card's and the NVM's checksum holds.
  const std::vector<uint16_t> nvm = Nvm();
  for (uint32_t w = 0x70; w < 0x74; ++w) EXPECT_EQ(nvm[w], before_nvm[w]) << w;
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
}

TEST_F(FlashModuleCard, T106FirmwareModuleIsAppliedOrItsFailuresReported) {
  HWQ_ADAPTER_HANDLE handle = T106();
  std::vector<uint8_t> firmware = Pattern(0x400, 0x5A);
  const uint32_t bytes = static_cast<uint32_t>(firmware.size());
  ASSERT_EQ(HwqUpdateFlashModule(handle, 12, firmware.data(), bytes), HWQ_SUCCESS);
  // Counted from the start of the log, so this also shows that opening the card sent no
  // authentication.
  ASSERT_EQ(Commands(0x34).size(), 1u);
  EXPECT_EQ(Commands(0x34)[0].bytes[4], 0x01);
  EXPECT_EQ(Commands(0x38).size(), 1u);

  // Authentication still succeeds here and the apply does not finish; the caller gets the
  // authentication timeout status for that too.
  Function().SetApplyStalls(true);
  EXPECT_EQ(HwqUpdateFlashModule(handle, 12, firmware.data(), bytes),
            HWQ_FIRMWARE_AUTHENTICATION_TIMEOUT);
  // Each fault is switched off before the next one, or the next result could come from the earlier
  // fault.
  Function().SetApplyStalls(false);

  Function().SetAuthenticationFails(true);
  const size_t before = Function().HostCommands().size();
  EXPECT_EQ(HwqUpdateFlashModule(handle, 12, firmware.data(), bytes),
            HWQ_FLASH_AUTHENTICATION_FAILED);
  EXPECT_TRUE(Commands(0x38, before).empty()) << "no apply after a refused authentication";
  Function().SetAuthenticationFails(false);

  // Another update under way (SW_FW_SYNC bit 9): refused before the flash is touched.
  Function().Card().SetSyncStuck(1u << 9);
  // The updates above have already written flash, so the refusal is judged by an unchanged count
  // and not by an empty log.
  const size_t writes = Function().FlashWrites().size();
  EXPECT_EQ(HwqUpdateFlashModule(handle, 12, firmware.data(), bytes), HWQ_UPDATE_IN_PROGRESS);
  EXPECT_EQ(Function().FlashWrites().size(), writes);
}

TEST_F(FlashModuleCard, T106PhyFirmwareSetsItsVersionWordAndAShortOneIsRefused) {
  HWQ_ADAPTER_HANDLE handle = T106();
  std::vector<uint8_t> phy = Pattern(0x600, 0x20);
  // The last two bytes of the image carry the version, high byte first: 0x12, 0x34 becomes 0x1234
  // in NVM word 0x19.
  phy[0x5FE] = 0x12;
  phy[0x5FF] = 0x34;
  ASSERT_EQ(HwqUpdateFlashModule(handle, 9, phy.data(), 0x600), HWQ_SUCCESS);
  EXPECT_EQ(Nvm()[0x19], 0x1234);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);
  EXPECT_EQ(Commands(0x34).back().bytes[4], 0x05);

  // Erases are counted as well as writes, since an erase alone would already destroy what the free
  // area held.
  const size_t writes = Function().FlashWrites().size();
  const size_t erases = Function().FlashErases().size();
  // One byte less than the 0x600 accepted above.
  EXPECT_EQ(HwqUpdateFlashModule(handle, 9, phy.data(), 0x5FF), HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(Function().FlashWrites().size(), writes);
  EXPECT_EQ(Function().FlashErases().size(), erases);
}

TEST_F(FlashModuleCard, UpdateAtAnOffsetMergesIntoTheWholeModule) {
  HWQ_ADAPTER_HANDLE handle = T106();
  // The module's present contents have to be in flash first, because the update reads them and
  // lays the patch over them. Bytes 0x100 to 0x11F come from the patch and the others from here,
  // and the full 0x20000 bytes go to the free area.
  const std::vector<uint8_t> old_rom = Pattern(0x20000, 0x44);
  PutFlash(0x20000, old_rom);
  std::vector<uint8_t> patch(0x20, 0xA5);
  ASSERT_EQ(_HwqT106UpdateFlashModuleAt(handle, 7, 0x100, patch.data(), 0x20), HWQ_SUCCESS);
  std::vector<uint8_t> expected = old_rom;
  std::memcpy(expected.data() + 0x100, patch.data(), 0x20);
  EXPECT_EQ(FlashAt(0x80000, 0x20000), expected);
  // Past the module's end: refused, nothing written.
  const size_t writes = Function().FlashWrites().size();
  // 0x1FFF0 + 0x20 = 0x20010, which is 0x10 bytes past the module's end.
  EXPECT_EQ(_HwqT106UpdateFlashModuleAt(handle, 7, 0x20000 - 0x10, patch.data(), 0x20),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(Function().FlashWrites().size(), writes);
}

TEST_F(FlashModuleCard, T106FirmwareVersionFromTheFirmwareModule) {
  HWQ_ADAPTER_HANDLE handle = T106();
  // The minor number comes first in flash and the major number second, so 0x07, 0x03 reads as 3.7.
  PutFlash(0x40000 + 0x290, {0x07, 0x03});
  char text[HWQ_TARVO_FIRMWARE_VERSION_CHARS] = {};
  ASSERT_EQ(HwqGetFirmwareVersion(handle, text), HWQ_SUCCESS);
  EXPECT_STREQ(text, "REV:3.7");
}

// ---- Combined images ----------------------------------------------------------------------

// A whole T106 flash image: the card's NVM as bank 0, its module layout, manifests as the card's.
class T106ImageCard : public FlashModuleCard {
 protected:
  // The order matters: layout, then manifests, then the flash copy, then the NVM words over the
  // copy's start. An untouched image_ therefore carries the same manifests and pointers as the
  // card, and a test changes just the bytes it is about.
  void SetUp() override {
    handle_ = T106();
    // The running manifests: module 12 at its start, module 7 and 9 at their end less 0x294.
    for (uint32_t manifest : {0x40000u, 0x20000u + 0x20000 - 0x294, 0x60000u + 0x20000 - 0x294}) {
      std::vector<uint8_t> bytes(0x294, 0);
      // Read as a little-endian dword at 0x18, the bytes 00 00 02 00 give 0x20000, the module size
      // of this layout.
      bytes[0x18] = 0x00, bytes[0x1A] = 0x02;  // module size
      bytes[0x28] = 5;                         // security revision
      bytes[0x3C] = 0x21;                      // module id
      // The values wrap after 255, so the last of the 260 bytes, at index 259, is 3.
      for (uint32_t i = 0; i < 260; ++i) bytes[0x80 + i] = static_cast<uint8_t>(i);
      // Low byte first this is 0x1563, the device id T106() passes to UseCard.
      bytes[0x284] = 0x63, bytes[0x285] = 0x15;
      PutFlash(manifest, bytes);
    }
    // Copied after the manifests are in place; taken earlier, the image would lack them.
    image_ = Flash();
    const std::vector<uint16_t> nvm = Nvm();
    for (uint32_t w = 0; w < 0x2000 && w < nvm.size(); ++w) {
      // Words are stored low byte first: word 0x3A, holding 0x8040, becomes 0x40 at byte 0x74 and
      // 0x80 at byte 0x75. The 0x2000 words fill bank 0, bytes 0 to 0x3FFF.
      image_[2 * w] = static_cast<uint8_t>(nvm[w]);
      image_[2 * w + 1] = static_cast<uint8_t>(nvm[w] >> 8);
    }
  }
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  std::vector<uint8_t> image_;
};

TEST_F(T106ImageCard, ModulesComeFromTheValidBank) {
  uint8_t* start = nullptr;
  uint32_t size = 0;
  const uint32_t bytes = static_cast<uint32_t>(image_.size());
  ASSERT_EQ(HwqGetModuleFromComboImage(handle_, 12, image_.data(), bytes, &start, &size),
            HWQ_SUCCESS);
  // The result points into the caller's buffer and is not a copy, so it lasts no longer than that
  // buffer.
  EXPECT_EQ(start, image_.data() + 0x40000);
  EXPECT_EQ(size, 0x20000u);
  ASSERT_EQ(HwqGetModuleFromComboImage(handle_, 0, image_.data(), bytes, &start, &size),
            HWQ_SUCCESS);
  EXPECT_EQ(start, image_.data());
  EXPECT_EQ(size, 0x4000u);

  // Bank 0 invalid, bank 1 valid: its pointers count.
  std::vector<uint8_t> banked = image_;
  // The top two bits of a bank's first byte decide whether it counts: 0x80 here and 0xC0 below are
  // both turned down.
  banked[0] = 0x80;
  // Copied from image_, whose first byte is still valid, and not from banked. The first 0x100
  // bytes hold words 0x00 to 0x7F, which include the module pointers and the free-area size word.
  std::memcpy(banked.data() + 0x4000, image_.data(), 0x100);
  ASSERT_EQ(HwqGetModuleFromComboImage(handle_, 0, banked.data(), bytes, &start, &size),
            HWQ_SUCCESS);
  EXPECT_EQ(start, banked.data() + 0x4000);
  banked[0x4000] = 0xC0;
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 0, banked.data(), bytes, &start, &size),
            HWQ_FLASH_BAD_IMAGE);

  // The option ROM marked absent in word 0x10; an empty pointer; a module past the image.
  std::vector<uint8_t> marked = image_;
  // Byte 0x21 is the high byte of word 0x10, so 0x08 here is bit 11 of that word.
  marked[0x21] |= 0x08;
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 7, marked.data(), bytes, &start, &size),
            HWQ_FLASH_REGION_EMPTY);
  std::vector<uint8_t> empty = image_;
  empty[2 * 0x3A] = 0xFF, empty[2 * 0x3A + 1] = 0xFF;
  // A value other than 0 beforehand, so that the check below proves the call itself clears the
  // size on failure.
  size = 1;
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 12, empty.data(), bytes, &start, &size),
            HWQ_FLASH_REGION_EMPTY);
  EXPECT_EQ(size, 0u);
  // Module 14 starts at 0x80000 and takes 0x20000 bytes, so it ends at 0xA0000, beyond the 0x90000
  // given.
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 14, image_.data(), 0x90000, &start, &size),
            HWQ_FLASH_BAD_IMAGE);
  // Two banks of 0x4000 bytes need 0x8000, and this is one byte less.
  EXPECT_EQ(HwqGetModuleFromComboImage(handle_, 0, image_.data(), 0x7FFF, &start, &size),
            HWQ_FLASH_BAD_IMAGE);
  // The free-area size word lies at bytes 0x82-0x83: an image shorter than that is refused.
  EXPECT_EQ(HwqGetFlashModuleSizeFromImage(handle_, 7, image_.data(), 0x83, &size),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(HwqGetFlashModuleSizeFromImage(handle_, 7, image_.data(), 0x84, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 0x20000u);
}

TEST_F(T106ImageCard, ImageCheckComparesEveryManifestField) {
  const uint32_t bytes = static_cast<uint32_t>(image_.size());
  EXPECT_EQ(_HwqT106ValidateImageForUpdate(handle_, image_.data(), bytes), HWQ_SUCCESS);
  // A higher security revision passes; each other field must match.
  const struct {
    // Offset in the image of the one byte replaced. The running revision is 5, so 6 passes and 4
    // fails. Index 259 of the byte run holds 3, so a 0 there is a real change, which it would not
    // be at index 256. 0x3FD6C is 0x40000 - 0x294, the manifest at module 7's end. The last row is
    // no manifest field but the free-area size word, 0x21 sectors against the card's 0x20.
    uint32_t at;
    uint8_t value;
    HWQ_STATUS expected;
  } cases[] = {
      {0x40000 + 0x28, 6, HWQ_SUCCESS},           {0x40000 + 0x28, 4, HWQ_FLASH_BAD_IMAGE},
      {0x40000 + 0x18, 0x01, HWQ_FLASH_BAD_IMAGE}, {0x40000 + 0x3C, 0x22, HWQ_FLASH_BAD_IMAGE},
      {0x40000 + 0x284, 0x64, HWQ_FLASH_BAD_IMAGE}, {0x40000 + 0x80 + 259, 0, HWQ_FLASH_BAD_IMAGE},
      {0x3FD6C + 0x28, 4, HWQ_FLASH_BAD_IMAGE},    {2 * 0x41, 0x21, HWQ_FLASH_BAD_IMAGE},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so one changed byte does not carry over into the next.
    std::vector<uint8_t> changed = image_;
    changed[c.at] = c.value;
    EXPECT_EQ(_HwqT106ValidateImageForUpdate(handle_, changed.data(), bytes), c.expected)
        << std::hex << c.at;
  }
}

TEST_F(T106ImageCard, ALowerSecurityRevisionIsRefusedBeforeAnyWrite) {
  // Module 12's manifest lies at the module's start; 4 is one below the running revision of 5.
  image_[0x40000 + 0x28] = 4;
  const size_t writes = Function().FlashWrites().size();
  const size_t erases = Function().FlashErases().size();
  EXPECT_EQ(HwqWriteSharedFlashImageEx(handle_, image_.data(),
                                       static_cast<uint32_t>(image_.size()), 0, nullptr),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(Function().FlashWrites().size(), writes);
  EXPECT_EQ(Function().FlashErases().size(), erases);
}

// Global because the callback receives two numbers and no context pointer; a test clears it before
// the call it records.
std::vector<uint32_t> g_image_progress;
void RecordImageProgress(uint64_t done, uint64_t) {
  g_image_progress.push_back(static_cast<uint32_t>(done));
}

TEST_F(T106ImageCard, SharedImageWriteUpdatesEachModuleThenTheEepromKeepingTheCardsWords) {
  const std::vector<uint16_t> before = Nvm();
  auto put = [&](uint32_t word, uint16_t value) {
    image_[2 * word] = static_cast<uint8_t>(value);
    image_[2 * word + 1] = static_cast<uint8_t>(value >> 8);
  };
  // Other station addresses, another eTrack word and another free-area pointer in the image.
  const uint32_t lan0 = before[0x09];
  for (uint32_t w = lan0 + 1; w <= lan0 + 3; ++w) put(w, 0x5A5A);
  put(0x2D, 0x4321);
  // Becomes 0x80A0 in the image while the card has 0x8080, so the check after the write can tell
  // whose pointer was kept.
  put(kT106FreeArea, Sectors(0xA0000));
  // Module contents of their own, the manifests left as the card's.
  for (uint32_t i = 0x300; i < 0x1300; ++i) {
    // The range starts at 0x300, past module 12's manifest, which ends at 0x293, and stops far
    // short of 0x1FD6C, where those of modules 7 and 9 begin. A changed manifest could make the
    // image check refuse the whole write.
    image_[0x20000 + i] = static_cast<uint8_t>(0x70 + i);
    image_[0x40000 + i] = static_cast<uint8_t>(0x12 + 3 * i);
    image_[0x60000 + i] = static_cast<uint8_t>(0x90 - i);
  }
  const size_t from = Function().HostCommands().size();
  // Noted beforehand because the test looks for growth in this register after the firmware is
  // applied, not for a fixed value.
  const unsigned applied = static_cast<unsigned>(Function().Registers().Peek(0x15F40));
  g_image_progress.clear();
  ASSERT_EQ(HwqWriteSharedFlashImageEx(handle_, image_.data(), static_cast<uint32_t>(image_.size()),
                                       0, RecordImageProgress),
            HWQ_SUCCESS);
  // Modules 7, 9 and 12 in turn through the free area, each authenticated; the firmware applied.
  std::vector<uint8_t> types;
  for (const sim::TengeHostCommand& c : Commands(0x34, from)) types.push_back(c.bytes[4]);
  // The type bytes show the order, modules 7, 9 and then 12. The single 0x38 below belongs to
  // module 12.
  EXPECT_EQ(types, (std::vector<uint8_t>{0xFE, 0x05, 0x01}));
  EXPECT_EQ(Commands(0x38, from).size(), 1u);
  EXPECT_GT(Function().Registers().Peek(0x15F40), applied);
  EXPECT_EQ(g_image_progress, (std::vector<uint32_t>{0, 58, 75, 100}));
  // The three modules pass through the same free area, so what remains there is the last one
  // written, module 12 from image offset 0x40000.
  EXPECT_EQ(FlashAt(0x80000, 0x20000),
            std::vector<uint8_t>(image_.begin() + 0x40000, image_.begin() + 0x60000));
  // The EEPROM portion: the image's words, but the card's station address and free area.
  const std::vector<uint16_t> after = Nvm();
  for (uint32_t w = lan0 + 1; w <= lan0 + 3; ++w) EXPECT_EQ(after[w], before[w]) << w;
  EXPECT_EQ(after[0x2D], 0x4321);
  EXPECT_EQ(after[kT106FreeArea], before[kT106FreeArea]);
  EXPECT_EQ(after[kT106FreeAreaSectors], before[kT106FreeAreaSectors]);
  EXPECT_EQ(HwqVerifyEepromChecksum(handle_), HWQ_SUCCESS);
}

TEST_F(T106ImageCard, ImageWriteInFlashModeZeroWritesTheModulesAlone) {
  const std::vector<uint16_t> before = Nvm();
  // Changes the low byte of word 0x2D in the image alone, so a written EEPROM portion would show
  // up in the card's word.
  image_[2 * 0x2D] = 0x99;
  const size_t from = Function().HostCommands().size();
  ASSERT_EQ(
      HwqWriteFlashImage(handle_, image_.data(), static_cast<uint32_t>(image_.size()), nullptr),
      HWQ_SUCCESS);
  EXPECT_EQ(Commands(0x34, from).size(), 3u);
  EXPECT_EQ(Nvm()[0x2D], before[0x2D]) << "the EEPROM portion is not written";
}

// ---- T104 ---------------------------------------------------------------------------------

// The T104's region writes land in the card's flash part (the controller's programming path is
// not the subject here).
sim::SerialFlashPart* g_t104_flash = nullptr;
// Offset first, then byte count, in the order of the calls; the hook below receives the two the
// other way round.
std::vector<std::pair<uint32_t, uint32_t>> g_t104_writes;
HWQ_STATUS T104RegionIntoPart(HWQ_ADAPTER_HANDLE, uint8_t* data, uint32_t count, uint32_t offset,
                              HWQ_PROGRESS_CALLBACK) {
  // Recorded before the data is loaded, so the list also gives the number of region writes, which
  // the size refusal relies on.
  g_t104_writes.push_back({offset, count});
  g_t104_flash->Load(offset, std::vector<uint8_t>(data, data + count));
  return HWQ_SUCCESS;
}

TEST_F(FlashModuleCard, T104ModuleTwelveTakesTurnsWithTheFreeArea) {
  HWQ_ADAPTER_HANDLE handle = T104();
  // The part belongs to the card, so the pointer is set anew for the card in use, and before the
  // first update, as the hook uses it unchecked.
  g_t104_flash = Function().Card().Flash();
  g_t104_writes.clear();
  handle->Operations.WriteFlashRegion = T104RegionIntoPart;

  // The seeds differ, so data left from the first update cannot pass for the second.
  std::vector<uint8_t> first = Pattern(0x300, 0x01), second = Pattern(0x300, 0x02);
  ASSERT_EQ(HwqUpdateFlashModule(handle, 12, first.data(), 0x300), HWQ_SUCCESS);
  EXPECT_EQ(FlashAt(0x50000, 0x300), first);
  // The pointers were 0x8010 for the firmware and 0x8050 for the free area. The update writes to
  // 0x50000 and then exchanges them, so the old firmware's place becomes the next free area.
  EXPECT_EQ(Nvm()[kT104Firmware], Sectors(0x50000));
  EXPECT_EQ(Nvm()[kT104FreeArea], Sectors(0x10000));
  EXPECT_EQ(HwqVerifyEepromChecksum(handle), HWQ_SUCCESS);

  ASSERT_EQ(HwqUpdateFlashModule(handle, 12, second.data(), 0x300), HWQ_SUCCESS);
  // The second update lands at 0x10000, where the firmware was at the start, and the pointers
  // return to their first values.
  EXPECT_EQ(FlashAt(0x10000, 0x300), second);
  EXPECT_EQ(Nvm()[kT104Firmware], Sectors(0x10000));
  EXPECT_EQ(Nvm()[kT104FreeArea], Sectors(0x50000));
  EXPECT_EQ(g_t104_writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x50000, 0x300},
                                                                     {0x10000, 0x300}}));
  // Too big for the free area (0x40000).
  std::vector<uint8_t> big(0x40001, 0);
  // One byte more than the 0x40000 available; the unchanged list shows that the hook was not
  // called.
  EXPECT_EQ(HwqUpdateFlashModule(handle, 12, big.data(), 0x40001), HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(g_t104_writes.size(), 2u);
}

TEST_F(FlashModuleCard, T104PointersAndCombinedImages) {
  HWQ_ADAPTER_HANDLE handle = T104();
  // Pointers 0 and 0xFFFF are corrupted on the T104.
  for (uint16_t bad : {uint16_t{0}, uint16_t{0xFFFF}}) {
    ASSERT_EQ(HwqWriteEeprom16(handle, kOptionRomWord, bad), HWQ_SUCCESS);
    uint32_t offset = 0;
    EXPECT_EQ(_HwqT104GetFlashModuleOffset(handle, 7, &offset), HWQ_SHADOW_RAM_POINTERS_CORRUPTED);
  }
  uint8_t word = 0;
  // This call answers with the number of the NVM word that holds the pointer, not with its
  // contents, so the corrupted option ROM word left by the loop does not matter.
  EXPECT_EQ(HwqGetFlashModulePointer(handle, 12, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x0F);
  EXPECT_EQ(HwqGetFlashModulePointer(handle, 14, &word), HWQ_SUCCESS);
  EXPECT_EQ(word, 0x3E);

  std::vector<uint8_t> image(0x80000, 0xFF);
  uint8_t* start = nullptr;
  uint32_t size = 0;
  // A T104 bank is 0x1000 bytes and the image must hold two, so 0x1FFF is one byte short.
  EXPECT_EQ(HwqGetModuleFromComboImage(handle, 0, image.data(), 0x1FFF, &start, &size),
            HWQ_FLASH_BAD_IMAGE);
  image[0] = 0x80;
  // With 0x80 in the first bank and 0x40 here, the second bank is the valid one, and the pointers
  // below are read from it.
  image[0x1000] = 0x40;
  ASSERT_EQ(HwqGetModuleFromComboImage(handle, 0, image.data(), 0x80000, &start, &size),
            HWQ_SUCCESS);
  EXPECT_EQ(start, image.data() + 0x1000);
  EXPECT_EQ(size, 0x1000u);
  // Module 12's pointer in the second bank: sector 0x20.
  image[0x1000 + 2 * 0x0F] = 0x20, image[0x1000 + 2 * 0x0F + 1] = 0x80;
  ASSERT_EQ(HwqGetModuleFromComboImage(handle, 12, image.data(), 0x80000, &start, &size),
            HWQ_SUCCESS);
  EXPECT_EQ(start, image.data() + 0x20000);
  // 0x20000 + 0x40000 ends at 0x60000, inside the image of 0x80000 bytes.
  EXPECT_EQ(size, 0x40000u);
  // Sector 0x70 puts the module at 0x70000, and its 0x40000 bytes would end at 0xB0000, past the
  // image.
  image[0x1000 + 2 * 0x0F] = 0x70;
  EXPECT_EQ(HwqGetModuleFromComboImage(handle, 12, image.data(), 0x80000, &start, &size),
            HWQ_FLASH_BAD_IMAGE);
  EXPECT_EQ(size, 0u);
  // 0xFFFF means that no module is there, which is reported apart from a module that does not fit.
  image[0x1000 + 2 * 0x0F] = 0xFF, image[0x1000 + 2 * 0x0F + 1] = 0xFF;
  EXPECT_EQ(HwqGetModuleFromComboImage(handle, 12, image.data(), 0x80000, &start, &size),
            HWQ_FLASH_REGION_EMPTY);

  // The offset is both input and output: the call adds 0x2000, the length of the two banks, to the
  // 0x100 passed in.
  uint32_t offset = 0x100;
  EXPECT_EQ(_HwqT104GetFlashImageStartOffset(handle, &offset), HWQ_SUCCESS);
  EXPECT_EQ(offset, 0x2100u);
}

}  // namespace
