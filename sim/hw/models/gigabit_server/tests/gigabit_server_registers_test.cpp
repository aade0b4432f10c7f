// The gigabit NIC model's registers as the family code reaches them in driver mode: NVM reads
// through EERD, the EEPROM request/grant, the semaphores with the firmware holding them, PHY
// access through MDIC, resets, link and thermal registers.
#include <gtest/gtest.h>

#include "gigabit_server_machine.h"

using namespace simtest::gigabit;
using namespace sim::gbreg;

namespace {

using GigabitRegisters = GigabitMachine;

TEST_F(GigabitRegisters, EerdReadsTheCardsNvmWordsAfterPolls) {
  unsigned polls = 0;
  EXPECT_EQ(EerdRead(va0_, 0x00, &polls), 0x0002u);
  EXPECT_EQ(polls, kEerdPolls) << "DONE shows only on the last poll";
  EXPECT_EQ(EerdRead(va0_, 0x01), 0xB44Fu);
  EXPECT_EQ(EerdRead(va0_, 0x2F), sim::gbnvm::kVpdArea);
  // Both functions read the one NVM of the card: port 1's LAN block from either.
  EXPECT_EQ(EerdRead(va0_, 0x82), 0x0100u);
  EXPECT_EQ(EerdRead(va1_, 0x82), 0x0100u);
  // Software keeps the address while the read runs; DONE is cleared by the next start.
  Write(va0_, kEerd, 0x05 << 2 | kEerdStart);
  uint32_t running = Read(va0_, kEerd);
  EXPECT_EQ(running & (kEerdDone | 0xFFFC), 0x05u << 2);
  uint32_t done = Read(va0_, kEerd);
  EXPECT_EQ(done & kEerdDone, kEerdDone);
  EXPECT_EQ(done >> 16, 0x1063u);
  // Beyond the image: erased.
  EXPECT_EQ(EerdRead(va0_, 0x3FFF), 0xFFFFu);
}

TEST_F(GigabitRegisters, StationAddressComesFromTheFunctionsLanBlockAndReloads) {
  EXPECT_EQ(Read(va0_, kRal0), 0xB44F0002u);
  EXPECT_EQ(Read(va0_, kRah0), 0x80000000u);
  EXPECT_EQ(Read(va1_, kRal0), 0xB44F0002u);
  EXPECT_EQ(Read(va1_, kRah0), 0x80000100u);

  // A changed NVM word reaches the registers with the EEPROM reset bit, which clears itself.
  f1_->Card().Nvm().Write(0x82, 0x0700);
  EXPECT_EQ(Read(va1_, kRah0), 0x80000100u);
  Write(va1_, kCtrlExt, Read(va1_, kCtrlExt) | kCtrlExtEepromReset);
  EXPECT_EQ(Read(va1_, kCtrlExt) & kCtrlExtEepromReset, 0u);
  EXPECT_EQ(Read(va1_, kRah0), 0x80000700u);
}

TEST_F(GigabitRegisters, EecdDescribesTheNvmAndGrantsRequestsTheFirmwareDoesNotBlock) {
  uint32_t eecd = Read(va0_, kEecd);
  EXPECT_EQ(eecd & (sim::eecd::kPresent | sim::eecd::kAutoReadDone | sim::eecd::kAddress16),
            sim::eecd::kPresent | sim::eecd::kAutoReadDone | sim::eecd::kAddress16);
  EXPECT_EQ(1u << (((eecd >> 11) & 0xF) + 6), sim::gbnvm::kWords)
      << "size field gives the image's words";
  EXPECT_EQ(eecd & sim::eecd::kGrant, 0u) << "no grant without a request";

  Write(va0_, kEecd, eecd | sim::eecd::kRequest);
  EXPECT_EQ(Read(va0_, kEecd) & (sim::eecd::kRequest | sim::eecd::kGrant),
            sim::eecd::kRequest | sim::eecd::kGrant);
  Write(va0_, kEecd, eecd);
  EXPECT_EQ(Read(va0_, kEecd) & sim::eecd::kGrant, 0u) << "withdrawing the request ends the grant";

  // While the firmware holds the interface a request waits; it is granted when the firmware lets
  // go.
  f0_->Card().SetFirmwareHoldsEeprom(true);
  Write(va0_, kEecd, eecd | sim::eecd::kRequest);
  EXPECT_EQ(Read(va0_, kEecd) & sim::eecd::kGrant, 0u);
  EXPECT_EQ(Read(va1_, kEecd) & sim::eecd::kGrant, 0u);
  f0_->Card().SetFirmwareHoldsEeprom(false);
  EXPECT_EQ(Read(va0_, kEecd) & sim::eecd::kGrant, sim::eecd::kGrant);

  // Access errors stay until software writes the error-clear bit, which reads back clear.
  f0_->SetNvmAccessErrors(0x10000);
  eecd = Read(va0_, kEecd);
  EXPECT_EQ(eecd & sim::eecd::kErrors, 0x10000u);
  Write(va0_, kEecd, eecd);
  EXPECT_EQ(Read(va0_, kEecd) & sim::eecd::kErrors, 0x10000u) << "the error bits are read-only";
  Write(va0_, kEecd, eecd | sim::eecd::kErrorClear);
  EXPECT_EQ(Read(va0_, kEecd) & (sim::eecd::kErrors | sim::eecd::kErrorClear), 0u);
}

TEST_F(GigabitRegisters, SoftwareSemaphoreTakesSmbiByReadingAndSwesmbiByWriting) {
  EXPECT_EQ(Read(va0_, kSwsm) & kSwsmSmbi, 0u) << "found free: now taken";
  EXPECT_EQ(Read(va0_, kSwsm) & kSwsmSmbi, kSwsmSmbi);
  Write(va0_, kSwsm, Read(va0_, kSwsm) | kSwsmSwesmbi);
  EXPECT_EQ(Read(va0_, kSwsm) & 3, 3u);
  Write(va0_, kSwsm, 0);
  EXPECT_EQ(Read(va0_, kSwsm) & kSwsmSmbi, 0u) << "released by writing 0";
  Write(va0_, kSwsm, 0);

  // The firmware holding SWESMBI: software's write does not stick; holding SMBI: reads see it set.
  f0_->FirmwareHoldSemaphore(kSwsmSwesmbi);
  Write(va0_, kSwsm, kSwsmSwesmbi);
  EXPECT_EQ(Read(va0_, kSwsm) & kSwsmSwesmbi, 0u);
  f0_->FirmwareHoldSemaphore(kSwsmSmbi);
  EXPECT_EQ(Read(va0_, kSwsm) & kSwsmSmbi, kSwsmSmbi);
  EXPECT_EQ(Read(va0_, kSwsm) & kSwsmSmbi, kSwsmSmbi);

  // A MAC reset does not take them from the firmware.
  Write(va0_, kCtrl, Read(va0_, kCtrl) | kCtrlMacReset);
  Write(va0_, kSwsm, kSwsmSwesmbi);
  EXPECT_EQ(Read(va0_, kSwsm) & kSwsmSwesmbi, 0u);
  f0_->FirmwareReleaseSemaphore(kSwsmSmbi | kSwsmSwesmbi);
  EXPECT_EQ(Read(va0_, kSwsm) & kSwsmSmbi, 0u);
  Write(va0_, kSwsm, kSwsmSmbi | kSwsmSwesmbi);
  EXPECT_EQ(Read(va0_, kSwsm) & 3, 3u);
}

TEST_F(GigabitRegisters, SwFwSyncIsOneWordForTheCardWithTheFirmwaresHalfReadOnly) {
  Write(va0_, kSwFwSync, 0x1);  // port 0 takes the NVM
  EXPECT_EQ(Read(va1_, kSwFwSync), 0x1u) << "the other function sees it";
  Write(va1_, kSwFwSync, Read(va1_, kSwFwSync) | 0x4);
  EXPECT_EQ(Read(va0_, kSwFwSync), 0x5u);

  // The firmware takes port 0's PHY; a resource software owns it cannot take.
  EXPECT_TRUE(f0_->Card().FirmwareTakeResources(0x2));
  EXPECT_FALSE(f0_->Card().FirmwareTakeResources(0x1));
  EXPECT_EQ(Read(va0_, kSwFwSync), 0x00020005u);
  Write(va0_, kSwFwSync, 0xFFFF0000);
  EXPECT_EQ(Read(va1_, kSwFwSync), 0x00020000u)
      << "software clears its bits but not the firmware's";
  f0_->Card().FirmwareReleaseResources(0x2);
  EXPECT_EQ(Read(va0_, kSwFwSync), 0u);
}

TEST_F(GigabitRegisters, MdicReachesThePhyAndSetsReadyAfterPolls) {
  unsigned polls = 0;
  uint32_t v = Mdic(va0_, PhyRead(1, 2), &polls);
  EXPECT_EQ(polls, kMdicPolls);
  EXPECT_EQ(v & 0xFFFF, 0x0154u);
  EXPECT_EQ((v >> 16) & 31, 2u) << "the register number stays for the offset check";
  EXPECT_EQ(v & kMdicError, 0u);
  EXPECT_EQ(Mdic(va0_, PhyRead(1, 3)) & 0xFFFF, 0x03A0u);
  EXPECT_EQ(Mdic(va0_, PhyRead(2, 2)) & 0xFFFF, 0xFFFFu) << "no PHY at address 2";

  // Writes: plain registers keep the value, read-only ones ignore it.
  Mdic(va0_, PhyWrite(1, 4, 0x0DE1));
  EXPECT_EQ(Mdic(va0_, PhyRead(1, 4)) & 0xFFFF, 0x0DE1u);
  Mdic(va0_, PhyWrite(1, 2, 0x1234));
  EXPECT_EQ(f0_->PhyRegister(2), 0x0154u);
  // Control: reset and autonegotiation restart clear themselves; reset restores the defaults.
  Mdic(va0_, PhyWrite(1, 0, 0x1340));
  EXPECT_EQ(Mdic(va0_, PhyRead(1, 0)) & 0xFFFF, 0x1140u);
  Mdic(va0_, PhyWrite(1, 0, 0x9140));
  EXPECT_EQ(f0_->PhyRegister(0), 0x1140u);
  EXPECT_EQ(f0_->PhyRegister(4), 0x01E1u);

  // A failing transaction shows the error bit with ready.
  f0_->Registers().SetFault(kMdic, sim::RegisterFault::kError);
  EXPECT_EQ(Mdic(va0_, PhyRead(1, 2)) & kMdicError, kMdicError);
  f0_->Registers().ClearFaults();
}

TEST_F(GigabitRegisters, LinkShowsInStatusPhyAndInterruptCause) {
  uint32_t up = kStatusFullDuplex | kStatusLinkUp | kStatusSpeed1000;
  EXPECT_EQ(Read(va0_, kStatus), up | 0u << 2);
  EXPECT_EQ(Read(va1_, kStatus), 1u << 2) << "port 1 is described without link";
  EXPECT_EQ(Mdic(va0_, PhyRead(1, 1)) & 0x24, 0x24u);
  EXPECT_EQ(Mdic(va1_, PhyRead(1, 1)) & 0x24, 0u);
  EXPECT_EQ(Read(va0_, kStatus), up) << "writes to STATUS change nothing";

  f0_->SetLink(false);
  EXPECT_EQ(Read(va0_, kStatus) & up, 0u);
  EXPECT_EQ(Mdic(va0_, PhyRead(1, 1)) & 0x4, 0u);
  EXPECT_EQ(Read(va0_, kIcr) & kIcrLinkChange, kIcrLinkChange);
  EXPECT_EQ(Read(va0_, kIcr), 0u) << "read-to-clear";
  f1_->SetLink(true);
  EXPECT_EQ(Read(va1_, kStatus), up | 1u << 2);
}

TEST_F(GigabitRegisters, ResetsClearThemselvesAndReturnTheRegistersToTheirResetValues) {
  Write(va0_, 0x5408, 0xDEADBEEF);  // receive address 1: plain storage
  Write(va0_, kRal0, 0x11111111);
  Mdic(va0_, PhyWrite(1, 4, 0x0DE1));
  Write(va0_, kStatus, kStatusDeviceResetDone);

  // MAC reset: the bit reads clear at once; registers back, station address reloaded, PHY kept.
  Write(va0_, kCtrl, Read(va0_, kCtrl) | kCtrlMacReset);
  EXPECT_EQ(Read(va0_, kCtrl) & kCtrlMacReset, 0u);
  EXPECT_EQ(Read(va0_, 0x5408), 0u);
  EXPECT_EQ(Read(va0_, kRal0), 0xB44F0002u);
  EXPECT_EQ(Read(va0_, kStatus) & kStatusDeviceResetDone, 0u);
  EXPECT_EQ(f0_->PhyRegister(4), 0x0DE1u);
  EXPECT_EQ(f0_->MacResets(), 1u);
  EXPECT_EQ(EerdRead(va0_, 0x00), 0x0002u) << "the NVM reads on after a reset";

  // Device reset: the PHY too, and STATUS shows it until software writes the bit back.
  Write(va0_, kCtrl, Read(va0_, kCtrl) | kCtrlDeviceReset);
  EXPECT_EQ(Read(va0_, kCtrl) & kCtrlDeviceReset, 0u);
  EXPECT_EQ(f0_->PhyRegister(4), 0x01E1u);
  EXPECT_EQ(f0_->DeviceResets(), 1u);
  EXPECT_EQ(Read(va0_, kStatus) & kStatusDeviceResetDone, kStatusDeviceResetDone);
  Write(va0_, kStatus, kStatusDeviceResetDone);
  EXPECT_EQ(Read(va0_, kStatus), kStatusFullDuplex | kStatusLinkUp | kStatusSpeed1000);
  // The other function was not reset.
  EXPECT_EQ(f1_->MacResets() + f1_->DeviceResets(), 0u);
}

TEST_F(GigabitRegisters, ThermalStatusFollowsTheTemperatureAndTheEnabledThresholds) {
  EXPECT_EQ(Read(va0_, kThermalTemperature) & 0xFF, 46u);
  EXPECT_EQ(Read(va0_, kThermalCaution), kThresholdEnable | 95);
  EXPECT_EQ(Read(va0_, kThermalMaximum), kThresholdEnable | 105);
  EXPECT_EQ(Read(va0_, kThermalStatus), 0u);

  struct Case {
    uint8_t temperature;
    uint32_t status;
  };
  for (Case c : {Case{94, 0}, Case{95, 1u << 13}, Case{100, 1u << 13 | 1u << 21},
                 Case{105, 1u << 13 | 1u << 21 | 1u << 29}}) {
    f0_->SetTemperature(c.temperature);
    EXPECT_EQ(Read(va0_, kThermalTemperature) & 0xFF, c.temperature);
    EXPECT_EQ(Read(va0_, kThermalStatus), c.status) << int(c.temperature);
  }
  // A threshold without its enable bit raises no event; status events come from the model.
  Write(va0_, kThermalCaution, 95);
  Write(va0_, kThermalMiddle, 100);
  Write(va0_, kThermalMaximum, 105);
  EXPECT_EQ(Read(va0_, kThermalStatus), 0u);
  f0_->SetThermalEvents(1);
  EXPECT_EQ(Read(va0_, kThermalStatus), 1u);
  Write(va0_, kThermalTemperature, 20);
  EXPECT_EQ(Read(va0_, kThermalTemperature) & 0xFF, 105u) << "the sensor is read-only";
}

TEST_F(GigabitRegisters, DirectModeWindowCarriesEerdAndSemaphores) {
  uint64_t phys = m_.bus().Bar(kPort0, 0)->address;
  uint32_t length = 0x100000;
  uint64_t va = 0;
  ASSERT_EQ(client_.Map(phys, &length, &va, true), 0u);
  auto peek = [&](uint32_t offset) { return *reinterpret_cast<volatile uint32_t*>(va + offset); };
  auto poke = [&](uint32_t offset, uint32_t v) {
    *reinterpret_cast<volatile uint32_t*>(va + offset) = v;
  };

  EXPECT_EQ(peek(kRal0), 0xB44F0002u);
  poke(kEerd, 0x01 << 2 | kEerdStart);
  unsigned delays = 0;
  while (!(peek(kEerd) & kEerdDone) && delays < 10) {
    client_.Delay(5);
    ++delays;
  }
  EXPECT_EQ(delays, kEerdPolls) << "each driver request counts as a poll";
  EXPECT_EQ(peek(kEerd) >> 16, 0xB44Fu);

  poke(kSwFwSync, 0x40);
  client_.Delay(5);
  EXPECT_EQ(Read(va1_, kSwFwSync), 0x40u) << "the window's write reached the card";
  EXPECT_EQ(client_.Unmap(va, phys, length, true), 0u);
}

}  // namespace
