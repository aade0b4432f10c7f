// The SMBIOS copy the engine's slots read: loaded once from the firmware, walked without a lock.
#include <cstdlib>

#include "host_services.h"
#include "smbios_walk.h"

namespace {

constexpr DWORD kRawSmbiosProvider = 0x52534D42;  // 'RSMB'
BYTE* g_SmbiosBuffer = nullptr;
SmbiosTable g_Smbios = {};

// Queries in this file come through here, so the first one loads the table. A failed load leaves
// g_SmbiosBuffer null, and the next query tries again.
bool Loaded() {
  LoadSmbiosTable();
  return g_Smbios.start != nullptr;
}

}  // namespace

void LoadSmbiosTable() {
  MonitorHostBlock* host = &g_MonitorHost;
  EnterCriticalSection(&host->coreDeviceLock);
  if (!g_SmbiosBuffer) {
    // With a null buffer the call returns only the size it needs. Below 8 bytes there is no room
    // for the header, whose bytes 4 to 7 hold the table length.
    const UINT size = GetSystemFirmwareTable(kRawSmbiosProvider, 0, nullptr, 0);
    BYTE* buffer = size >= 8 ? static_cast<BYTE*>(malloc(size)) : nullptr;
    const UINT fetched = buffer ? GetSystemFirmwareTable(kRawSmbiosProvider, 0, buffer, size) : 0;
    // If the table no longer fits, the call returns the larger size it needs and delivers no data,
    // hence the upper bound on fetched.
    if (buffer && fetched >= 8 && fetched <= size) {
      DWORD length =
          buffer[4] | buffer[5] << 8 | buffer[6] << 16 | static_cast<DWORD>(buffer[7]) << 24;
      // A table said to be longer than what came is walked over what came.
      if (length > fetched - 8) length = fetched - 8;
      g_SmbiosBuffer = buffer;
      g_Smbios = {buffer + 8, length};
    } else {
      free(buffer);
    }
  }
  LeaveCriticalSection(&host->coreDeviceLock);
}

void FreeSmbiosTable() {
  // Structure and string pointers given out earlier point into this buffer, so their users must be
  // finished. g_Smbios.start lies 8 bytes inside the block and cannot be passed to free.
  free(g_SmbiosBuffer);
  g_SmbiosBuffer = nullptr;
  g_Smbios = {};
}

bool HostSmbiosPresent() {
  return Loaded();
}

DWORD HostCountSmbiosStructures(BYTE type) {
  if (!Loaded()) return 0;
  DWORD count = 0;
  for (const BYTE* s = SmbiosFirst(g_Smbios); s; s = SmbiosNext(g_Smbios, s))
    if (s[0] == type) ++count;
  return count;
}

bool HostFindSmbiosStructure(BYTE type, WORD instance, const BYTE** structure) {
  if (!structure || !Loaded()) return false;
  for (const BYTE* s = SmbiosFirst(g_Smbios); s; s = SmbiosNext(g_Smbios, s)) {
    if (s[0] != type) continue;
    // Counts matches down, so instance 2 passes over two structures of the type and returns the
    // third.
    if (instance-- == 0) {
      *structure = s;
      return true;
    }
  }
  return false;
}

const char* HostGetSmbiosString(const BYTE* structure, WORD number) {
  if (!structure || !Loaded()) return "";
  return SmbiosString(g_Smbios, structure, number);
}

bool HostFindSmbiosStructureByHandle(WORD handle, const BYTE** structure) {
  if (!structure || !Loaded()) return false;
  for (const BYTE* s = SmbiosFirst(g_Smbios); s; s = SmbiosNext(g_Smbios, s)) {
    if ((s[2] | s[3] << 8) == handle) {
      *structure = s;
      return true;
    }
  }
  return false;
}
