// A 40 GbE port's MDIO and I2C masters through the library: clause-45 and clause-22 cycles at the
// current PHY's address, bounds that write nothing, the outside PHY's address (the firmware's
// word or a probe of the bus) and description, the pluggable module's bytes with the firmware's
// hand-over, the module type, the alternate RAM, and the outside PHY's flash slots.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "../dumra_link_phy.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// Used by nearly all tests here; the top bit asks for transmit/receive initialisation, which the
// handle keeps in InitFlags.
constexpr uint32_t kPtFullOpen = 0xB0000000;
// The first request byte says what the firmware hands over: 0x10 is link management, 0x30 adds PHY
// access, and 0x00 gives everything back.
constexpr uint16_t kPtOpHandOver = 0x0622;
constexpr uint32_t kPtFirmwareAddresses = 0x881C0;

// Tests open a port first and then change the simulated card or the handle's PHY table, so most of
// them do not depend on what the open itself discovered.
class PhyTest : public CardTest {
 protected:
  // The PHY buses are still as UseCard left them when the open runs. A test that needs a PHY to be
  // found during the open calls UseCard, AddPhy and OpenOk itself, in that order.
  HWQ_ADAPTER_HANDLE OpenPort(uint16_t device = 0x1572) {
    UseCard(device);
    return OpenOk(kPtFullOpen);
  }
  // The bus is an MDIO port number, 0 to 3. The returned reference lets a test look at the
  // registers the library wrote.
  sim::Clause45Phy& AddPhy(unsigned bus, unsigned address, uint32_t id) {
    sim::Clause45PhyConfig config;
    config.address = address;
    config.identifier = id;
    return Function().AddPhy(bus, config);
  }
  uint32_t Peek(uint32_t reg) { return static_cast<uint32_t>(Function().Registers().Peek(reg)); }
  // The hand-over parameters the firmware took, in order.
  std::vector<uint8_t> HandOvers() {
    // The command log also holds what the open sent, so a test calls ClearCommands first when it
    // wants the hand-overs of one operation. A complete exchange is two values, such as 0x30 then
    // 0x00.
    std::vector<uint8_t> values;
    for (const sim::FortygeCommand& c : Function().Commands())
      if (c.opcode == kPtOpHandOver) values.push_back(c.request[0]);
    return values;
  }
  // Writes the handle's PHY table directly, in place of discovery. Word 0 is the PHY type, which
  // decides how registers are reached, and `current` is the index of the address that accesses
  // use. The identifier in word 1 is left alone.
  static void UseTable(HWQ_ADAPTER_HANDLE handle, uint32_t type, std::array<uint32_t, 4> addresses,
                       uint8_t current = 0) {
    handle->ExternalPhyWords[0] = type;
    // The length is that of the handle's array, so the four-entry source must not be smaller than
    // it.
    std::memcpy(handle->ExternalPhyAddresses, addresses.data(),
                sizeof handle->ExternalPhyAddresses);
    handle->ExternalPhyPort = current;
  }
};

TEST_F(PhyTest, ClauseFortyFiveCyclesReachTheCurrentPhy) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  ASSERT_EQ(DumraHw(handle)->func_caps.mdio_port_num, 0u);  // function 0's MDIO port
  sim::Clause45Phy& phy = AddPhy(0, 5, 0x03A1B4C2);
  // Index 1 of the table is current, so cycles go to address 5 and not to the 9 in front of it.
  UseTable(handle, 24, {9, 5, 0, 0}, 1);
  EXPECT_EQ(HwqGetPhyAddress(handle), 5u);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadPhyRegister16Ex(handle, 1, 2, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x03A1);
  const std::vector<uint32_t> commands = Function().MdioCommands(0);
  ASSERT_EQ(commands.size(), 2u);
  // Clause 45 needs two cycles: the first sends the register number, the second moves the data.
  // With address 5, device 1 and register 2 the first word is 0xC0A10002. The second, 0xCCA10000,
  // has no register number because the PHY already holds it.
  EXPECT_EQ(commands[0], 0xC0000000u | 5u << 21 | 1u << 16 | 2u);  // address cycle
  EXPECT_EQ(commands[1], 0xCC000000u | 5u << 21 | 1u << 16);       // read cycle
  ASSERT_EQ(HwqWritePhyRegister16Ex(handle, 0x1E, 0x0100, 0xBEEF), HWQ_SUCCESS);
  EXPECT_EQ(phy.Peek(0x1E, 0x0100), 0xBEEF);
  // This call has no device argument and goes to device 1. Register 3 is the low half of the
  // identifier whose high half, 0x03A1, was read from register 2.
  ASSERT_EQ(HwqReadPhyRegister16(handle, 3, &value), HWQ_SUCCESS);  // device 1
  EXPECT_EQ(value, 0xB4C2);
  uint32_t id = 0;
  ASSERT_EQ(HwqGetPhyId(handle, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0x03A1B4C2u);
  // Nobody at the address: the line reads all ones.
  UseTable(handle, 24, {7, 0, 0, 0});
  // The status is still success, so a caller can recognise an absent PHY by the value alone.
  ASSERT_EQ(HwqReadPhyRegister16Ex(handle, 1, 2, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xFFFF);
}

// Bounds failures answer the plain number 1, while an unknown PHY type answers
// HWQ_INVALID_PARAMETER. The value starts as 0x1111 to show that a refused read leaves the
// caller's variable alone.
TEST_F(PhyTest, OutOfBoundsAccessesAnswerOneAndWriteNothing) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  UseTable(handle, 24, {5, 0, 0, 0});
  uint16_t value = 0x1111;
  hwqtest::ClearDebugLines();
  // The arguments are device, register, then PHY address. Register 0xFFFF and device 0xFF are both
  // refused, even though 0xFFFF would fit in 16 bits.
  EXPECT_EQ(_HwqDumraReadPhyRegisterClause45(handle, 1, 0xFFFF, 5, &value), 1u);
  EXPECT_EQ(_HwqDumraReadPhyRegisterClause45(handle, 0xFF, 0, 5, &value), 1u);
  EXPECT_TRUE(hwqtest::Printed("_HwqDumraReadPhyRegisterClause45: Register out of boundaries"));
  EXPECT_EQ(_HwqDumraWritePhyRegisterClause45(handle, 0xFF, 0, 5, 1), 1u);
  EXPECT_EQ(_HwqDumraWritePhyRegisterClause45(handle, 1, 0xFFFF, 5, 1), 1u);
  EXPECT_TRUE(Function().MdioCommands(0).empty());
  EXPECT_EQ(value, 0x1111);
  // The clause-22 functions take no port argument; they use the one in the function's
  // capabilities. Valid ports are 0 to 3, so 4 is the first one refused.
  DumraHw(handle)->func_caps.mdio_port_num = 4;
  EXPECT_EQ(_HwqDumraReadPhyRegisterClause22(handle, 1, &value), 1u);
  EXPECT_TRUE(hwqtest::Printed("_HwqDumraReadPhyRegisterClause22: Port number out of boundaries"));
  EXPECT_EQ(_HwqDumraWritePhyRegisterClause22(handle, 1, 2), 1u);
  EXPECT_TRUE(hwqtest::Printed("_HwqDumraWritePhyRegisterClause22: Port number out of boundaries"));
  for (unsigned port = 0; port < 4; ++port) EXPECT_TRUE(Function().MdioCommands(port).empty());
  // A PHY type that has no access.
  DumraHw(handle)->func_caps.mdio_port_num = 0;
  UseTable(handle, 12, {5, 0, 0, 0});
  // The port is 0 again, so type 12 alone causes this refusal. The trace names the Ex function
  // because the plain read goes through it.
  EXPECT_EQ(HwqReadPhyRegister16(handle, 2, &value), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(hwqtest::Printed("_HwqDumraReadPhyRegister16Ex: unidentified phy type."));
  EXPECT_EQ(HwqWritePhyRegister16Ex(handle, 1, 2, 3), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(hwqtest::Printed("_HwqDumraWritePhyRegister16Ex: unidentified phy type."));
}

TEST_F(PhyTest, ClauseTwentyTwoCyclesUseTheirFixedCommandWords) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  Function().SetMdioPort(2, 0);
  // The handle keeps the port it learnt when it was opened, so the capabilities must be read again
  // before accesses move to port 2.
  ASSERT_EQ(_HwqDumraDiscoverCapabilities(handle, false), HWQ_SUCCESS);
  ASSERT_EQ(DumraHw(handle)->func_caps.mdio_port_num, 2u);
  // Type 17 selects clause-22 cycles, where type 24 selected clause 45.
  UseTable(handle, 17, {0, 0, 0, 0});
  ASSERT_EQ(HwqWritePhyRegister16(handle, 4, 0x1234), HWQ_SUCCESS);
  EXPECT_EQ(Function().Clause22Register(2, 4), 0x1234);
  uint16_t value = 0;
  ASSERT_EQ(HwqReadPhyRegister16(handle, 4, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x1234);
  const std::vector<uint32_t> commands = Function().MdioCommands(2);
  ASSERT_EQ(commands.size(), 2u);
  // One cycle does the whole access, with the register in bits 20:16: writing register 4 gives
  // 0x54440000 and reading it gives 0x5C240000. Bits 25:21 hold 2 and 1, although the table's
  // address is 0.
  EXPECT_EQ(commands[0], 0x54000000u | 2u << 21 | 4u << 16);
  EXPECT_EQ(commands[1], 0x5C200000u | 4u << 16);
  // A register beyond the five-bit field is refused before anything is written.
  EXPECT_EQ(HwqWritePhyRegister16(handle, 32, 1), 1u);
  EXPECT_EQ(Function().MdioCommands(2).size(), 2u);
}

// A firmware word that is not zero wins and the bus stays quiet. With a zero word the bus is
// probed, and the port argument then picks which of the answering PHYs to take, not which bus to
// use.
TEST_F(PhyTest, AddressComesFromTheFirmwareWordOrFromAProbeOfTheBus) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  // 0xC60 is 3 << 10 | 3 << 5, so the fields in bits 5-9 and 10-14 both hold 3.
  Function().Registers().Poke(kPtFirmwareAddresses, 0x00000C60);
  uint32_t address = 0;
  ASSERT_EQ(_HwqDumraGetPhyAddressClause45(handle, 0, 1, &address), HWQ_SUCCESS);
  EXPECT_EQ(address, 3u);  // bits 10-14
  EXPECT_TRUE(Function().MdioCommands(0).empty());
  Function().Registers().Poke(kPtFirmwareAddresses, 0);
  AddPhy(0, 2, 0x11112222);
  AddPhy(0, 5, 0x33334444);
  const struct {
    uint8_t port;
    uint32_t address;
  } cases[] = {{0, 2}, {1, 5}, {2, 32}};
  // PHYs answer at 2 and 5: port 0 takes the first, port 1 the second, and port 2 finds no third.
  // The search then ends at 32, one past the last MDIO address, still with success, so callers
  // must check the address. The index makes no difference to a probe.
  for (const auto& c : cases) {
    for (uint8_t index = 0; index < 4; ++index) {
      ASSERT_EQ(_HwqDumraGetPhyAddressClause45(handle, c.port, index, &address), HWQ_SUCCESS);
      EXPECT_EQ(address, c.address) << int{c.port} << " " << int{index};
    }
  }
  // Port and index must each be 0 to 3; 4 is refused with 1.
  EXPECT_EQ(_HwqDumraGetPhyAddressClause45(handle, 4, 0, &address), 1u);
  EXPECT_EQ(_HwqDumraGetPhyAddressClause45(handle, 0, 4, &address), 1u);
  UseTable(handle, 14, {0, 0, 0, 0});
  hwqtest::ClearDebugLines();
  EXPECT_EQ(_HwqDumraGetExternalPhyAddress(handle, 0, 0, &address), 1u);
  EXPECT_TRUE(hwqtest::Printed("_HwqDumraGetPhyAddress: unidentified phy type."));
}

// With MDIO port 1 the probe takes the second PHY that answers, the one at 5, and all four table
// entries get that address. The identifier is then read from that PHY.
TEST_F(PhyTest, OutsidePhyIsDescribedFromItsAddressesAndIdentifier) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  Function().SetMdioPort(1, 0);
  ASSERT_EQ(_HwqDumraDiscoverCapabilities(handle, false), HWQ_SUCCESS);
  Function().AddPhy(1, {.address = 2, .identifier = 0x11112222});
  Function().AddPhy(1, {.address = 5, .identifier = 0x33334444});
  // The starting index sits in the open flags from bit 13 up. The flags this handle was opened
  // with are zero there, so OR-ing in 2 gives index 2.
  handle->InitFlags |= 2u << 13;  // start with PHY index 2
  ASSERT_EQ(_HwqDumraFillExternalPhyInfo(handle), HWQ_SUCCESS);
  EXPECT_EQ(handle->ExternalPhyWords[0], 24u);  // the firmware's PHY type
  for (uint32_t address : handle->ExternalPhyAddresses) EXPECT_EQ(address, 5u);
  EXPECT_EQ(handle->ExternalPhyPort, 2);
  EXPECT_EQ(handle->ExternalPhyPresent, 1);
  EXPECT_EQ(handle->ExternalPhyWords[1], 0x33334444u);
}

// The PHY at 6 answers the bus, but an identifier of 0 counts as no PHY. The call still succeeds;
// the result shows in the cleared present flag and in addresses of 0xFFFFFFFF.
TEST_F(PhyTest, APhyWithoutIdentifierLeavesNoOutsidePhy) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  AddPhy(0, 6, 0);
  ASSERT_EQ(_HwqDumraFillExternalPhyInfo(handle), HWQ_SUCCESS);
  EXPECT_EQ(handle->ExternalPhyPresent, 0);
  for (uint32_t address : handle->ExternalPhyAddresses) EXPECT_EQ(address, 0xFFFFFFFFu);
}

TEST_F(PhyTest, OutsideFlashBoardsAreTypeNineteen) {
  HWQ_ADAPTER_HANDLE handle = OpenPort(0x1589);
  uint32_t type = 0;
  ASSERT_EQ(_HwqDumraGetExternalPhyType(handle, &type), HWQ_SUCCESS);
  EXPECT_EQ(type, 19u);
  // Without the firmware's report the bus is scanned: nobody answers, no PHY (17).
  Function().SetFirmwareSilent(true);
  ASSERT_EQ(_HwqDumraGetExternalPhyType(handle, &type), HWQ_SUCCESS);
  EXPECT_EQ(type, 17u);
  // The type is worked out again on each call, so a PHY added after the previous answer changes it
  // from 17 to 11.
  AddPhy(0, 9, 0x12345678);
  ASSERT_EQ(_HwqDumraGetExternalPhyType(handle, &type), HWQ_SUCCESS);
  EXPECT_EQ(type, 11u);
  Function().SetFirmwareSilent(false);
}

// Address 9 stands at indexes 1 and 3, and the lower one is taken. The call selects among known
// addresses and adds none: 11 is not in the table, so it answers 1 and the selection stays.
TEST_F(PhyTest, SetPhyAddressSelectsTheFirstMatchingIndex) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  UseTable(handle, 24, {7, 9, 0, 9});
  EXPECT_EQ(HwqSetPhyAddress(handle, 9), HWQ_SUCCESS);
  EXPECT_EQ(handle->ExternalPhyPort, 1);
  EXPECT_EQ(HwqGetPhyAddress(handle), 9u);
  EXPECT_EQ(HwqSetPhyAddress(handle, 11), 1u);
  EXPECT_EQ(handle->ExternalPhyPort, 1);
}

TEST_F(PhyTest, ModuleBytesMoveWithTheFirmwaresHandOver) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  // The module is on port 2 while the function's own port is 0, which shows that the port argument
  // is obeyed.
  Function().Module(2).SetDiagByte(0x14, 0x5A);
  Function().ClearCommands();
  uint8_t byte = 0;
  ASSERT_EQ(HwqReadI2CByteByMdioPort(handle, 0x14, 0xA2, 2, &byte), HWQ_SUCCESS);
  EXPECT_EQ(byte, 0x5A);
  // The byte offset 0x14 appears in bits 23:16. The mask leaves the low byte out of the
  // comparison.
  EXPECT_EQ(Peek(0x881E8) & 0xFFFFFF00u, 0x09140000u | 1u << 29);
  EXPECT_EQ(HandOvers(), (std::vector<uint8_t>{0x30, 0x00}));
  Function().ClearCommands();
  // Without a port argument the function's own port, 0, is used. This path takes link management
  // alone, hence 0x10 where the read by port sent 0x30.
  ASSERT_EQ(HwqReadI2CEeprom8(handle, 0, &byte), HWQ_SUCCESS);
  EXPECT_EQ(byte, 3);  // SFP identifier
  EXPECT_EQ(HandOvers(), (std::vector<uint8_t>{0x10, 0x00}));
  // Device address 0xA2 reaches the module's diagnostic bytes. The Eeprom8 calls take no device
  // address and reach its main bytes.
  ASSERT_EQ(HwqWriteI2CByte(handle, 0x7F, 0xA2, 0x42), HWQ_SUCCESS);
  EXPECT_EQ(Function().Module(0).DiagByte(0x7F), 0x42);
  ASSERT_EQ(HwqWriteI2CEeprom8(handle, 0x60, 0x24), HWQ_SUCCESS);
  EXPECT_EQ(Function().Module(0).Byte(0x60), 0x24);
  Function().ClearCommands();
  // Port 4 is refused before the firmware is asked for anything, so there is nothing to give back.
  EXPECT_EQ(HwqReadI2CByteByMdioPort(handle, 0, 0xA0, 4, &byte), 1u);
  EXPECT_TRUE(HandOvers().empty());
}

// A transfer that never completes times out, and the firmware still gets the PHY back.
TEST_F(PhyTest, StuckTransferTimesOutAndGivesThePhyBack) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  Function().SetPhyPortStuck(0, true);
  Function().ClearCommands();
  uint8_t byte = 0;
  EXPECT_EQ(HwqReadI2CEeprom8(handle, 0, &byte), HWQ_TIMEOUT_ERROR);
  EXPECT_EQ(HandOvers(), (std::vector<uint8_t>{0x10, 0x00}));
  Function().ClearCommands();
  EXPECT_EQ(HwqWriteI2CEeprom8(handle, 0, 1), HWQ_TIMEOUT_ERROR);
  EXPECT_EQ(HandOvers(), (std::vector<uint8_t>{0x10, 0x00}));
  // The port is still stuck, so getting HWQ_AQ_COMMAND_FAILED and not a timeout shows that no
  // transfer is tried once the firmware refuses the hand-over.
  Function().ScriptAnswer(kPtOpHandOver, {.retval = 14});
  hwqtest::ClearDebugLines();
  EXPECT_EQ(HwqReadI2CEeprom8(handle, 0, &byte), HWQ_AQ_COMMAND_FAILED);
  EXPECT_TRUE(hwqtest::Printed("Can't turn off FW link management."));
}

TEST_F(PhyTest, ModuleTypeFollowsTheOutsidePhyType) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  // Indexed by PHY type. Types 10, 11, 17 to 19 and 22 to 24 give 0; type 24, for example, is the
  // ninth entry of the second row.
  const uint32_t expected[32] = {3, 1, 1, 1, 1, 3, 3, 3, 3, 3, 0, 0, 1, 1, 3, 3,
                                 3, 0, 0, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 3};
  for (uint32_t type = 0; type < 32; ++type) {
    handle->ExternalPhyWords[0] = type;
    EXPECT_EQ(HwqGetSfpType(handle), expected[type]) << type;
  }
  // A type beyond the table gets the same answer, 3, as type 0.
  handle->ExternalPhyWords[0] = 0x1000;
  EXPECT_EQ(HwqGetSfpType(handle), 3u);
}

TEST_F(PhyTest, AlternateRamWordsAndRuns) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  ASSERT_EQ(HwqWriteAltRam32(handle, 0x40, 0xCAFEF00D), HWQ_SUCCESS);
  uint32_t value = 0;
  ASSERT_EQ(HwqReadAltRam32(handle, 0x40, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xCAFEF00Du);
  uint32_t run[4] = {1, 2, 3, 4}, back[4] = {};
  ASSERT_EQ(HwqWriteAltRam(handle, 0x100, 4, run), HWQ_SUCCESS);
  ASSERT_EQ(HwqReadAltRam(handle, 0x100, 4, back), HWQ_SUCCESS);
  EXPECT_EQ(std::memcmp(run, back, sizeof run), 0);
  // Addresses count 32-bit words, not bytes: the fourth word of a run starting at 0x100 is at
  // 0x103.
  EXPECT_EQ(Function().AltRam().at(0x103), 4u);
  uint32_t size = 0;
  ASSERT_EQ(HwqGetAltRamSize(handle, &size), HWQ_SUCCESS);
  EXPECT_EQ(size, 2048u);
  const struct {
    uint16_t opcode;
    HWQ_STATUS expected;
  } failures[] = {{0x0902, HWQ_ALTRAM_READ_FAILED},
                  {0x0900, HWQ_ALTRAM_WRITE_FAILED},
                  {0x0903, HWQ_ALTRAM_READ_FAILED},
                  {0x0901, HWQ_ALTRAM_READ_FAILED}};
  // Single words and runs use different opcodes, so all four are set to fail before the calls
  // below.
  for (const auto& f : failures) Function().ScriptAnswer(f.opcode, {.retval = 14});
  EXPECT_EQ(HwqReadAltRam32(handle, 0x40, &value), HWQ_ALTRAM_READ_FAILED);
  EXPECT_EQ(HwqWriteAltRam32(handle, 0x40, 1), HWQ_ALTRAM_WRITE_FAILED);
  EXPECT_EQ(HwqReadAltRam(handle, 0x100, 4, back), HWQ_ALTRAM_READ_FAILED);
  EXPECT_EQ(HwqWriteAltRam(handle, 0x100, 4, run), HWQ_ALTRAM_READ_FAILED);
}

// Boards with an outside PHY's flash: the shared flash functions are in the slots, and a search
// for the flash goes through every PHY of the table with the firmware's hand-over around it.
TEST_F(PhyTest, OutsidePhyFlashSlotsSearchEveryPhyAndRestoreTheAddress) {
  HWQ_ADAPTER_HANDLE handle = OpenPort(0x1586);
  // Reads the operations structure as a flat array of pointers so that slots can be checked by
  // number; this relies on its members being pointer-sized up to the last slot checked.
  const auto* slots = reinterpret_cast<void* const*>(&handle->Operations);
  for (uint32_t slot = 313; slot <= 324; ++slot) EXPECT_NE(slots[slot], nullptr) << slot;
  EXPECT_NE(slots[33], nullptr);
  EXPECT_EQ(handle->PhyNvmWord, 2u);
  sim::Clause45Phy& phy = AddPhy(0, 5, 0x31C31C12);
  for (unsigned address = 6; address <= 8; ++address) AddPhy(0, address, 0x31C31C12);
  // Index 2, address 7, is current before the search. The search selects each PHY in turn and must
  // put this index back, or later accesses would go to whichever PHY it tried last.
  UseTable(handle, 19, {5, 6, 7, 8}, 2);
  Function().ClearCommands();
  hwqtest::ClearDebugLines();
  EXPECT_EQ(_HwqDumraDetectPhyFlash(handle), HWQ_FLASH_DOES_NOT_EXIST);
  for (int index = 0; index < 4; ++index)
    EXPECT_TRUE(hwqtest::Printed("Can't detect PHY flash on PHY port " + std::to_string(index)))
        << index;
  EXPECT_EQ(HwqGetPhyAddress(handle), 7u);
  // One hand-over covers the whole search, not one for each PHY.
  EXPECT_EQ(HandOvers(), (std::vector<uint8_t>{0x10, 0x00}));
  // The flash's registers were asked (device 0x1E of the PHY at 5).
  bool reached = false;
  // The key of a recorded write has the device number above bit 15 and the register below it.
  for (const sim::Clause45Write& w : phy.Writes()) reached |= (w.key >> 16) == 0x1E;
  EXPECT_TRUE(reached);
  // A byte read runs with link management and PHY access handed over, then restores both.
  handle->ExternalPhyWords[2] = 5;
  Function().ClearCommands();
  // The status of the read is dropped, since the search above found no flash; the test looks at
  // what the read restores.
  uint8_t byte = 0;
  (void)_HwqDumraReadPhyFlash8(handle, 0, &byte);
  EXPECT_EQ(HwqGetPhyAddress(handle), 7u);
  EXPECT_EQ(HandOvers(), (std::vector<uint8_t>{0x30, 0x00}));
}

// Boards with an outside PHY describe it when they open: the PHY the bus probe finds, or none.
TEST_F(PhyTest, OpeningAnOutsidePhyBoardDescribesItsPhy) {
  UseCard(0x1586);
  // The PHY must be on the bus before the open, because the probe runs as part of it.
  Function().AddPhy(0, {.address = 3, .identifier = 0x0043A400});
  HWQ_ADAPTER_HANDLE handle = OpenOk(kPtFullOpen);
  EXPECT_EQ(handle->ExternalPhyWords[0], 19u);
  for (uint32_t address : handle->ExternalPhyAddresses) EXPECT_EQ(address, 3u);
  EXPECT_EQ(handle->ExternalPhyPresent, 1);
  EXPECT_EQ(handle->ExternalPhyWords[1], 0x0043A400u);
  Release(handle);
  // Nobody on the bus: the search ends at 32 for every index, which is no PHY.
  UseCard(0x1586);
  handle = OpenOk(kPtFullOpen);
  EXPECT_EQ(handle->ExternalPhyPresent, 0);
  for (uint32_t address : handle->ExternalPhyAddresses) EXPECT_EQ(address, 0xFFFFFFFFu);
  uint16_t value = 0;
  // The probe during the open has already put cycles on the bus, so the test compares counts and
  // does not expect an empty log.
  const size_t cycles = Function().MdioCommands(0).size();
  // Address 32, the value a failed search ends with, is refused here, as is the table's 0xFFFFFFFF
  // in the next call. Neither puts a cycle on the bus.
  EXPECT_EQ(_HwqDumraReadPhyRegisterClause45(handle, 1, 2, 32, &value), 1u);
  EXPECT_EQ(HwqReadPhyRegister16(handle, 2, &value), 1u);  // the table holds no address
  EXPECT_EQ(Function().MdioCommands(0).size(), cycles);
}

}  // namespace

namespace {

using namespace fortygecard;

// The MDIO port every access uses is the function's (capability 0x0063 of the function's list):
// function 1 on port 1, while the device's list names none (its record keeps port 0).
TEST_F(PhyTest, AccessesUseTheFunctionsMdioPort) {
  UseCard(0x1572);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kPtFullOpen, kPort1);
  dumra_hw* hw = DumraHw(handle);
  ASSERT_EQ(hw->func_caps.mdio_port_num, 1u);
  // The two records differ on purpose: an access that took its port from the device's record would
  // show up on port 0.
  ASSERT_EQ(hw->dev_caps.mdio_port_num, 0u);
  uint16_t value = 0;
  ASSERT_EQ(_HwqDumraReadPhyRegisterClause22(handle, 2, &value), HWQ_SUCCESS);
  EXPECT_TRUE(Function(1).MdioCommands(0).empty());
  ASSERT_EQ(Function(1).MdioCommands(1).size(), 1u);
  // Register 2 gives 0x5C220000. The bits above the register field are the same as for a read on
  // port 2, so the port is not part of the command word.
  EXPECT_EQ(Function(1).MdioCommands(1)[0], 0x5C200000u | 2u << 16);
}

}  // namespace
