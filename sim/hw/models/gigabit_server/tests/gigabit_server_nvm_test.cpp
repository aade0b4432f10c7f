// The gigabit NIC model's NVM image (checksums, the words the thermal service reads), its file in
// the machine's state shared by every opening of the machine, and the description keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gigabit_server_machine.h"
#include "sim/testing/pci_machine.h"

using namespace simtest::gigabit;
namespace nvm = sim::gbnvm;

namespace {

sim::GigabitCardIdentity Identity() {
  sim::GigabitCardIdentity id;
  for (unsigned port = 0; port < 4; ++port)
    id.mac[port] = {0x02, 0x00, 0x4F, 0xB4, 0x00, static_cast<uint8_t>(port)};
  id.product = "Test Gigabit Adapter";
  id.serial = "SN12345678";
  return id;
}

// Byte n of the VPD area: the low byte of word n / 2 for even n.
std::vector<uint8_t> VpdBytes(const std::vector<uint16_t>& image) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < nvm::kVpdWords; ++i) {
    bytes.push_back(static_cast<uint8_t>(image[nvm::kVpdArea + i]));
    bytes.push_back(static_cast<uint8_t>(image[nvm::kVpdArea + i] >> 8));
  }
  return bytes;
}

TEST(GigabitNvmImage, EveryLanBlockSumsToTheChecksumAndHoldsItsPortsAddress) {
  auto image = sim::BuildGigabitNvmImage(Identity());
  ASSERT_EQ(image.size(), nvm::kWords);
  for (unsigned port = 0; port < 4; ++port) {
    uint16_t b = nvm::kLanBlocks[port];
    EXPECT_EQ(sim::NvmBlockSum(image, b, nvm::kBlockWords), nvm::kChecksumTotal)
        << "block " << port;
    EXPECT_EQ(image[b], 0x0002u);
    EXPECT_EQ(image[b + 1], 0xB44Fu);
    EXPECT_EQ(image[b + 2], port << 8);
  }
  // A changed word breaks its block's sum only.
  image[0x85] ^= 1;
  EXPECT_NE(sim::NvmBlockSum(image, 0x80, nvm::kBlockWords), nvm::kChecksumTotal);
  EXPECT_EQ(sim::NvmBlockSum(image, 0x00, nvm::kBlockWords), nvm::kChecksumTotal);
}

TEST(GigabitNvmImage, HoldsTheVersionsPbaAndPointersTheFamilyCodeReads) {
  auto image = sim::BuildGigabitNvmImage(Identity());
  EXPECT_EQ(image[nvm::kImageVersion], 0x1063u);
  EXPECT_EQ(image[nvm::kEtrackHigh] >> 12, 0x8u);
  EXPECT_EQ(image[nvm::kAltMacPointer], 0xFFFFu) << "no alternate address";
  EXPECT_EQ(image[nvm::kThermalPointer], 0xFFFFu) << "no external sensors";

  // Option-ROM version through the pointer: "%u.%u.%u" of A >> 8, (A & 0xFF) << 8 | B >> 8, B &
  // 0xFF.
  uint16_t p = image[nvm::kOptionRomPointer];
  uint16_t a = image[p + 0x83], b = image[p + 0x84];
  EXPECT_EQ(std::to_string(a >> 8) + "." + std::to_string((a & 0xFF) << 8 | b >> 8) + "." +
                std::to_string(b & 0xFF),
            "1.5.1");

  // PBA string block: length word, then the text high byte first.
  ASSERT_EQ(image[nvm::kPbaFlag], 0xFAFAu);
  uint16_t pba = image[nvm::kPbaPointer];
  std::string text;
  for (uint16_t i = 1; i < image[pba]; ++i) {
    text += static_cast<char>(image[pba + i] >> 8);
    text += static_cast<char>(image[pba + i] & 0xFF);
  }
  EXPECT_EQ(text, "G61347-001");

  // Firmware date record: word 0x51 -> W, word W -> P, words P+5..P+7.
  uint16_t w = image[nvm::kFirmwareDatePointer];
  uint16_t rec = image[w];
  EXPECT_EQ(image[rec + 7], 0x013Fu);
}

TEST(GigabitNvmImage, VitalProductDataParseWithNameSerialAndValidChecksum) {
  auto image = sim::BuildGigabitNvmImage(Identity());
  EXPECT_EQ(image[nvm::kVpdPointer], nvm::kVpdArea);
  auto v = VpdBytes(image);
  ASSERT_EQ(v[0], 0x82);
  size_t name_length = v[1] | v[2] << 8;
  EXPECT_EQ(std::string(v.begin() + 3, v.begin() + 3 + name_length), "Test Gigabit Adapter");
  size_t o = 3 + name_length;
  ASSERT_EQ(v[o], 0x90);
  size_t end = o + 3 + (v[o + 1] | v[o + 2] << 8);
  std::map<std::string, std::string> keys;
  size_t rv = 0;
  for (size_t k = o + 3; k < end;) {
    std::string key(v.begin() + k, v.begin() + k + 2);
    size_t n = v[k + 2];
    keys[key] = std::string(v.begin() + k + 3, v.begin() + k + 3 + n);
    if (key == "RV") rv = k + 3;
    k += 3 + n;
  }
  EXPECT_EQ(keys["SN"], "SN12345678");
  EXPECT_EQ(keys["PN"], "G61347-001");
  ASSERT_NE(rv, 0u);
  uint8_t sum = 0;
  for (size_t i = 0; i <= rv; ++i) sum = static_cast<uint8_t>(sum + v[i]);
  EXPECT_EQ(sum, 0) << "bytes up to the checksum byte sum to zero";
  EXPECT_EQ(v[end], 0x78) << "end tag";
}

TEST(GigabitNvmImage, SerialDefaultsToThePortAddress) {
  auto id = Identity();
  id.serial.clear();
  auto v = VpdBytes(sim::BuildGigabitNvmImage(id));
  std::string all(v.begin(), v.end());
  EXPECT_NE(all.find("SN\x0A"
                     "004FB40000"),
            std::string::npos);
}

using GigabitNvmFile = GigabitMachine;

TEST_F(GigabitNvmFile, EveryOpeningOfTheMachineSeesOneImage) {
  std::string path = sim::GigabitNvmPath(m_.machine(), kPort0);
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), nvm::kWords * 2u);
  EXPECT_EQ(EerdRead(va0_, 0x10), 0u);
  f0_->Card().Nvm().Write(0x10, 0x5A5A);

  // A second image of the same file (another process maps it the same way) sees the word at once.
  sim::NvmImageFile other(path, sim::BuildGigabitNvmImage(Identity()), "gigabit NIC");
  EXPECT_EQ(other.Read(0x10), 0x5A5Au);
  other.Write(0x11, 0x1234);
  EXPECT_EQ(EerdRead(va0_, 0x11), 0x1234u);

  // The machine opened anew builds new models over the same image: the words written stay.
  sim::Machine& again = sim::Machine::Open(m_.dir());
  ASSERT_TRUE(sim::AttachDeviceModels(again));
  sim::GigabitFunction* f = sim::FindGigabitNicModels(again)->Find(kPort0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Card().Nvm().Read(0x10), 0x5A5Au);
  EXPECT_EQ(f->Registers().Peek(sim::gbreg::kRal0), 0xB44F0002u);
}

using Lines = std::vector<std::pair<std::string, std::string>>;

// The description keys: a function section with these lines (after vendor, device, class and
// bar0), and function 0 of its device when it is another.
std::string CheckDescription(const Lines& lines, const std::string& bar0 = "mem32 1M registers",
                             const std::string& location = "00:04.0") {
  simtest::MachineDescription d;
  simtest::pci::HostBridge(d);
  auto& f = d.Pci(location).Vendor(0x8086).Device(0x1521).Class(0x020000).Bar(0, bar0);
  for (const auto& [key, value] : lines) f.Set(key, value);
  if (location != "00:04.0") d.Pci("00:04.0").Vendor(0x8086).Device(0x1521).Class(0x020000);
  return simtest::pci::DescriptionFault(d);
}

TEST(GigabitDescription, ModelKeysAreCheckedWithClearMessages) {
  EXPECT_EQ(
      CheckDescription(
          {{"model", "gigabit-server"}, {"mac_address", "02-00-4f-b4-00-00"}, {"link", "no"}}),
      "");
  EXPECT_EQ(CheckDescription({{"model", "Gigabit-Server"}, {"mac_address", "02:00:4F:B4:00:00"}}),
            "");

  struct Case {
    Lines lines;
    std::string bar0, location, message;
  };
  const Lines model = {{"model", "gigabit-server"}};
  auto with = [&](const std::string& key, const std::string& value) {
    Lines lines = model;
    lines.emplace_back(key, value);
    return lines;
  };
  std::vector<Case> cases = {
      {{{"mac_address", "02-00-4F-B4-00-00"}},
       "mem32 1M registers",
       "00:04.0",
       "[pci 00:04.0] mac_address: needs 'model' (a device model behind bar0)"},
      {with("mac_address", "02-00-4F-B4-00"), "mem32 1M registers", "00:04.0",
       "[pci 00:04.0] mac_address: '02-00-4F-B4-00' is not a MAC address (six hexadecimal bytes "
       "such as "
       "02-00-4F-B4-00-00)"},
      {with("mac_address", "03-00-4F-B4-00-00"), "mem32 1M registers", "00:04.0",
       "[pci 00:04.0] mac_address: a station address must not have the multicast bit (bit 0 of the "
       "first byte)"},
      {with("link", "maybe"), "mem32 1M registers", "00:04.0",
       "[pci 00:04.0] link: 'maybe' is not yes or no"},
      {with("vpd_serial", std::string(65, 'S')), "mem32 1M registers", "00:04.0",
       "[pci 00:04.0] vpd_serial: is longer than 64 characters"},
      {model, "mem32 16K registers", "00:04.0",
       "[pci 00:04.0] model: needs bar0 as a memory BAR of at least 64K for the device's "
       "registers"},
      {model, "io 32 io", "00:04.0",
       "[pci 00:04.0] model: needs bar0 as a memory BAR of at least 64K for the device's "
       "registers"},
      {model, "mem32 1M registers", "00:04.4",
       "[pci 00:04.4] model: the gigabit-server model serves PCI functions 0 to 3 (one LAN port "
       "each)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckDescription(c.lines, c.bar0, c.location), c.message) << c.message;
}

TEST(GigabitDescription, AMachineWithABadModelDoesNotAttachAndSaysWhy) {
  simtest::MachineDescription description = Description();
  description.Pci("00:05.0").Model("gigabit-x");
  const std::string text = description.Text();
  std::string dir =
      (std::filesystem::temp_directory_path() / ("gbbad-" + std::to_string(::getpid()))).string();
  std::filesystem::remove_all(dir);
  sim::Machine::CreateWithDescription(dir, text);
  bool opened = true;
  std::string message;
  try {
    sim::Machine& m = sim::Machine::Open(dir);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(sim::AttachDeviceModels(m));
    message = testing::internal::GetCapturedStderr();
  } catch (const std::exception& e) {
    opened = false;  // the PCI description is checked when the machine's PCI state is built
    message = e.what();
  }
  EXPECT_NE(message.find("unknown device model 'gigabit-x'"), std::string::npos)
      << message << opened;
  std::filesystem::remove_all(dir);
}

}  // namespace
