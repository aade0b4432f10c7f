// The board parameters at discovery: found in the legacy BIOS area whatever form the block takes,
// or restored from this board's registry backup only; a missing image or block leaves the cache
// empty and the adapter still starts from the built-in block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "miniport_machine.h"
#include "sim/hw/models/video_chip_rom.h"
#include "sim/machine/registry_store.h"

namespace {

// Starts the adapter on machines whose video BIOS is sound, unusual, damaged or absent, and checks
// which parameter block reaches the Hal's PinsCache. The registry belongs to the simulated
// machine, so each case calls Open first, plants a Backup if it needs one, and only then calls
// Start. The key below is both where the driver writes its backup and where the tests plant
// theirs. Every case stops the service before the next machine is opened.
const char kKey[] = "HKLM\\System\\CurrentControlSet\\Services\\V310rkm\\Device0";

class MiniportBios : public miniporttest::MiniportMachine {
 protected:
  void Open(const std::string& bios) {
    simtest::MachineDescription d;
    d.Pci("00:05.0").VideoChip("8M").VideoBios(bios);
    OpenMachine("v310rkm-bios", d, {"00:05.0"});
  }
  // A failed start is only recorded here, since a fatal assertion cannot be used in a function
  // that returns a value; callers must check the result for null.
  PVIDEO_PRIV_DEVICE_EXTENSION Start() {
    EXPECT_EQ(kerneltest::StartService("V310rkm"), 0u);
    return Started();
  }
  static sim::RegistryStore& Registry() {
    return sim::Machine::Current().Get<sim::RegistryStore>();
  }
  // A board's backup as the driver writes it.
  static void Backup(uint32_t board_id, const std::string& serial) {
    sim::VideoPinsBlock block;
    block.fields.serial = serial;
    std::vector<uint8_t> pins = sim::BuildVideoPins(block);
    // Padded with zeros to 128 bytes, the length at which the driver accepts a backup; a 64-byte
    // value is ignored.
    pins.resize(128, 0);
    Registry().SetValue(kKey, "Vxa.PinsBackup", sim::kRegBinary, pins);
    // The id is stored low byte first and its top byte is fixed at 0, so 0x10005 becomes 05 00 01
    // 00. Ids above 24 bits would be cut.
    Registry().SetValue(kKey, "Vxa.OnBoardId", sim::kRegDword,
                        {static_cast<uint8_t>(board_id), static_cast<uint8_t>(board_id >> 8),
                         static_cast<uint8_t>(board_id >> 16), 0});
    // These bytes read as the dword 0x3007, the version expected once the backup is used.
    Registry().SetValue(kKey, "Vxa.BiosVerBackup", sim::kRegDword, {0x07, 0x30, 0, 0});
  }
};

TEST_F(MiniportBios, EveryFormOfTheBlockInTheRom) {
  struct Case {
    const char* bios;
    bool cached;
    const char* serial;
    ULONG version;
  } cases[] = {
      {"standard", true, "ORV0533SIM000001", 0x2005},
      {"second-pins", true, "ORV0533SIM000001", 0x2005},  // the bad-sum block first is passed
      {"pointer-pins", true, nullptr, 0x2005},            // the 64-byte form through 0x7FFC
      {"no-pcir", true, "ORV0533SIM000001", 0x2000},      // version from the image's byte 5
      {"bad-pins", false, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bios);
    Open(c.bios);
    PVIDEO_PRIV_DEVICE_EXTENSION e = Start();
    ASSERT_NE(e, nullptr) << "the adapter starts from the built-in block in every case";
    EXPECT_EQ(e->Hal->PinsCached, c.cached ? 1 : 0);
    EXPECT_EQ(e->BiosDataValid, c.cached);
    if (c.cached) {
      EXPECT_EQ(e->Hal->CachedBiosVersion, c.version);
    }
    if (c.serial) {
      // The serial is 16 bytes at offset 12 of the block, compared without a terminator.
      EXPECT_EQ(std::memcmp(e->Hal->PinsCache + 12, c.serial, 16), 0);
    }
    if (std::string(c.bios) == "pointer-pins") {
      // The first byte is the block's length, 0x40 = 64 for this shorter form.
      EXPECT_EQ(e->Hal->PinsCache[0], 0x40);
    }
    EXPECT_EQ(Registry().GetValue(kKey, "Vxa.PinsBackup").has_value(), c.cached)
        << "a block found in the legacy area is backed up";
    EXPECT_EQ(e->Hal->MemorySize, 0x800000u);
    kerneltest::StopService("V310rkm");
  }
}

TEST_F(MiniportBios, WithoutAnImageOnlyThisBoardsBackupIsUsed) {
  // 0x10005 agrees with this board's id 5 in the low word and is still refused, so the comparison
  // must cover more than 16 bits.
  struct Case {
    uint32_t board_id;
    bool used;
  } cases[] = {{5, true}, {0x10005, false}, {6, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board_id);
    Open("none");
    Backup(c.board_id, "BACKUP0000000042");
    PVIDEO_PRIV_DEVICE_EXTENSION e = Start();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Hal->PinsCached, c.used ? 1 : 0);
    if (c.used) {
      EXPECT_EQ(std::memcmp(e->Hal->PinsCache + 12, "BACKUP0000000042", 16), 0);
      EXPECT_EQ(e->Hal->CachedBiosVersion, 0x3007u);
    }
    kerneltest::StopService("V310rkm");
  }
  // No backup at all.
  Open("none");
  PVIDEO_PRIV_DEVICE_EXTENSION e = Start();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Hal->PinsCached, 0);
  kerneltest::StopService("V310rkm");
}

TEST_F(MiniportBios, BackupValuesOfTheWrongLengthAreNotUsed) {
  // One length is wrong at a time: first the block is cut to 64 bytes with a 4-byte id, then the
  // block is whole and the id has 2 bytes.
  struct Case {
    size_t pins_bytes, id_bytes;
  } cases[] = {{64, 4}, {128, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pins_bytes);
    Open("none");
    Backup(5, "BACKUP0000000042");
    // Taken back from the registry and cut, so what remains is still the beginning of a valid
    // block.
    std::vector<uint8_t> pins = Registry().GetValue(kKey, "Vxa.PinsBackup")->data;
    pins.resize(c.pins_bytes);
    Registry().SetValue(kKey, "Vxa.PinsBackup", sim::kRegBinary, pins);
    std::vector<uint8_t> id = {5, 0, 0, 0};
    id.resize(c.id_bytes);
    Registry().SetValue(kKey, "Vxa.OnBoardId", sim::kRegBinary, id);
    PVIDEO_PRIV_DEVICE_EXTENSION e = Start();
    ASSERT_NE(e, nullptr) << "the built-in block still starts the adapter";
    EXPECT_EQ(e->Hal->PinsCached, 0);
    kerneltest::StopService("V310rkm");
  }
}

}  // namespace
