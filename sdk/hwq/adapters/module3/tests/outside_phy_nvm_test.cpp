// The outside PHYs' NVM on a 10 GbE adapter whose PHY register and combined-I2C slots lead to a
// small PHY of the test's own: the NVR PHY's registers in MMD device 0x1E over a serial flash
// (identification, status byte, write enable latch, reads at a cursor, 4-byte page programming,
// chip erase), and the I2C-EEPROM PHY's identification, EEPROM command, offset and data
// registers at its address.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "../../shared/phy_nvm.h"
#include "tenge_card_rig.h"

namespace {

using namespace tengecard;

// ---- The NVR PHY ----------------------------------------------------------------------------
struct NvrPhy {
  std::vector<uint8_t> flash;
  uint8_t jedec[3] = {0x1F, 0x44, 0x01};  // density code 4: 512 KB
  bool write_enabled = false;
  bool erase_error = false;
  bool never_done = false;  // the start bit never clears
  std::map<uint32_t, uint16_t> regs;
  uint32_t cursor = 0;
  std::vector<uint16_t> commands;  // every command word written to 0x0100
  uint32_t programs = 0;

  // Bits 8 to 10 of register 0xC450 give the byte count of the next command, so the driver must
  // set them before it starts a read or a program. The field can hold up to 7, which is why the
  // loops using it also stop at 4.
  uint32_t DataBytes() { return regs[0xC450] >> 8 & 7; }
  // Byte 0 goes to the low half of 0x0105 and byte 2 to the low half of 0x0104; the identification
  // 1F 44 01 reads back as 0x441F and 0x0001. At most 4 bytes may be passed, since they are first
  // copied into a 4-byte buffer.
  void PutData(const uint8_t* bytes, uint32_t n) {
    uint8_t b[4] = {0, 0, 0, 0};
    std::memcpy(b, bytes, n);
    regs[0x0105] = static_cast<uint16_t>(b[0] | b[1] << 8);
    regs[0x0104] = static_cast<uint16_t>(b[2] | b[3] << 8);
  }
  // The whole flash operation runs inside the register write that starts it, so its result is
  // already in the data registers when the driver first polls 0x0100.
  void Command(uint16_t word) {
    commands.push_back(word);
    const uint8_t opcode = static_cast<uint8_t>(word);
    // The bytes to program, unpacked in the same order in which PutData packs them.
    const uint8_t data[4] = {static_cast<uint8_t>(regs[0x0105]),
                             static_cast<uint8_t>(regs[0x0105] >> 8),
                             static_cast<uint8_t>(regs[0x0104]),
                             static_cast<uint8_t>(regs[0x0104] >> 8)};
    switch (opcode) {
      case 0x9F:
        PutData(jedec, 3);
        break;
      // Bit 1 reports the write enable latch and bit 5 a failed erase. Bit 0 stays 0, so a driver
      // polling the status never finds the flash busy.
      case 0x05: {
        const uint8_t status = static_cast<uint8_t>((write_enabled ? 0x02 : 0) |
                                                    (erase_error ? 0x20 : 0));
        PutData(&status, 1);
        break;
      }
      case 0x06:
        write_enabled = true;
        break;
      case 0x04:
        write_enabled = false;
        break;
      // Bytes past the end of the flash read as 0xFF. The cursor moves on by the byte count, so
      // consecutive reads continue without the address being written again.
      case 0x0B: {
        uint8_t bytes[4] = {};
        for (uint32_t i = 0; i < DataBytes() && i < 4; ++i)
          bytes[i] = cursor + i < flash.size() ? flash[cursor + i] : 0xFF;
        PutData(bytes, 4);
        cursor += DataBytes();
        break;
      }
      // Programming can only turn 1 bits into 0, hence the AND: a page that was not erased first
      // would not compare equal to the image. Without the latch nothing is stored, counted or
      // advanced. The latch stays set afterwards, so the groups of a page can follow one another
      // on a single enable.
      case 0x02:
        if (!write_enabled) break;
        for (uint32_t i = 0; i < DataBytes() && i < 4; ++i)
          if (cursor + i < flash.size()) flash[cursor + i] &= data[i];
        cursor += DataBytes();
        ++programs;
        break;
      // An erase without the latch is ignored. erase_error does not stop the fill; it shows up in
      // the status byte alone.
      case 0xC7:
        if (write_enabled) std::fill(flash.begin(), flash.end(), 0xFF);
        break;
      default:
        break;
    }
    // Completion is bit 15 reading back as 0: 0xC402 leaves 0x4402. With never_done the word stays
    // as written, so the command takes effect but a poll for its end runs into its limit.
    regs[0x0100] = static_cast<uint16_t>(never_done ? word : word & ~0x8100);
  }
};
// The operation slots are plain function pointers and carry no context of the test, so the fake is
// reached through this pointer. It is valid as long as the fixture that set it.
NvrPhy* g_nvr = nullptr;

// Another MMD device is refused, so a driver using the wrong one fails instead of reading a
// plausible value. A register that was never written reads 0.
HWQ_STATUS NvrRead(HWQ_ADAPTER_HANDLE, uint32_t device, uint32_t reg, uint16_t* value) {
  if (device != 0x1E) return HWQ_INVALID_PARAMETER;
  *value = g_nvr->regs[reg];
  return HWQ_SUCCESS;
}
HWQ_STATUS NvrWrite(HWQ_ADAPTER_HANDLE, uint32_t device, uint32_t reg, uint16_t value) {
  if (device != 0x1E) return HWQ_INVALID_PARAMETER;
  // A write to 0x0100 without bit 15 is stored like any other register and starts nothing.
  if (reg == 0x0100 && (value & 0x8000) != 0) {
    g_nvr->Command(value);
    return HWQ_SUCCESS;
  }
  g_nvr->regs[reg] = value;
  // The low half latches the cursor, so the high half in 0x0102 must be written first: 0x0007 and
  // then 0xFF00 put it at 0x7FF00.
  if (reg == 0x0103) g_nvr->cursor = uint32_t{g_nvr->regs[0x0102]} << 16 | value;
  return HWQ_SUCCESS;
}

std::vector<uint8_t> g_progress;
void RecordProgress(uint64_t done, uint64_t) {
  g_progress.push_back(static_cast<uint8_t>(done));
}

class NvrPhyNvm : public CardTest {
 protected:
  // The two register slots are replaced last, so whatever opening the adapter and installing the
  // operations put there is overridden and the accesses reach phy_. The flash starts erased, with
  // the 512 KB that the default identification stands for.
  void SetUp() override {
    UseCard(0x1563);
    handle_ = OpenOk();
    phy_.flash.assign(0x80000, 0xFF);
    g_nvr = &phy_;
    HwqInstallNvrPhyFlashOperations(handle_);
    handle_->Operations.ReadPhyRegister16Ex = NvrRead;
    handle_->Operations.WritePhyRegister16Ex = NvrWrite;
    g_progress.clear();
  }
  // Compares the low byte alone, because the high byte carries control bits that differ between
  // commands of the same opcode.
  size_t Count(uint8_t opcode) {
    size_t n = 0;
    for (uint16_t word : phy_.commands) n += static_cast<uint8_t>(word) == opcode;
    return n;
  }
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  NvrPhy phy_;
};

// In the accepted 0x1F rows the size is 0x8000 shifted left by the low digit of the second byte: 3
// gives 0x40000 and 6 gives 0x200000. A refused part still reports its manufacturer and device
// ids, with size 0.
TEST_F(NvrPhyNvm, DetectionSizesTheFlashByItsIdentification) {
  EXPECT_EQ(handle_->PhyNvmWord, 2u);
  const struct {
    uint8_t jedec[3];
    HWQ_STATUS status;
    uint32_t size;
  } cases[] = {
      {{0x1F, 0x44, 0x01}, HWQ_SUCCESS, 0x80000},
      {{0x1F, 0x43, 0x01}, HWQ_SUCCESS, 0x40000},
      {{0x1F, 0x46, 0x01}, HWQ_SUCCESS, 0x200000},
      {{0xEF, 0x40, 0xFF}, HWQ_SUCCESS, 0x200000},
      {{0xEF, 0x40, 0x12}, HWQ_FLASH_DOES_NOT_EXIST, 0},
      {{0x1F, 0x47, 0x01}, HWQ_FLASH_DOES_NOT_EXIST, 0},
  };
  for (const auto& c : cases) {
    std::memcpy(phy_.jedec, c.jedec, 3);
    // Cleared so that a case cannot pass on what the previous detection left in the adapter.
    handle_->PhyFlashInfo = {};
    HWQ_PHY_FLASH_INFO info = {};
    EXPECT_EQ(HwqDetectPhyFlash(handle_, &info), c.status) << int(c.jedec[0]);
    EXPECT_EQ(info.SizeInBytes, c.size);
    EXPECT_EQ(info.ManufacturerId, c.jedec[0]);
    EXPECT_EQ(info.DeviceId, uint32_t{c.jedec[1]} << 8 | c.jedec[2]);
    EXPECT_EQ(handle_->PhyFlashInfo.OwnershipHeld, 0) << "released after detection";
    EXPECT_EQ(phy_.regs[0xC452], 0);
  }
}

TEST_F(NvrPhyNvm, AThousandByteImageIsFourPagesWithTheProgressOfItsPages) {
  std::vector<uint8_t> image(1000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 3 + 1);
  ASSERT_EQ(HwqWritePhyFlashImage(handle_, image.data(), 1000, 1, RecordProgress), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(phy_.flash.begin(), phy_.flash.begin() + 1000), image);
  for (size_t i = 1000; i < 1024; ++i) EXPECT_EQ(phy_.flash[i], 0xFF);
  // The last page holds 232 image bytes but is still programmed in full, 256 bytes in 64 groups of
  // 4. The 24 bytes after the image are sent as 0xFF, which leaves erased flash unchanged.
  EXPECT_EQ(phy_.programs, 4u * 64);
  // The percentage is rounded down after each page: 256 of 1000 is 25, 512 is 51, 768 is 76, and
  // the short last page ends at 100.
  EXPECT_EQ(g_progress, (std::vector<uint8_t>{0, 25, 51, 76, 100}));
  EXPECT_EQ(Count(0xC7), 1u);
  EXPECT_FALSE(phy_.write_enabled) << "writing disabled at the end";
  // Every group but the last of a page keeps the transfer open.
  size_t burst = 0;
  for (uint16_t word : phy_.commands) burst += word == 0xC402;
  EXPECT_EQ(burst, 4u * 63);

  std::vector<uint8_t> back(1000, 0);
  g_progress.clear();
  ASSERT_EQ(_HwqNvrPhyReadPhyFlashImage(handle_, back.data(), 1000, RecordProgress), HWQ_SUCCESS);
  EXPECT_EQ(back, image);
  EXPECT_EQ(g_progress, (std::vector<uint8_t>{0, 25, 51, 76, 100}));
}

TEST_F(NvrPhyNvm, ByteAccessesAndTheirRange) {
  ASSERT_EQ(HwqWritePhyFlash8(handle_, 0x1234, 0x5A), HWQ_SUCCESS);
  EXPECT_EQ(phy_.flash[0x1234], 0x5A);
  EXPECT_EQ(Count(0x0B), 0u) << "a byte write programs, it does not send the read opcode";
  uint8_t value = 0;
  ASSERT_EQ(HwqReadPhyFlash8(handle_, 0x1234, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  // Wider accesses: the high byte first.
  ASSERT_EQ(HwqWritePhyFlash32(handle_, 0x2000, 0x11223344), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(phy_.flash.begin() + 0x2000, phy_.flash.begin() + 0x2004),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  uint32_t dword = 0;
  ASSERT_EQ(HwqReadPhyFlash32(handle_, 0x2000, &dword), HWQ_SUCCESS);
  EXPECT_EQ(dword, 0x11223344u);
  // The slot itself answers 1 at the flash's size, leaves the flash alone and lets go of it.
  const std::vector<uint8_t> before = phy_.flash;
  // 0x80000 is the first address past the 512 KB, so this pins the upper bound exactly.
  EXPECT_EQ(_HwqNvrPhyWritePhyFlash8(handle_, 0x80000, 0x00), 1u);
  EXPECT_EQ(phy_.flash, before);
  EXPECT_EQ(handle_->PhyFlashInfo.OwnershipHeld, 0);
}

TEST_F(NvrPhyNvm, EraseAndItsFailures) {
  // Zeros are planted first, since a flash that is already 0xFF would look the same whether or not
  // the erase ran.
  std::fill(phy_.flash.begin(), phy_.flash.begin() + 16, 0);
  ASSERT_EQ(HwqErasePhyFlash(handle_), HWQ_SUCCESS);
  EXPECT_EQ(phy_.flash[0], 0xFF);
  phy_.erase_error = true;
  EXPECT_EQ(HwqErasePhyFlash(handle_), HWQ_FLASH_ERASE_FAILED);
  EXPECT_EQ(handle_->PhyFlashInfo.OwnershipHeld, 0);
  phy_.erase_error = false;
  // A command that never ends: bounded, the interface given back.
  phy_.never_done = true;
  // erase_error is cleared before this, so the timeout cannot be mistaken for the failure reported
  // by the status byte.
  EXPECT_EQ(HwqErasePhyFlash(handle_), HWQ_TIMEOUT_ERROR);
  EXPECT_EQ(handle_->PhyFlashInfo.OwnershipHeld, 0);
}

// ---- The I2C-EEPROM PHY ---------------------------------------------------------------------
struct I2cPhy {
  uint8_t address = 0xBE;
  // One byte for each 16-bit offset, so no offset written by the driver can index outside the
  // vector.
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(0x10000, 0xFF);
  uint16_t offset = 0, read_data = 0, write_data = 0;
  uint32_t id_reads = 0;
  bool reloaded = false;
};
I2cPhy* g_i2c = nullptr;

HWQ_STATUS I2cRead(HWQ_ADAPTER_HANDLE, uint16_t reg, uint16_t* value, uint8_t address) {
  // Counted before the address is checked, so probes of addresses where nobody answers count too.
  // The scan test depends on this.
  if (reg == 0x0000) ++g_i2c->id_reads;
  if (address != g_i2c->address) return HWQ_TIMEOUT_ERROR;
  switch (reg) {
    case 0x0000:
      *value = 0x03E5;
      return HWQ_SUCCESS;
    case 0x0022:
      *value = 0x0107;
      return HWQ_SUCCESS;
    case 0x5008:
      *value = g_i2c->read_data;
      return HWQ_SUCCESS;
    default:
      *value = 0;
      return HWQ_SUCCESS;
  }
}
HWQ_STATUS I2cWrite(HWQ_ADAPTER_HANDLE, uint16_t reg, uint16_t value, uint8_t address) {
  if (address != g_i2c->address) return HWQ_TIMEOUT_ERROR;
  if (reg == 0x5007) g_i2c->offset = value;
  if (reg == 0x5009) g_i2c->write_data = value;
  // Writing 1 to 0x5005 reads a byte and writing 2 stores one, both at once, so the offset and the
  // data must already be in 0x5007 and 0x5009.
  if (reg == 0x5005 && value == 1) g_i2c->read_data = g_i2c->eeprom[g_i2c->offset];
  if (reg == 0x5005 && value == 2)
    g_i2c->eeprom[g_i2c->offset] = static_cast<uint8_t>(g_i2c->write_data);
  if (reg == 0x000D && value == 0xDEAD) g_i2c->reloaded = true;
  return HWQ_SUCCESS;
}

class I2cPhyNvm : public CardTest {
 protected:
  void SetUp() override {
    UseCard(0x1563);
    handle_ = OpenOk();
    g_i2c = &phy_;
    HwqInstallI2cPhyEepromOperations(handle_);
    handle_->Operations.ReadI2CCombined = I2cRead;
    handle_->Operations.WriteI2CCombined = I2cWrite;
    g_progress.clear();
  }
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  I2cPhy phy_;
};

TEST_F(I2cPhyNvm, FoundAtItsAddressOrByTheScan) {
  EXPECT_EQ(handle_->PhyNvmWord, 1u);
  EXPECT_EQ(HwqGetPhyAddress(handle_), 0xBEu);
  // The fake was connected after the installation, so this one read is the detection made on first
  // use, which succeeds at the default address.
  EXPECT_EQ(phy_.id_reads, 1u);
  EXPECT_EQ(handle_->PhyEepromInfo.Size, 0xFFFFu);

  handle_->PhyEepromInfo = {};
  phy_.address = 0x40;
  phy_.id_reads = 0;
  HWQ_PHY_EEPROM_INFO info = {};
  ASSERT_EQ(HwqDetectPhyEeprom(handle_, &info), HWQ_SUCCESS);
  EXPECT_EQ(info.FamilyValue, 0x40u);
  // One probe of 0xBE and then the 33 even addresses from 0 to 0x40 make 34.
  EXPECT_EQ(phy_.id_reads, 34u) << "0xBE, then 0, 2, ..., 0x40";

  handle_->PhyEepromInfo = {};
  phy_.address = 0x01;  // odd: never scanned
  EXPECT_EQ(HwqDetectPhyEeprom(handle_, &info), 1u);
  EXPECT_EQ(info.Detected, 0);
}

TEST_F(I2cPhyNvm, ImageWriteReportsItsProgressAndReloads) {
  std::vector<uint8_t> image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i ^ 0x5A);
  ASSERT_EQ(HwqWritePhyEepromImage(handle_, image.data(), 300, 0, RecordProgress), HWQ_SUCCESS);
  EXPECT_EQ(std::vector<uint8_t>(phy_.eeprom.begin(), phy_.eeprom.begin() + 300), image);
  // Progress is reported as each block of 256 bytes begins: 0, then 256 of 300, which is 85.
  // Unlike the flash image, there is no closing 100.
  EXPECT_EQ(g_progress, (std::vector<uint8_t>{0, 85}));
  EXPECT_TRUE(phy_.reloaded);

  std::vector<uint8_t> back(300, 0);
  ASSERT_EQ(_HwqI2cPhyReadPhyEepromImage(handle_, back.data(), 300, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(back, image);
  uint16_t version = 0;
  ASSERT_EQ(HwqGetPhyFirmwareVersion(handle_, &version), HWQ_SUCCESS);
  EXPECT_EQ(version, 0x0107);
  ASSERT_EQ(HwqErasePhyEeprom(handle_), HWQ_SUCCESS);
  // Byte 0 held 0x5A from the image, so the 0 comes from the erase. An erased byte is 0 here, not
  // 0xFF as in the flash.
  EXPECT_EQ(phy_.eeprom[0], 0);

  // Beyond the EEPROM's 16-bit offsets: refused before any byte is written.
  phy_.reloaded = false;
  std::vector<uint8_t> big(0x10000, 0x11);
  EXPECT_EQ(_HwqI2cPhyWritePhyEepromImage(handle_, big.data(), 0x10000, 0, nullptr), 1u);
  // Byte 1 is still 0x5B from the image, which the erase above left in place. The refused image
  // would have made it 0x11.
  EXPECT_EQ(phy_.eeprom[1], image[1]);
  EXPECT_FALSE(phy_.reloaded);
}

}  // namespace
