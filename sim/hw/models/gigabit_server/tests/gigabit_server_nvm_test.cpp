// The gigabit NIC model's NVM image file in the machine's state, shared by every opening of the
// machine, and the model's description keys.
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

// Holds the same addresses, product and serial as Description(), with the port number as the last
// address byte; four ports are filled although the described card has two.
sim::GigabitNvmContent Identity() {
  sim::GigabitNvmContent id;
  for (unsigned port = 0; port < 4; ++port)
    id.mac[port] = {0x02, 0x00, 0x4F, 0xB4, 0x00, static_cast<uint8_t>(port)};
  id.product = "Test Gigabit Adapter";
  id.serial = "SN12345678";
  return id;
}

using GigabitNvmFile = GigabitMachine;

// Follows words through three views of one file: the fixture's model, a second image object on the
// same path, and a newly opened machine.
TEST_F(GigabitNvmFile, EveryOpeningOfTheMachineSeesOneImage) {
  std::string path = sim::GigabitNvmPath(m_.machine(), kPort0);
  ASSERT_TRUE(std::filesystem::exists(path));
  // The image is counted in 16-bit words, so the file has two bytes for each.
  EXPECT_EQ(std::filesystem::file_size(path), nvm::kWords * 2u);
  // The word starts as 0, so the 0x5A5A read later can only be the value written here.
  EXPECT_EQ(EerdRead(va0_, 0x10), 0u);
  f0_->Card().Nvm().Write(0x10, 0x5A5A);

  // A second image of the same file (another process maps it the same way) sees the word at once.
  sim::NvmImageFile other(path, sim::BuildGigabitNvmImage(Identity()), "gigabit NIC");
  // The constructor was handed a freshly built image, yet the written word is read: an existing
  // file keeps its content.
  EXPECT_EQ(other.Read(0x10), 0x5A5Au);
  other.Write(0x11, 0x1234);
  // The opposite direction: a word written through the second object comes back through the first
  // machine's EERD register.
  EXPECT_EQ(EerdRead(va0_, 0x11), 0x1234u);

  // The machine opened anew builds new models over the same image: the words written stay.
  sim::Machine& again = sim::Machine::Open(m_.dir());
  ASSERT_TRUE(sim::AttachDeviceModels(again));
  sim::GigabitFunction* f = sim::FindGigabitNicModels(again)->Find(kPort0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Card().Nvm().Read(0x10), 0x5A5Au);
  // Address bytes 02 00 4F B4 read as a little-endian 32-bit value give 0xB44F0002, so the new
  // model still loads its station address from the reused image.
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
  // PCI requires a device to have function 0, so a case at 00:04.4 also describes 00:04.0, here
  // without a model.
  if (location != "00:04.0") d.Pci("00:04.0").Vendor(0x8086).Device(0x1521).Class(0x020000);
  // An empty string means that the description was accepted.
  return simtest::pci::DescriptionFault(d);
}

TEST(GigabitDescription, ModelKeysAreCheckedWithClearMessages) {
  EXPECT_EQ(
      CheckDescription(
          {{"model", "gigabit-server"}, {"mac_address", "02-00-4f-b4-00-00"}, {"link", "no"}}),
      "");
  // The model name matches in any letter case, and colons separate the address bytes as well as
  // dashes.
  EXPECT_EQ(CheckDescription({{"model", "Gigabit-Server"}, {"mac_address", "02:00:4F:B4:00:00"}}),
            "");

  struct Case {
    Lines lines;
    std::string bar0, location, message;
  };
  const Lines model = {{"model", "gigabit-server"}};
  // Works on a copy, so each case starts from the bare model line and adds just its own key.
  auto with = [&](const std::string& key, const std::string& value) {
    Lines lines = model;
    lines.emplace_back(key, value);
    return lines;
  };
  // Messages are compared whole, so section, key and wording all count. Several values sit just
  // past a limit: 65 characters where 64 are allowed, or first byte 03, which has bit 0 set where
  // 02 does not.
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
      {with("media", "fibre"), "mem32 1M registers", "00:04.0",
       "[pci 00:04.0] media: 'fibre' is none of copper, serdes, sgmii-i2c, sgmii-mdio, sfp"},
      {with("flow_control", "both"), "mem32 1M registers", "00:04.0",
       "[pci 00:04.0] flow_control: 'both' is none of symmetric, asymmetric, none"},
      {[&] {
         // This case needs two keys, so a lambda called on the spot builds its lines. The form is
         // checked because pba_form is numeric, and the G in G61347-001 is not a hexadecimal
         // digit.
         Lines lines = with("pba_form", "numeric");
         lines.emplace_back("part_number", "G61347-001");
         return lines;
       }(),
       "mem32 1M registers", "00:04.0",
       "[pci 00:04.0] part_number: a numeric part number has the form hhhhhh-0hh"},
      {model, "mem32 64K registers", "00:04.0",
       "[pci 00:04.0] model: needs bar0 as a memory BAR of at least 128K for the device's "
       "registers"},
      {model, "io 32 io", "00:04.0",
       "[pci 00:04.0] model: needs bar0 as a memory BAR of at least 128K for the device's "
       "registers"},
      {model, "mem32 1M registers", "00:04.4",
       "[pci 00:04.4] model: the gigabit-server model serves PCI functions 0 to 3 (one LAN port "
       "each)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckDescription(c.lines, c.bar0, c.location), c.message) << c.message;
}

// The refusal may arrive in two ways, as an exception or as a false return with text on stderr;
// both end up in one message string.
TEST(GigabitDescription, AMachineWithABadModelDoesNotAttachAndSaysWhy) {
  simtest::MachineDescription description = Description();
  description.Pci("00:05.0").Model("gigabit-x");
  const std::string text = description.Text();
  // The process id keeps test processes running at the same time out of each other's folders.
  std::string dir =
      (std::filesystem::temp_directory_path() / ("gbbad-" + std::to_string(::getpid()))).string();
  // Process ids are reused, so a folder left by an earlier run is removed before the machine is
  // created.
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
  // Either way of refusing passes; opened is only printed on failure, 1 for the stderr path and 0
  // for the exception. EXPECT rather than ASSERT lets the test go on to remove the folder.
  EXPECT_NE(message.find("unknown device model 'gigabit-x'"), std::string::npos)
      << message << opened;
  std::filesystem::remove_all(dir);
}

}  // namespace
