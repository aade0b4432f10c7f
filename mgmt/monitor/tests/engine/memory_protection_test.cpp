// The memory-protection module on a scripted controller with a scripted SMBIOS table, system ROM
// and memory-data channel: inventory, modes, board range, sizes, queries, memory alerts and SPD
// updates.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "engine/alert_decoder.h"
#include "engine/health_engine_state.h"
#include "engine/memory_protection.h"
#include "scripted_controller.h"

namespace {

using enginetest::Answer;
using enginetest::Bytes;
using enginetest::ScriptedController;

// The server's firmware as the module sees it through the callback table.
struct ScriptedFirmware {
  // Raw structures in table order. FwFind and FwByHandle hand out pointers into these buffers, so
  // changing the list while the module still reads such a pointer would leave it dangling.
  std::vector<Bytes> structures;
  // ROM function 2: by sub-function, the registers after the call (carry set: failed).
  std::function<bool(RomCallRegisters&)> rom;
  // Registers as they stood on entry: FwRom stores a copy before the script runs, so eax still
  // holds the function in bits 8-15 and the sub-function in bits 0-7.
  std::vector<RomCallRegisters> romCalls;
  // Memory-data channel: the reply to a request.
  std::function<Bytes(const Bytes&)> memoryData;
  // Filled even when memoryData is unset, so a test can inspect requests that got no reply.
  std::vector<Bytes> memoryRequests;
  // The WORD is the value behind the callback's pointer. A null pointer is stored as 0 as well, so
  // the two cases look alike here.
  std::vector<std::pair<MemoryEventRecord, WORD>> events;
};
// The callback table takes plain function pointers, which cannot capture the fixture, so they
// reach its firmware through this pointer. It is valid from SetUp to TearDown, and the callbacks
// that use it do not check it for null.
ScriptedFirmware* g_firmware = nullptr;

bool FwPresent() {
  return true;
}
DWORD FwCount(BYTE type) {
  DWORD n = 0;
  for (const Bytes& s : g_firmware->structures) n += s[0] == type;
  return n;
}
// The instance counts down on structures of the wanted type alone, because && skips the decrement
// for others. Instance 0 is thus the first match and 1 the second; on failure *out stays as it
// was.
bool FwFind(BYTE type, WORD instance, const BYTE** out) {
  for (const Bytes& s : g_firmware->structures)
    if (s[0] == type && instance-- == 0) return *out = s.data(), true;
  return false;
}
// Bytes 2 and 3 of a structure hold its handle, low byte first. With duplicate handles the first
// structure in the list wins.
bool FwByHandle(WORD handle, const BYTE** out) {
  for (const Bytes& s : g_firmware->structures)
    if ((s[2] | s[3] << 8) == handle) return *out = s.data(), true;
  return false;
}
// The return value tells whether a ROM script answered at all. A sub-function that fails still
// returns true and reports the failure through the carry field.
bool FwRom(RomCallRegisters* r) {
  g_firmware->romCalls.push_back(*r);
  return g_firmware->rom && g_firmware->rom(*r);
}
// The scripted answer is fitted to the size the caller asked for: a shorter one is padded with
// zeros, a longer one cut, so the copy neither overruns the reply buffer nor leaves part of it
// unset.
bool FwMemoryData(void* request, void* reply, WORD length, DWORD size) {
  const auto* q = static_cast<const uint8_t*>(request);
  g_firmware->memoryRequests.emplace_back(q, q + length);
  if (!g_firmware->memoryData) return false;
  Bytes a = g_firmware->memoryData(g_firmware->memoryRequests.back());
  a.resize(size);
  memcpy(reply, a.data(), size);
  return true;
}
// Keeps a copy of the record, so tests can look at it after the alert has been decoded.
bool FwMemoryEvent(HealthEngineState*, const MemoryEventRecord* r, const WORD* word, BYTE) {
  g_firmware->events.push_back({*r, word ? *word : WORD{0}});
  return false;
}

// Builds the word from single bytes because reply fields sit at offsets such as 58 and 62, which
// are not multiples of four. The top byte is widened first, since shifting a promoted int by 24
// could reach the sign bit. There is no bounds check.
uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const BYTE* b, size_t at) {
  return Get32(Bytes(b + at, b + at + 4), 0);
}

// SMBIOS type 202 (module location) and type 17 (memory device), with a double-zero tail.
Bytes Location(uint16_t handle, uint16_t device, uint8_t board, uint8_t module, uint8_t processor) {
  // The length byte, 9, covers everything up to the processor byte; the two closing zeros are not
  // counted in it. Handles are stored low byte first.
  return {202,
          9,
          uint8_t(handle),
          uint8_t(handle >> 8),
          uint8_t(device),
          uint8_t(device >> 8),
          board,
          module,
          processor,
          0,
          0};
}
// The defaults describe a DDR3 module of 4096 MB with two ranks. A length of 0x1C (28) ends just
// after the rank at byte 27, so the extended size at bytes 28-31 is present only when a test
// raises the length to 32 or more.
struct Device {
  uint16_t handle;
  uint16_t width = 64, size = 4096, speed = 1333;
  uint8_t form = 9, set = 0, type = 0x18, rank = 2;
  uint8_t length = 0x1C;
  uint32_t extended = 0;
};
Bytes MemoryDevice(const Device& d) {
  // The structure is first built at 34 bytes so that each field can be written whatever the
  // length. The later resize then drops the fields past d.length: with 21, the speed at 21-22 and
  // the rank at 27 are gone.
  Bytes s(34, 0);
  s[0] = 17;
  s[1] = d.length;
  s[2] = uint8_t(d.handle), s[3] = uint8_t(d.handle >> 8);
  s[10] = uint8_t(d.width), s[11] = uint8_t(d.width >> 8);
  s[12] = uint8_t(d.size), s[13] = uint8_t(d.size >> 8);
  s[14] = d.form, s[15] = d.set, s[18] = d.type;
  s[21] = uint8_t(d.speed), s[22] = uint8_t(d.speed >> 8);
  s[27] = d.rank;
  Put32(s, 28, d.extended);
  s.resize(d.length);
  s.push_back(0), s.push_back(0);
  return s;
}

// A memory-data reply that counts: words 16, 24 and 48 set.
Bytes MemoryReply(size_t size) {
  // The size must be at least 52, because the last Put32 writes bytes 48-51 unchecked.
  Bytes r(size, 0);
  Put32(r, 16, 1), Put32(r, 24, 1), Put32(r, 48, 1);
  return r;
}

// A class-3 memory alert with its data bytes from byte 14 on.
Bytes MemoryAlert(uint16_t code, uint8_t severity, const Bytes& data, uint32_t record = 77) {
  // With 23 bytes in all and data starting at 14, there is room for nine data bytes; the copy does
  // not check for more.
  Bytes a(23, 0);
  a[0] = 1, a[1] = 3, a[3] = uint8_t(code), a[4] = uint8_t(code >> 8);
  Put32(a, 5, record);
  a[13] = severity;
  std::copy(data.begin(), data.end(), a.begin() + 14);
  return a;
}

// Each test describes the firmware in fw, runs InitMemoryModule so the module takes its inventory
// from it, and then reads the result through queries or the global engine state, or feeds alerts
// to DecodeAlert.
class MemoryProtection : public testing::Test {
 public:
  void SetUp() override {
    g_firmware = &fw;
    HealthEngineCallbacks& t = g_HealthEngineCallbacks;
    t.SmbiosPresent = FwPresent;
    t.CountSmbiosStructures = FwCount;
    t.FindSmbiosStructure = FwFind;
    t.FindSmbiosStructureByHandle = FwByHandle;
    t.RomCall = FwRom;
    t.ExchangeMemoryData = FwMemoryData;
    t.ReportMemoryEvent = FwMemoryEvent;
    t.StartMemoryData = nullptr;  // SPD images are read during the start
    // SPD images: byte n of module m on board b is (b * 16 + m + n), byte 16 the CAS figure.
    c.On(0x36, 0x07, [this](const Bytes& q) {
      // One read returns a leading zero and eight SPD bytes, starting at the offset in q[3]. A
      // 256-byte image therefore takes 32 reads, which is the figure the first test multiplies by
      // its module count.
      ++spd_reads;
      Answer a{true, 0, Bytes(9, 0)};
      for (int k = 0; k < 8; ++k) a.data[1 + k] = uint8_t(q[1] * 16 + q[2] + q[3] + k);
      return a;
    });
  }
  void TearDown() override { g_firmware = nullptr; }

  // Modules on ROM-mode boards: each (board, module) a DDR3 module of 4096 MB.
  void Modules(const std::vector<std::pair<uint8_t, uint8_t>>& at, uint8_t processorByte = 0) {
    // Devices get even handles and their locations the odd one after: 0x100 and 0x101, then 0x102
    // and 0x103. Numbering restarts on each call, so a second call without clearing the structures
    // would produce duplicate handles.
    uint16_t handle = 0x100;
    for (auto [board, module] : at) {
      Device d;
      d.handle = handle;
      fw.structures.push_back(Location(uint16_t(handle + 1), handle, board, module, processorByte));
      fw.structures.push_back(MemoryDevice(d));
      handle = uint16_t(handle + 2);
    }
  }
  // A system ROM in mode `mode` whose modules are present (AL bits given) on every board.
  void Rom(DWORD mode, BYTE moduleBits = 0x09, DWORD status = 2, DWORD groups = 0x0201) {
    // Captures by value, because the script runs long after Rom has returned and its parameters
    // are gone. The low byte of eax selects the service, and the answer then overwrites eax.
    fw.rom = [=](RomCallRegisters& r) {
      switch (r.eax & 0xFF) {
        case 9:
          r.eax = 0xE1;
          break;
        case 1:
          r.eax = mode;
          break;
        case 21:
          r.eax = 6;
          break;
        case 3:
          r.eax = status;
          break;
        case 4:
          // Bit 2 in ebx is the board flag that makes QueryBoardStatus report the board as not
          // removable.
          r.eax = 0, r.ebx = 0x04;
          break;
        case 22:
          r.eax = moduleBits, r.ebx = 0x00030201;
          break;
        case 20:
          r.eax = groups;
          break;
        default:
          // A sub-function without a script fails through carry, so a new call made by the module
          // shows up as a failed service rather than as a zero answer.
          r.carry = 1;
          break;
      }
      return true;
    };
  }
  // Input and output share one buffer: the selectors go in at offsets 0 and 4, for instance board
  // and module, and the query fills in the rest. The buffer starts zeroed and must hold at least 8
  // bytes. A return of 0 means success; it is dropped unless the caller passes result.
  std::vector<uint8_t> Query(DWORD (*query)(HealthEngineState*, BYTE*), size_t size,
                             uint32_t in0 = 0, uint32_t in4 = 0, DWORD* result = nullptr) {
    std::vector<uint8_t> r(size, 0);
    Put32(r, 0, in0);
    Put32(r, 4, in4);
    const DWORD got = query(e, r.data());
    if (result) *result = got;
    return r;
  }

  ScriptedController c;
  ScriptedFirmware fw;
  HealthEngineState* e = &g_HealthEngine;
  int spd_reads = 0;
};

TEST_F(MemoryProtection, RomModeTakesItsInventoryModesAndStatusFromSmbiosAndTheRom) {
  Modules({{1, 1}, {1, 2}, {2, 1}});
  Rom(1);
  InitMemoryModule(e);
  ASSERT_EQ(e->memoryStatus[0], 1) << "memory data available";
  EXPECT_EQ(e->memoryStatus[5], 0x01) << "module present, boards not processors";
  EXPECT_EQ(e->memoryStatus[6], 1) << "SPD complete without a memory-data thread";
  EXPECT_EQ(e->memoryStatus[7], 1);
  for (const RomCallRegisters& r : fw.romCalls) EXPECT_EQ(r.eax >> 8 & 0xFF, 2u);
  // Three modules of 256 bytes, read eight at a time: 96 reads.
  EXPECT_EQ(spd_reads, 3 * 32);

  // Starts at 1 so that the 0 expected below must come from the query itself.
  DWORD ok = 1;
  auto config = Query(QueryMemoryConfiguration, 176, 0, 0, &ok);
  EXPECT_EQ(ok, 0u);
  const struct {
    size_t at;
    uint32_t want;
  } words[] = {{0, 2},   {4, 2},   {12, 1},  {16, 1},  {24, 0},  {84, 1},  {88, 1},
               {108, 1}, {112, 0}, {132, 1}, {136, 0}, {148, 0}, {168, 1}, {172, 0}};
  for (const auto& w : words) EXPECT_EQ(Get32(config, w.at), w.want) << "offset " << w.at;

  auto status = Query(QueryMemoryStatus, 24);
  EXPECT_EQ(Get32(status, 0), 12u) << "advanced ECC with ROM status 2";
  EXPECT_EQ(Get32(status, 4), 1333u);
  EXPECT_EQ(Get32(status, 8), 3u * 4096) << "OS size: status B = 1";
  EXPECT_EQ(Get32(status, 16), 3u * 4096);

  auto board = Query(QueryBoardStatus, 60, 1, 0, &ok);
  EXPECT_EQ(ok, 0u);
  EXPECT_EQ(Get32(board, 4), 2u);
  EXPECT_EQ(Get32(board, 8), 0u) << "board flag bit 2: not removable";
  EXPECT_EQ(Get32(board, 12), 6u) << "advanced ECC's first redundancy state";
  EXPECT_EQ(Get32(board, 56), 0xFFFFFFFFu);
  EXPECT_EQ(e->memory.boards[1].redundancyGroup, 1u);
  EXPECT_EQ(e->memory.boards[2].redundancyGroup, 2u);
  auto info = Query(QueryBoardInfo, 152, 1);
  EXPECT_EQ(Get32(info, 4), 2u);
  EXPECT_EQ(Get32(info, 148), 2u * 4096);
  Query(QueryBoardStatus, 60, 3, 0, &ok);
  EXPECT_NE(ok, 0u) << "board 3 is above the last board";

  // The selectors are board 2, module 1. Its SPD bytes therefore start at 2 * 16 + 1 = 33, which
  // gives 49 for byte 16 and 38 for byte 5.
  auto dimm = Query(QueryDimmInfo, 382, 2, 1, &ok);
  EXPECT_EQ(ok, 0u);
  EXPECT_EQ(Get32(dimm, 12), 1u);
  EXPECT_EQ(Get32(dimm, 58), 0x18u);
  EXPECT_EQ(Get32(dimm, 62), 4096u);
  EXPECT_EQ(Get32(dimm, 74), 8u) << "DDR3 banks";
  EXPECT_EQ(Get32(dimm, 82), 8u) << "DDR3 ECC";
  EXPECT_EQ(Get32(dimm, 86), 2u * 16 + 1 + 16) << "CAS from SPD byte 16";
  EXPECT_EQ(Get32(dimm, 122), 1u);
  EXPECT_EQ(dimm[126 + 5], 2 * 16 + 1 + 5);
  auto dstatus = Query(QueryDimmStatus, 56, 2, 1, &ok);
  EXPECT_EQ(Get32(dstatus, 12), 2u) << "status B = 1 with C = 0 gives condition 2";
  Query(QueryDimmStatus, 56, 2, 9, &ok);
  EXPECT_NE(ok, 0u) << "no such module";
}

TEST_F(MemoryProtection, ChannelModeReadsTheRomVariableAndTheMemoryDataServer) {
  e->memoryDataThroughChannel = 1;
  // Byte 4 of the answer is the version, and bytes 6, 8 and 10 hold the configured, supported and
  // setup modes as bit masks. Bit 1 in byte 6 is what gives currentMode 5 below.
  c.On(0x36, 0x02, [](const Bytes&) {
    // Version 1; configured online spare rank; supported bits 0-2; setup online spare rank.
    return Answer{true, 0, {0, 0, 8, 0, 1, 0, 0x02, 0, 0x07, 0, 0x02, 0}};
  });
  Modules({{0, 1}, {0, 2}});
  // The word at 28 is the request type, and each reply is four bytes longer than its request: 52
  // and 56, 112 and 116, 124 and 128. Word 112 of a type 2 reply comes back as the board's
  // redundancy group.
  fw.memoryData = [](const Bytes& q) {
    const uint32_t type = Get32(q, 28);
    Bytes r = MemoryReply(type == 1 ? 56 : type == 2 ? 116 : 128);
    if (type == 1) Put32(r, 52, 1);
    if (type == 2) Put32(r, 112, 5);
    if (type == 4) {
      Put32(r, 100, 1);
      Put32(r, 108, Get32(q, 88) == 1 ? 2 : 1);  // module 1: status B = 2
    }
    return r;
  };
  InitMemoryModule(e);
  ASSERT_EQ(e->memoryStatus[0], 1);
  EXPECT_EQ(e->memory.currentMode, 5u);
  EXPECT_TRUE(fw.romCalls.empty()) << "no ROM calls in channel mode";
  EXPECT_EQ(e->memory.firstBoard, 0u);
  EXPECT_EQ(e->memory.lastBoard, 0u);
  ASSERT_FALSE(fw.memoryRequests.empty());
  for (const Bytes& q : fw.memoryRequests) {
    EXPECT_EQ(Get32(q, 8), 0x24694352u);
    EXPECT_EQ(Get32(q, 16), 1u);
    EXPECT_EQ(Get32(q, 36), 1u);
    EXPECT_EQ(Get32(q, 48), 0xFFFFFFFFu);
    // Type 1 requests end at byte 52, and Get32 does not check bounds, so word 64 may be read only
    // for the longer types.
    const uint32_t type = Get32(q, 28);
    if (type != 1) EXPECT_EQ(Get32(q, 64), 0xFFFFFFFFu);
    EXPECT_EQ(q.size(), type == 1 ? 52u : type == 2 ? 112u : 124u);
    if (type == 4) EXPECT_EQ(Get32(q, 72), 0xFFFFFFFFu);
  }
  auto status = Query(QueryMemoryStatus, 24);
  EXPECT_EQ(Get32(status, 0), 7u) << "online spare rank with status 1";
  // Module 1 (rank 2, 4096 MB, B = 2, C = 0): 2048 OS and 2048 resilient; module 2: 4096 OS.
  EXPECT_EQ(Get32(status, 8), 2048u + 4096);
  // Module 1 has two ranks, so the spare one accounts for half of its 4096 MB.
  EXPECT_EQ(Get32(status, 12), 2048u);
  EXPECT_EQ(e->memory.boards[0].redundancyGroup, 5u) << "the board reply's board word";
  auto config = Query(QueryMemoryConfiguration, 176);
  EXPECT_EQ(Get32(config, 116), 1u) << "online spare channel supported (bit 2)";
  EXPECT_EQ(Get32(config, 128), 1u) << "online spare rank configured";
  EXPECT_EQ(Get32(config, 156), 1u) << "online spare rank in setup";

  // A reply whose words at 16, 24 and 48 are not all set does not count.
  fw.memoryData = [](const Bytes&) { return Bytes(128, 0); };
  // The exchange itself succeeds this time. The module has to reject the reply by its contents and
  // give up the start.
  InitMemoryModule(e);
  EXPECT_EQ(c.Logged("RMP: RMP_ABST_MemoryModuleData failed, index 0."), 1u);
  EXPECT_EQ(c.Logged("RMP: Initialization incomplete (DimmInfo)."), 1u);
}

// Covers two things at once: boards numbered by processor, and a memory device structure that ends
// before fields the module would like to read.
TEST_F(MemoryProtection, ProcessorBoardsAndShortMemoryDevices) {
  // Board byte 0xFF and a processor number: the boards are processors.
  fw.structures.push_back(Location(0x201, 0x200, 0xFF, 1, 2));
  Device d;
  d.handle = 0x200;
  d.length = 21;  // ends before the speed and rank
  // In SMBIOS, 0x7FFF says that the real size is in the extended size field. The 21-byte structure
  // has no such field, so the expected size is 0.
  d.size = 0x7FFF;
  d.type = 0x14;
  fw.structures.push_back(MemoryDevice(d));
  Rom(9, 0x01, 0);
  InitMemoryModule(e);
  ASSERT_EQ(e->memoryStatus[0], 1);
  EXPECT_EQ(e->memoryStatus[5], 0x03);
  const DimmRecord& m = e->memory.dimms[0];
  EXPECT_EQ(m.board, 2);
  EXPECT_EQ(m.speed, 0) << "past the structure's length";
  EXPECT_EQ(m.rank, 0);
  EXPECT_EQ(m.size, 0u) << "the extended size lies past the structure too";
  EXPECT_EQ(e->memory.firstBoard, 1u);
  // The range follows the number of boards that carry modules, not their numbers: the one module
  // sits on board 2, yet the range is 1 to 1. Board 2 lies outside it and keeps redundancy state
  // 0.
  EXPECT_EQ(e->memory.lastBoard, 1u) << "one board carries modules";
  auto board = Query(QueryBoardStatus, 60, 1);
  EXPECT_EQ(Get32(board, 4), 1u) << "processor 1 has no present module";
  EXPECT_EQ(e->memory.boards[2].redundancyState, 0u);
}

TEST_F(MemoryProtection, BadInventoriesStopTheStartWithTheirMessage) {
  struct Case {
    const char* name;
    // The setups capture nothing and receive the fixture as a parameter, so they can stand in a
    // plain table beside the expected message.
    std::function<void(MemoryProtection&)> setup;
    const char* log;
  } cases[] = {
      {"300 modules",
       [](MemoryProtection& t) {
         // The module number wraps after 255, but the handles stay distinct. The count alone is
         // enough to stop the start.
         for (int i = 0; i < 300; ++i)
           t.fw.structures.push_back(Location(uint16_t(0x1000 + i), 0x100, 1, uint8_t(i), 0));
       },
       "RMP: Number of Dimms specified (300) exceeds maximum # supported (256)."},
      {"ROM variable version 2",
       [](MemoryProtection& t) {
         t.e->memoryDataThroughChannel = 1;
         t.c.On(0x36, 0x02, [](const Bytes&) {
           return Answer{true, 0, {0, 0, 8, 0, 2, 0, 1, 0, 1, 0, 1, 0}};
         });
         t.Modules({{1, 1}});
       },
       "RMP: Initialization incomplete (ZKHICRU)."},
      {"board above 32",
       [](MemoryProtection& t) {
         t.Rom(1);
         t.Modules({{33, 1}});
       },
       "RMP: Board/CPU id specified (33) exceeds maximum # supported (32)."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The cases share one fixture, so structures, ROM script and channel flag are put back first;
    // otherwise the channel mode of the second case would carry over into the third.
    fw.structures.clear();
    fw.rom = nullptr;
    e->memoryDataThroughChannel = 0;
    k.setup(*this);
    InitMemoryModule(e);
    EXPECT_EQ(c.Logged(k.log), 1u);
    EXPECT_EQ(e->memoryStatus[0], 0) << "no memory data";
    // Starts at the success value here, so the failure must be written by the query.
    DWORD ok = 0;
    Query(QueryMemoryStatus, 24, 0, 0, &ok);
    EXPECT_NE(ok, 0u);
  }
}

TEST_F(MemoryProtection, MemoryAlertsChangeBoardsReportAndCount) {
  Modules({{1, 1}, {2, 1}}, 1);  // processor numbers 1 and 2 with board byte 0xFF below
  fw.structures.clear();
  uint16_t handle = 0x100;
  for (uint8_t cpu : {1, 2}) {
    Device d;
    d.handle = handle;
    fw.structures.push_back(Location(uint16_t(handle + 1), handle, 0xFF, 1, cpu));
    fw.structures.push_back(MemoryDevice(d));
    handle = uint16_t(handle + 2);
  }
  Rom(1);
  InitMemoryModule(e);
  ASSERT_EQ(e->memoryStatus[0], 1);
  ASSERT_EQ(e->memoryStatus[5], 0x03);
  // Set to a value other than the expected 1, so that the alert's effect on the board is visible.
  e->memory.boards[2].redundancyState = 6;

  // Code 20 (module failure) names its processor in d2.
  DecodeAlert(e, MemoryAlert(20, 3, {1, 1, 2, 7, 8, 9, 10, 11, 12}, 0x4455).data());
  // The alert's data begins 1, 1, 2: the third byte picks board 2. Code 9 further down takes its
  // board from the first byte instead.
  EXPECT_EQ(e->memory.boards[2].redundancyState, 1u);
  EXPECT_EQ(e->memory.eventSeen, 1);
  ASSERT_EQ(fw.events.size(), 1u);
  const MemoryEventRecord& r = fw.events[0].first;
  EXPECT_EQ(fw.events[0].second, 0x60);
  // Read as raw bytes to pin down the record's layout: the log record number at 2, the code at 10,
  // and the alert's data from 28 on, so data byte 8 (12) lands at 36.
  const BYTE* raw = reinterpret_cast<const BYTE*>(&r);
  EXPECT_EQ(Get32(raw, 2), 0x4455u);
  EXPECT_EQ(raw[7], 3);
  EXPECT_EQ(raw[8], 3);
  EXPECT_EQ(raw[10], 20);
  EXPECT_EQ(raw[28 + 2], 2);
  EXPECT_EQ(raw[28 + 8], 12);
  // Bytes 1-4 of the status form a counter that grows by one for each memory alert, including
  // those that change no board or are not reported.
  EXPECT_EQ(Get32(e->memoryStatus, 1), 1u);
  EXPECT_EQ(e->lastLogRecord, 0x4455u) << "class 3 counts a log change";

  // A board outside first..last: no board changes, a warning, still reported and counted.
  MemoryModuleState saved = e->memory;
  DecodeAlert(e, MemoryAlert(9, 3, {40, 1}).data());
  // Compares the whole board array, so a change to any entry would be noticed, not just one near
  // the bad number.
  EXPECT_EQ(memcmp(saved.boards, e->memory.boards, sizeof saved.boards), 0);
  EXPECT_EQ(c.Logged("RMP: Invalid board# 40 in memory event."), 1u);
  EXPECT_EQ(fw.events.size(), 2u);
  EXPECT_EQ(Get32(e->memoryStatus, 1), 2u);

  // Code 5 is not handled: logged, not reported, still counted.
  DecodeAlert(e, MemoryAlert(5, 3, {1, 1}).data());
  EXPECT_EQ(c.Logged("RMP: Unhandled event code encountered (Class=3, Code=5)"), 1u);
  EXPECT_EQ(fw.events.size(), 2u);
  EXPECT_EQ(Get32(e->memoryStatus, 1), 3u);
}

TEST_F(MemoryProtection, AnSpdUpdateChangesOneByteOfTheModulesImage) {
  Modules({{1, 1}});
  Rom(1);
  InitMemoryModule(e);
  ASSERT_EQ(e->memoryStatus[0], 1);
  // Points into the engine's own copy of the image, so the test can preset a byte and see the
  // update in place.
  BYTE* spd = e->memory.dimms[0].spd;
  // Class 36 code 9: byte 5 module, 6 board, 8 offset, 9 operation, 10 and 11 operands.
  auto update = [&](uint8_t board, uint8_t module, uint8_t op, uint8_t v, uint8_t w) {
    Bytes a(23, 0);
    a[0] = 1, a[1] = 36, a[3] = 9;
    a[5] = module, a[6] = board, a[8] = 40, a[9] = op, a[10] = v, a[11] = w;
    DecodeAlert(e, a.data());
  };
  // Operations 1 to 5 set, OR, AND, add and subtract, wrapping at 8 bits: 0x3C + 0xC5 = 0x101
  // leaves 0x01, and 0x3C - 0x3D leaves 0xFF. Operation 6 keeps the bits in v and puts in w: 0x3C
  // & 0xF0 = 0x30, with 0x05 gives 0x35. Operation 7 is unknown and leaves the byte alone.
  const struct {
    uint8_t op, v, w, before, after;
  } cases[] = {{1, 0x11, 0, 0x3C, 0x11},   {2, 0x03, 0, 0x3C, 0x3F}, {3, 0x0F, 0, 0x3C, 0x0C},
               {4, 0xC5, 0, 0x3C, 0x01},   {5, 0x3D, 0, 0x3C, 0xFF}, {6, 0xF0, 0x05, 0x3C, 0x35},
               {7, 0xFF, 0xFF, 0x3C, 0x3C}};
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.op));
    spd[40] = k.before;
    update(1, 1, k.op, k.v, k.w);
    EXPECT_EQ(spd[40], k.after);
  }
  spd[40] = 0x3C;
  // Neither board 2 nor module 2 exists. Both updates would store 0, so the surviving 0x3C shows
  // that module 1 on board 1 was not touched by mistake.
  update(2, 1, 1, 0, 0);
  update(1, 2, 1, 0, 0);
  EXPECT_EQ(c.Logged("RMP: SPD offset not valid."), 2u);
  EXPECT_EQ(spd[40], 0x3C);
}

TEST_F(MemoryProtection,
       MoreThanEightBoardsTakeTheirGroupsOneCallEachAndADegradedBoardFreesItsSpares) {
  std::vector<std::pair<uint8_t, uint8_t>> at;
  for (uint8_t b = 1; b <= 10; ++b) at.push_back({b, 1});
  Modules(at);
  // Intrasocket mirroring; function 2/24 with BL = i answers board mask, group and new count.
  fw.rom = [](RomCallRegisters& r) {
    // Taken before the switch, because the answers overwrite ebx.
    const BYTE i = static_cast<BYTE>(r.ebx);
    switch (r.eax & 0xFF) {
      case 1:
        r.eax = 7;
        break;
      case 3:
        r.eax = 1;
        break;
      case 4:
        r.eax = 0, r.ebx = 0;
        break;
      case 22:
        r.eax = 0x09, r.ebx = 0;
        break;
      case 24:
        if (i > 3) return r.carry = 1, true;
        // Bit n stands for board n + 1: 0x0F is boards 1-4, 0xF0 boards 5-8 and 0x300 boards 9 and
        // 10. ebx returns the group in its low byte and the count 3 in the next, so call 2 answers
        // 0x302.
        r.eax = i == 1 ? 0x0F : i == 2 ? 0xF0 : 0x300;
        r.ebx = i | 3u << 8;
        break;
      default:
        r.carry = 1;
        break;
    }
    return true;
  };
  InitMemoryModule(e);
  ASSERT_EQ(e->memoryStatus[0], 1);
  size_t groupCalls = 0;
  for (const RomCallRegisters& r : fw.romCalls) groupCalls += (r.eax & 0xFF) == 24;
  EXPECT_EQ(groupCalls, 3u) << "the first answer lowers the count to 3";
  // Indexed by board number; entry 0 is a filler because the boards start at 1.
  const DWORD groups[] = {0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3};
  for (int b = 1; b <= 10; ++b) {
    EXPECT_EQ(e->memory.boards[b].redundancyGroup, groups[b]) << "board " << b;
    EXPECT_EQ(e->memory.boards[b].redundancyState, 8u) << "intrasocket mirroring's first state";
  }
  auto status = Query(QueryMemoryStatus, 24);
  EXPECT_EQ(Get32(status, 0), 5u) << "mirroring with status 1";

  // Code 9 on board 2: degraded; the boards of its group waiting as spares (8) become 6.
  DecodeAlert(e, MemoryAlert(9, 3, {2, 1}).data());
  EXPECT_EQ(e->memory.boards[2].redundancyState, 9u);
  EXPECT_EQ(e->memory.degraded, 1);
  // Boards 1, 3 and 4 share group 1 with board 2. Boards 5 and 9, taken from groups 2 and 3, must
  // keep waiting.
  for (int b : {1, 3, 4}) EXPECT_EQ(e->memory.boards[b].redundancyState, 6u) << b;
  for (int b : {5, 9}) EXPECT_EQ(e->memory.boards[b].redundancyState, 8u) << b;
}

TEST_F(MemoryProtection, TwoHundredFiftySixModulesAreTheMostTheModuleKeeps) {
  // Exactly at the limit that 300 modules exceed. Module numbers run from 0 to 255 without
  // repeating, and all locations name the same device handle, so one memory device structure
  // describes every module.
  for (int i = 0; i < 256; ++i)
    fw.structures.push_back(Location(uint16_t(0x1000 + i), 0x100, 1, uint8_t(i), 0));
  Device d;
  d.handle = 0x100;
  fw.structures.push_back(MemoryDevice(d));
  Rom(1);
  InitMemoryModule(e);
  ASSERT_EQ(e->memoryStatus[0], 1);
  EXPECT_EQ(e->memory.moduleCount, 256u);
  DWORD ok = 1;
  // Asks for the highest module number, whose record is the last of the 256, to show that the end
  // of the table is filled and can be reached.
  auto dimm = Query(QueryDimmInfo, 382, 1, 255, &ok);
  EXPECT_EQ(ok, 0u);
  EXPECT_EQ(Get32(dimm, 62), 4096u);
  auto config = Query(QueryMemoryConfiguration, 176);
  EXPECT_EQ(Get32(config, 0), 256u) << "largest module count";
}

}  // namespace
