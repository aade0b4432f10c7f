// The memory-protection module's start: modes from the ROM variable or the ROM, the module
// inventory from SMBIOS, the board range and the first status.
#include <cstring>

#include "engine_calls.h"
#include "memory_protection.h"
#include "memory_protection_internal.h"
#include "message_services.h"

namespace {

constexpr BYTE kSmbiosModuleLocation = 202, kSmbiosMemoryDevice = 17;

// A structure byte; bytes beyond the structure's own length read as 0.
BYTE At(const BYTE* s, int offset) {
  return offset < s[1] ? s[offset] : 0;
}
WORD At16(const BYTE* s, int offset) {
  // A word that straddles the structure's end keeps its low byte and gets 0 as its high byte.
  return static_cast<WORD>(At(s, offset) | At(s, offset + 1) << 8);
}
DWORD At32(const BYTE* s, int offset) {
  return At16(s, offset) | static_cast<DWORD>(At16(s, offset + 2)) << 16;
}

// The mode slots in the order of the channel's bit numbers and the mode codes.
struct ModeBit {
  MemoryModeSlot slot;
  DWORD code;
  int supportedBit;   // ZKHICRU byte 4; -1: not announced there
  int configuredBit;  // ZKHICRU bytes 2 and 6
};
// The order matters: ReadConfiguredMode takes the first configured entry as the current mode. With
// bits 0 and 6 both set, the mode is code 1, not 9.
constexpr ModeBit kModeBits[] = {
    {kModeAdvancedEcc, 1, 0, 0},     {kModeOnlineSpareChannel, 8, 2, 2},
    {kModeOnlineSpareRank, 5, 1, 1}, {kModeIntrasocket, 7, -1, 4},
    {kModeIntersocket, 23, 4, 3},    {kModeRaid, 6, 5, 5},
    {kModeLockstep, 9, 6, 6},
};

// Only sets flags and never clears one; code 23 and codes missing from the table leave them
// unchanged.
void SetModeByCode(MemoryModeFlags& flags, DWORD code) {
  for (const ModeBit& m : kModeBits)
    if (m.code == code && code != 23) flags.mode[m.slot] = 1;
}

bool ReadSupportedModes(HealthEngineState* e) {
  MemoryModuleState& m = e->memory;
  if (m.channelMode) {
    // Byte 4 = 0x41 announces advanced ECC (bit 0) and lockstep (bit 6). Entries with -1 are
    // skipped and keep the zero from the start.
    for (const ModeBit& b : kModeBits)
      if (b.supportedBit >= 0) m.supported.mode[b.slot] = m.zkhicru[4] >> b.supportedBit & 1;
    m.supported.valid = 1;
    return true;
  }
  RomCallRegisters r;
  if (!MemoryRomCall(9, 0, 0, &r)) return false;
  const BYTE bits = static_cast<BYTE>(r.eax);
  m.supported.valid = 1;
  // The ROM's answer has no bit for advanced ECC here, so it is always marked supported; the other
  // modes come from bits 0, 5, 6 and 7.
  m.supported.mode[kModeAdvancedEcc] = 1;
  m.supported.mode[kModeOnlineSpare] = bits & 1;
  m.supported.mode[kModeRaid] = bits >> 5 & 1;
  m.supported.mode[kModeIntrasocket] = bits >> 6 & 1;
  m.supported.mode[kModeLockstep] = bits >> 7 & 1;
  return true;
}

bool ReadSetupModes(HealthEngineState* e) {
  MemoryModuleState& m = e->memory;
  if (m.channelMode) {
    for (const ModeBit& b : kModeBits) m.setup.mode[b.slot] = m.zkhicru[6] >> b.configuredBit & 1;
  } else {
    RomCallRegisters r;
    if (!MemoryRomCall(21, 0, 0, &r)) return false;
    // The ROM returns a single mode code rather than a bit mask, so it goes through the table by
    // code.
    SetModeByCode(m.setup, r.eax);
  }
  m.setup.valid = 1;
  return true;
}

// One module's inventory from its location structure and its memory-device structure.
void LoadModule(HealthEngineState* e, const BYTE* location, DimmRecord& d) {
  const HealthEngineCallbacks& host = g_HealthEngineCallbacks;
  const BYTE boardByte = At(location, 6);
  d.module = At(location, 7);
  // With processor boards the board number is the processor number in byte 8. Otherwise it is byte
  // 6, where 0xFF counts as board 0.
  d.board = e->memory.processorBoards ? At(location, 8) : boardByte == 0xFF ? 0 : boardByte;
  d.handle = At16(location, 4);
  const BYTE* device = nullptr;
  // Without a matching memory-device structure the location fields stand, and size, speed and type
  // stay zero.
  if (!host.FindSmbiosStructureByHandle || !host.FindSmbiosStructureByHandle(d.handle, &device) ||
      !device || device[0] != kSmbiosMemoryDevice)
    return;
  d.dataWidth = At16(device, 10);
  // The top bit of the SMBIOS size word is a unit flag and is masked off. The value 0x7FFF means
  // the size did not fit, and the real one is in the extended field at byte 28.
  d.size = At16(device, 12) & 0x7FFF;
  if (d.size == 0x7FFF) d.size = At32(device, 28);
  d.formFactor = At(device, 14);
  d.deviceSet = At(device, 15);
  d.memoryType = At(device, 18);
  d.speed = At16(device, 21);
  d.rank = At(device, 27) & 0x0F;
}

bool LoadDimmInventory(HealthEngineState* e) {
  const HealthEngineCallbacks& host = g_HealthEngineCallbacks;
  MemoryModuleState& m = e->memory;
  for (DWORD i = 0; i < m.moduleCount; ++i) {
    const BYTE* location = nullptr;
    DimmRecord& d = m.dimms[i];
    if (host.FindSmbiosStructure &&
        host.FindSmbiosStructure(kSmbiosModuleLocation, static_cast<WORD>(i), &location) &&
        location)
      LoadModule(e, location, d);
    // Needs the board and module numbers LoadModule has just set. The first failure ends the loop,
    // so later modules keep zeroed records.
    if (!ReadDimmStatus(e, &d)) {
      ENGINE_LOG(kLogWarning, "RMP: RMP_ABST_MemoryModuleData failed, index %d.", i);
      return false;
    }
    // The subsystem speed is that of the first present module that reports one.
    if (d.present && d.speed && !m.speed) m.speed = d.speed;
  }
  return true;
}

// Finds the board number range, counts the modules of each board, then narrows the range to the
// boards in use. UpdateSpdByte and the board queries check their input against the result.
void CountBoardModules(HealthEngineState* e) {
  MemoryModuleState& m = e->memory;
  m.moduleOnBoard0 = m.moduleOnOtherBoard = 0;
  if (!m.processorBoards) {
    for (DWORD i = 0; i < m.moduleCount; ++i) {
      if (m.dimms[i].board == 0)
        m.moduleOnBoard0 = 1;
      else
        m.moduleOnOtherBoard = 1;
    }
  }
  // Numbering starts at 1 with processor boards or when no module sits on board 0; otherwise at 0.
  // The upper end is only a search limit until the counts are known.
  if (m.processorBoards || !m.moduleOnBoard0) {
    m.firstBoard = 1;
    m.lastBoard = kMaxBoardNumber;
  } else {
    m.firstBoard = 0;
    m.lastBoard = m.moduleOnOtherBoard ? kMaxBoardNumber : 0;
  }
  for (DWORD i = 0; i < m.moduleCount; ++i) {
    const BYTE b = m.dimms[i].board;
    if (b < m.firstBoard || b > m.lastBoard) {
      ENGINE_LOG(kLogWarning, "RMP: Invalid board# in Dimm location.");
      continue;
    }
    ++m.boards[b].moduleCount;
  }
  m.boardCount = m.largestModuleCount = 0;
  for (DWORD b = m.firstBoard; b <= m.lastBoard; ++b) {
    if (!m.boards[b].moduleCount) continue;
    ++m.boardCount;
    if (m.boards[b].moduleCount > m.largestModuleCount)
      m.largestModuleCount = m.boards[b].moduleCount;
  }
  // Replaces the search limit with the last board, taking boards to be numbered without gaps: two
  // boards from 1 end at 2, three boards from 0 end at 2.
  m.lastBoard = m.firstBoard == 0 ? (m.boardCount ? m.boardCount - 1 : 0) : m.boardCount;
}

// Maps the current mode code to the redundancy state a board starts with; an unlisted mode leaves
// the state as it is.
DWORD InitialRedundancyState(DWORD mode, DWORD current) {
  switch (mode) {
    case 1:
      return 6;
    case 5:
      return 7;
    case 6:
      return 10;
    case 7:
      return 8;
    case 8:
      return 7;
    case 9:
      return 12;
    case 23:
      return 8;
    default:
      return current;
  }
}

// The variable counts only if the read succeeded with status 0 and its first byte is 1.
bool ReadZkhicru(HealthEngineState* e) {
  BYTE status = 0;
  DWORD length = 0;
  return ReadRomVariable(e, "ZKHICRU", e->memory.zkhicru, sizeof e->memory.zkhicru, &status,
                         &length) &&
         status == 0 && e->memory.zkhicru[0] == 1;
}

}  // namespace

bool ReadConfiguredMode(HealthEngineState* e) {
  MemoryModuleState& m = e->memory;
  if (m.channelMode) {
    m.configured.valid = 1;
    // More than one mode bit can be set; the first in table order becomes currentMode, which keeps
    // its old value when none is set.
    bool first = true;
    for (const ModeBit& b : kModeBits) {
      m.configured.mode[b.slot] = m.zkhicru[2] >> b.configuredBit & 1;
      if (m.configured.mode[b.slot] && first) {
        m.currentMode = b.code;
        first = false;
      }
    }
    return true;
  }
  RomCallRegisters r;
  if (!MemoryRomCall(1, 0, 0, &r)) return false;
  m.currentMode = r.eax;
  SetModeByCode(m.configured, r.eax);
  m.configured.valid = 1;
  return true;
}

// Builds the module state from scratch in a fixed order: source choice, modes, inventory, board
// range, redundancy, status. An early return leaves the available flag at 0, so the queries keep
// failing; steps that only log a warning let the start go on.
void InitMemoryModule(HealthEngineState* e) {
  const HealthEngineCallbacks& host = g_HealthEngineCallbacks;
  MemoryModuleState& m = e->memory;
  BYTE* status = e->memoryStatus;
  EngineEnter(e->tableLock);
  // The one field that survives the reset; it is saved here because memset clears the whole state.
  const BYTE announced = m.featureAnnounced;
  memset(&m, 0, sizeof m);
  m.featureAnnounced = announced;
  status[memstatus::kAvailable] = status[memstatus::kSpdComplete] =
      status[memstatus::kInitialised] = 0;
  e->dimmCount = 0;
  EngineLeave(e->tableLock);
  if (!host.SmbiosPresent || !host.SmbiosPresent()) {
    ENGINE_LOG(kLogWarning, "RMP: Initialization incomplete (SMBIOS).");
    return;
  }
  // Set before the mode and status reads below, since they choose between channel and ROM by it.
  // In channel mode they also need the ZKHICRU bytes.
  m.channelMode = e->memoryDataThroughChannel;
  if (m.channelMode && !ReadZkhicru(e)) {
    ENGINE_LOG(kLogWarning, "RMP: Initialization incomplete (ZKHICRU).");
    return;
  }
  status[memstatus::kFlags] = memstatus::kFlagPresent;
  memset(status + memstatus::kEventCount, 0, 4);
  const BYTE* basis = nullptr;
  if (host.FindSmbiosStructure && host.FindSmbiosStructure(kSmbiosModuleLocation, 0, &basis) &&
      basis) {
    const BYTE processor = At(basis, 8);
    // Decided from the first location structure: byte 8 names a processor and byte 6 is 0xFF.
    // LoadModule and QueryDimmSource depend on it, so it comes before the inventory.
    m.processorBoards = processor != 0 && processor != 0xFF && At(basis, 6) == 0xFF;
    if (m.processorBoards) status[memstatus::kFlags] |= memstatus::kFlagProcessors;
  } else {
    ENGINE_LOG(kLogWarning, "RMP: Initialization incomplete (Basis).");
  }
  // Separate variables make sure the three reads run even when an earlier one fails.
  const bool supported = ReadSupportedModes(e), setup = ReadSetupModes(e),
             configured = ReadConfiguredMode(e);
  if (!supported || !setup || !configured)
    ENGINE_LOG(kLogWarning, "RMP: Initialization incomplete (Modes).");
  const DWORD count =
      host.CountSmbiosStructures ? host.CountSmbiosStructures(kSmbiosModuleLocation) : 0;
  // Tested before moduleCount is set, because the loops below index the module records up to that
  // count.
  if (count > static_cast<DWORD>(kMaxDimms)) {
    ENGINE_LOG(kLogWarning, "RMP: Number of Dimms specified (%d) exceeds maximum # supported (%d).",
               count, kMaxDimms);
    return;
  }
  m.moduleCount = count;
  if (!LoadDimmInventory(e)) ENGINE_LOG(kLogWarning, "RMP: Initialization incomplete (DimmInfo).");
  e->dimmCount = m.moduleCount;
  // Where the host can start the memory-data work, SPD completion is reported later through
  // MarkSpdComplete. Otherwise the images are read here and marked complete at the end.
  if (host.StartMemoryData) {
    host.StartMemoryData();
  } else {
    for (DWORD i = 0; i < m.moduleCount; ++i) {
      DimmRecord& d = m.dimms[i];
      if (d.present) d.spdValid = ReadSpdImage(e, d.board, d.module, d.spd) ? 1 : 0;
    }
  }
  // Board numbers index the boards array from here on, so one above the maximum ends the start.
  for (DWORD i = 0; i < m.moduleCount; ++i) {
    if (m.dimms[i].board > kMaxBoardNumber) {
      ENGINE_LOG(kLogWarning, "RMP: Board/CPU id specified (%d) exceeds maximum # supported (%d).",
                 m.dimms[i].board, kMaxBoardNumber);
      return;
    }
  }
  CountBoardModules(e);
  // Needs both the mode read above and the board range from CountBoardModules.
  for (DWORD b = m.firstBoard; b <= m.lastBoard; ++b)
    m.boards[b].redundancyState =
        InitialRedundancyState(m.currentMode, m.boards[b].redundancyState);
  if (!AssignRedundancyGroups(e))
    ENGINE_LOG(kLogWarning, "RMP: Initialization incomplete (Redundancy).");
  if (!RefreshMemoryStatus(e)) ENGINE_LOG(kLogWarning, "RMP: Initialization incomplete (Status).");
  // The available flag goes up last and under the table lock, after the inventory, board range and
  // first status have been filled in.
  EngineEnter(e->tableLock);
  m.initialised = 1;
  status[memstatus::kInitialised] = 1;
  status[memstatus::kAvailable] = 1;
  if (!host.StartMemoryData) m.spdComplete = status[memstatus::kSpdComplete] = 1;
  EngineLeave(e->tableLock);
}
