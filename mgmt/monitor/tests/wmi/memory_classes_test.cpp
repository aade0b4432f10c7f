// MemoryBoardInfo, MemoryDIMMInfo and ResMemInfo over the memory protection module's tables as
// the test sets them: keys and board numbers by the processor flag, the query records' values,
// the conditional properties, and no instance at all when the data or a query is missing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/memory_protection_state.h"
#include "scripted_classes_fixture.h"

namespace {

// Checks what the three memory classes report by writing values straight into the engine's global
// state and then enumerating the classes through the fixture. SetUp marks the memory data as
// available, so a test that wants it missing clears memoryStatus itself. OneModule fills a single
// module and its board, while the tests for removable boards, modes and large counts fill their
// own records. Related fields get different numbers where a mix-up between them would otherwise go
// unnoticed.
class MemoryClassesTest : public healthtest::ScriptedClassesTest {
 protected:
  void SetUp() override {
    healthtest::ScriptedClassesTest::SetUp();
    g_HealthEngine.memoryStatus[0] = 1;  // memory data available
  }
  static MemoryModuleState& M() { return g_HealthEngine.memory; }

  // One module on one board: module 5 of board 2, a DDR3 module with a valid SPD image.
  static void OneModule(bool processors) {
    MemoryModuleState& m = M();
    m.processorBoards = processors;
    // An equal first and last board makes the range one board long, which is why enumerating the
    // boards gives a single instance.
    m.firstBoard = m.lastBoard = 2;
    m.moduleCount = 1;
    DimmRecord& d = m.dimms[0];
    d.module = 5;
    d.board = 2;
    d.present = 1;
    d.formFactor = 9;
    d.memoryType = 0x18;
    d.size = 4096;
    d.speed = 1333;
    d.dataWidth = 64;
    d.spdValid = 1;
    // The cast keeps the low byte, so the pattern wraps: i = 37 gives 259, stored as 3.
    // Neighbouring bytes differ, so a shifted copy of the image would show up.
    for (int i = 0; i < 256; ++i) d.spd[i] = static_cast<BYTE>(i * 7);
    // Replaces the pattern's 112 (16 * 7), so a comparison of the whole image has to make an
    // exception for this byte.
    d.spd[16] = 9;  // CAS latency
    // Boards are indexed by their number, not by their position in the range: board 2 is entry 2.
    m.boards[2].moduleCount = 1;
  }
};

TEST_F(MemoryClassesTest, TheProcessorFlagChoosesTheKeysAndWhereTheBoardNumberGoes) {
  struct Case {
    bool processors;
    const char16_t* dimm_key;
    const char16_t* board_key;
    long cart, cpu;
  } cases[] = {
      {true, u"KvtHealthWMI:MemoryDIMMInfo:CPU 2:DIMM 5", u"KvtHealthWMI:MemoryBoardInfo:CPU 2", 0,
       2},
      {false, u"KvtHealthWMI:MemoryDIMMInfo:BOARD 2:DIMM 5",
       u"KvtHealthWMI:MemoryBoardInfo:BOARD 2", 2, 0},
  };
  // Only the flag changes between the two cases. With it set, the 2 goes to CPUID and CartID is 0;
  // without it, the other way round.
  for (const Case& c : cases) {
    OneModule(c.processors);
    // Asserted rather than expected, because instances[0] is read next and must exist.
    ASSERT_EQ(Enumerate(NewMemoryDimmInfo).size(), 1u);
    IWbemClassObject* dimm = requests_.instances[0];
    EXPECT_EQ(Key(dimm), c.dimm_key);
    EXPECT_EQ(Number(dimm, u"CartID"), c.cart);
    EXPECT_EQ(Number(dimm, u"CPUID"), c.cpu);
    EXPECT_EQ(Number(dimm, u"ModuleID"), 5);
    // The checks on dimm are finished before this call, since it enumerates into requests_ again.
    ASSERT_EQ(Enumerate(NewMemoryBoardInfo).size(), 1u);
    IWbemClassObject* board = requests_.instances[0];
    EXPECT_EQ(Key(board), c.board_key);
    EXPECT_EQ(Number(board, u"CartID"), c.cart);
    EXPECT_EQ(Number(board, u"CPUID"), c.cpu);
    EXPECT_EQ(Number(board, u"NumModules"), 1);
  }
}

TEST_F(MemoryClassesTest, AModuleShowsItsQueryRecordAndSpdImage) {
  OneModule(false);
  ASSERT_EQ(Enumerate(NewMemoryDimmInfo).size(), 1u);
  IWbemClassObject* dimm = requests_.instances[0];
  const struct {
    const char16_t* name;
    long value;
  } numbers[] = {{u"NumLEDs", 0},    {u"Present", 1},        {u"FormFactor", 9},
                 {u"MemType", 0x18}, {u"Size", 4096},        {u"Speed", 1333},
                 {u"Technology", 0}, {u"Banks", 8},          {u"Width", 64},
                 {u"ECC", 8},        {u"CASLatency", 9},     {u"ValidSPD", 1},
                 {u"spdSize", 256},  {u"partNumberSize", 32}};
  for (const auto& n : numbers) {
    // Four characters is the most the shortest name allows: ECC has three and its terminator.
    EXPECT_EQ(Type(dimm, n.name), VT_I4) << std::string(n.name, n.name + 4);
    EXPECT_EQ(Number(dimm, n.name), n.value) << std::string(n.name, n.name + 4);
  }
  const std::vector<uint8_t> spd = ByteArray(dimm, u"spd");
  ASSERT_EQ(spd.size(), 256u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(spd[i], i == 16 ? 9 : static_cast<uint8_t>(i * 7)) << i;
  EXPECT_EQ(ByteArray(dimm, u"partNumber"), std::vector<uint8_t>(32, 0));

  // An image not read yet: SPD invalid, 256 zero bytes, no figures from it.
  M().dimms[0].spdValid = 0;
  ASSERT_EQ(Enumerate(NewMemoryDimmInfo).size(), 1u);
  EXPECT_EQ(Number(requests_.instances[0], u"ValidSPD"), 0);
  EXPECT_EQ(Number(requests_.instances[0], u"Banks"), 0);
  // The record still holds the image's bytes, so the zeros show that spdValid decides what is
  // published, not the content.
  EXPECT_EQ(ByteArray(requests_.instances[0], u"spd"), std::vector<uint8_t>(256, 0));
}

TEST_F(MemoryClassesTest, ABoardShowsItsFaultOnlyWhenRemovable) {
  MemoryModuleState& m = M();
  m.firstBoard = 1;
  m.lastBoard = 2;
  // Both boards get the same figures, so apart from the board number only removable can make their
  // instances differ.
  for (int b : {1, 2}) {
    MemoryBoardRecord& r = m.boards[b];
    r.status = 2;
    r.fault = 1;
    r.redundancyState = 9;
    r.moduleCount = 2;
    r.totalSize = 8192;
    r.resilientSize = 1024;
    r.osSize = 7168;
  }
  m.boards[1].removable = 0;
  m.boards[2].removable = 1;
  // Bound by reference to the fixture's result, so no other Enumerate call is made while boards is
  // being read.
  const auto& boards = Enumerate(NewMemoryBoardInfo);
  ASSERT_EQ(boards.size(), 2u);
  EXPECT_EQ(Key(boards[0]), u"KvtHealthWMI:MemoryBoardInfo:BOARD 1");
  EXPECT_EQ(Number(boards[0], u"CartPIRN"), 0) << "not removable: no fault shown";
  EXPECT_EQ(Number(boards[1], u"CartPIRN"), 1);
  for (IWbemClassObject* b : boards) {
    // The 9 can only be redundancyState here, as status is 2 and fault is 1.
    EXPECT_EQ(Number(b, u"CartError"), 9) << "the redundancy state";
    EXPECT_EQ(Number(b, u"CartStatus"), 2);
    EXPECT_EQ(Number(b, u"MemorySizeTotal"), 8192);
    EXPECT_EQ(Number(b, u"MemorySizeResilient"), 1024);
    EXPECT_EQ(Number(b, u"MemorySizeOS"), 7168);
    EXPECT_EQ(Number(b, u"partNameSize"), 128);
    EXPECT_EQ(ByteArray(b, u"partName"), std::vector<uint8_t>(128, 0));
  }
  EXPECT_EQ(Number(boards[0], u"Removable"), 0);
  EXPECT_EQ(Number(boards[1], u"Removable"), 1);
}

TEST_F(MemoryClassesTest, WithoutDataOrWithAFailedQueryNoClassHasInstances) {
  // The tables are filled in, so the cleared status byte alone must account for the empty results.
  OneModule(false);
  g_HealthEngine.memoryStatus[0] = 0;
  for (auto factory : {NewMemoryBoardInfo, NewMemoryDimmInfo, NewResMemInfo})
    EXPECT_TRUE(Enumerate(factory).empty());
  IWbemClassObject* instance = nullptr;
  EXPECT_EQ(Object(NewResMemInfo)->GetInstance(u"KvtHealthWMI:ResMemInfo:1", &instance),
            WBEM_E_NOT_FOUND);

  // Boards 2 to 33: the query of board 33 fails, and no board is shown at all.
  g_HealthEngine.memoryStatus[0] = 1;
  M().lastBoard = 33;
  EXPECT_TRUE(Enumerate(NewMemoryBoardInfo).empty());
  // The module list does not depend on the failing board query, so the one module is still shown
  // with lastBoard at 33.
  EXPECT_EQ(Enumerate(NewMemoryDimmInfo).size(), 1u);
  EXPECT_EQ(healthtest::CallMethod(Object(NewMemoryDimmInfo), u"SetUIDState", nullptr, nullptr),
            WBEM_E_NOT_AVAILABLE);
}

TEST_F(MemoryClassesTest, ResMemInfoShowsModesSizesAndOneOfTheBoardCounts) {
  MemoryModuleState& m = M();
  // The largest count on a board (3) differs from the total (5), so NumberModules shows which of
  // them it takes.
  m.largestModuleCount = 3;
  m.moduleCount = 5;
  m.boardCount = 2;
  // Supported, configured and setup modes feed separate properties: Supports..., ConfiguredFor...
  // and Vemlo.... RAID is left out of setup and lockstep out of configured, so VemloRAID and
  // ConfiguredForLockstep must stay false.
  m.supported.mode[kModeRaid] = 1;
  m.supported.mode[kModeOnlineSpare] = 1;
  m.configured.mode[kModeRaid] = 1;
  m.supported.mode[kModeLockstep] = 1;
  m.setup.mode[kModeLockstep] = 1;
  m.subsystemStatus = 10;
  m.speed = 1333;
  m.osSize = 6144;
  m.resilientSize = 2048;
  m.totalSize = 8192;
  for (bool processors : {false, true}) {
    m.processorBoards = processors;
    ASSERT_EQ(Enumerate(NewResMemInfo).size(), 1u);
    IWbemClassObject* r = requests_.instances[0];
    EXPECT_EQ(Key(r), u"KvtHealthWMI:ResMemInfo:1");
    EXPECT_EQ(Number(r, u"NumberModules"), 3) << "the most on one board";
    // The board count of 2 appears under one name only; the other property is NULL rather than 0.
    EXPECT_EQ(Type(r, u"NumberCartridges"), processors ? VT_NULL : VT_I4);
    EXPECT_EQ(Type(r, u"NumberCPUs"), processors ? VT_I4 : VT_NULL);
    EXPECT_EQ(Number(r, processors ? u"NumberCPUs" : u"NumberCartridges"), 2);
    // A true VARIANT_BOOL is -1, not 1.
    for (const char16_t* on : {u"SupportsRAID", u"SupportsOnlineSpare", u"ConfiguredForRAID",
                               u"SupportsLockstep", u"VemloLockstep"})
      EXPECT_EQ(Number(r, on), -1) << std::string(on, on + 12);
    for (const char16_t* off :
         {u"ConfiguredForOnlineSpare", u"AudioAlarmActive", u"SupportsHotPlug", u"SupportsVerify",
          u"ConfiguredForDelayAdd", u"SupportsRIVRate", u"ConfiguredForAlarmQuiet",
          u"SupportsSingleBoardMirrored", u"SupportsDualBoardMirrored", u"ConfiguredForMirrored",
          u"ConfiguredForLockstep", u"VemloRAID"}) {
      // The type is checked too, so that a NULL property cannot pass for a false one.
      EXPECT_EQ(Type(r, off), VT_BOOL) << std::string(off, off + 12);
      EXPECT_EQ(Number(r, off), 0) << std::string(off, off + 12);
    }
    EXPECT_EQ(Number(r, u"MemorySubsystemStatus"), 10);
    EXPECT_EQ(Number(r, u"MemoryOperatingSpeed"), 1333);
    EXPECT_EQ(Number(r, u"MemorySizeOS"), 6144);
    EXPECT_EQ(Number(r, u"MemorySizeResilient"), 2048);
    EXPECT_EQ(Number(r, u"MemorySizeTotal"), 8192);
  }
}

TEST_F(MemoryClassesTest, TwoHundredFiftySixModulesGiveAsManyInstances) {
  MemoryModuleState& m = M();
  m.firstBoard = 1;
  m.lastBoard = 8;
  // A count or index kept in one byte would wrap at 256, which makes this the first size to expose
  // it.
  m.moduleCount = 256;
  for (int i = 0; i < 256; ++i) {
    // Spreads the modules 32 to a board: i = 31 is module 31 of board 1, i = 32 is module 0 of
    // board 2, and i = 255 is module 31 of board 8.
    m.dimms[i].board = static_cast<BYTE>(1 + i / 32);
    m.dimms[i].module = static_cast<BYTE>(i % 32);
  }
  const auto& dimms = Enumerate(NewMemoryDimmInfo);
  ASSERT_EQ(dimms.size(), 256u);
  // The set drops duplicates, so 256 entries mean that no two modules share a key.
  std::set<std::u16string> keys;
  for (IWbemClassObject* d : dimms) keys.insert(Key(d));
  EXPECT_EQ(keys.size(), 256u);
  EXPECT_EQ(Key(dimms[255]), u"KvtHealthWMI:MemoryDIMMInfo:BOARD 8:DIMM 31");
}

}  // namespace
