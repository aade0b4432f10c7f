// The miniport's numbered settings: the table that names them, the registry name forms of their
// scopes, the block reads and writes, and the single values kept beside them.
#pragma once
#include "miniport.h"

enum SettingScope {
  SettingScopePlain = 0,
  SettingScopeConfiguration = 1,
  SettingScopeMonitor = 2,
  SettingScopeTvSet = 3,
};

typedef struct _VIDEO_SETTING_ROW {
  const WCHAR* Name;
  LONG Default;
  UCHAR WriteBack;
  LONG Scope;
} VIDEO_SETTING_ROW;

#define SETTING_NAME_CHARS 128
#define SETTING_LIST_END 161

extern const VIDEO_SETTING_ROW VideoSettingsTable[kVideoPrivSettingRows];
extern const UCHAR SettingsReadList[];

// Rows the driver itself acts on.
enum SettingRow : ULONG {
  kRowZBuffer = 0,
  kRowEnableMix = 12,
  kRowUseBusMastering3d = 14,
  kRow3dEnable = 16,
  kRowUseBusMastering = 18,
  kRowTvOut = 20,
  kRowLiveWindow = 25,
  kRowVgaCompatible = 28,
  kRowInfoFileUpdate = 32,
  kRowEnableSecondCrtc = 33,
  kRowGenericInfoFile = 34,
  kRowEnable15Bpp = 39,
  kRowBmOverride = 40,
  kRowEnable24Bpp = 42,
  kRowTvFirst = 64,
  kRowTvLast = 70,
  kRowEnable8Bpp = 97,
  kRowEnable16Bpp = 98,
  kRowEnable32Bpp = 99,
};

// Registry values of the adapter's key; `read` receives the bytes copied.
typedef struct _SETTING_COPY {
  PVOID Out;
  ULONG Offset;  // the window of the value's data that is copied
  ULONG Length;
} SETTING_COPY;
VP_STATUS RegCopyDword(PVOID extension, PVOID context, PWSTR name, PVOID data, ULONG length);
VP_STATUS RegCopyRange(PVOID extension, PVOID context, PWSTR name, PVOID data, ULONG length);
VP_STATUS RegCopyInfoRecord(PVOID extension, PVOID context, PWSTR name, PVOID data, ULONG length);

// Names: composes the read (or, with `fallback`, the "Default." read) name of `base` in
// `scope` into `name` (SETTING_NAME_CHARS characters); false when the scope cannot be formed.
BOOLEAN ComposeSettingName(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                           const WCHAR* base, BOOLEAN fallback, WCHAR* name);
PVIDEO_PRIV_DEVICE_EXTENSION SettingsExtension(PVIDEO_PRIV_DEVICE_EXTENSION extension);

// One row's 4-byte value under its scope's names (a value of another length does not count).
BOOLEAN RegReadSettingRow(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                          const WCHAR* base, LONG* value);
// Whether the row's value exists under its write name (no "Default." fallback).
BOOLEAN RegSettingRowExists(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                            const WCHAR* base);
BOOLEAN RegWriteSettingRow(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                           const WCHAR* base, LONG value);
BOOLEAN RegReadPlain(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name, PVOID out,
                     ULONG length);
// A value of any length (up to `length` bytes; 0 means exactly 4) under a scope's names.
BOOLEAN RegReadScoped(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                      const WCHAR* name, PVOID out, ULONG length);
BOOLEAN RegWriteScoped(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                       const WCHAR* name, const void* data, ULONG length);
BOOLEAN RegReadConfiguration(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name,
                             PVOID out, ULONG length);
BOOLEAN RegWriteConfiguration(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name,
                              const void* data, ULONG length);
BOOLEAN RegReadMonitor(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, const WCHAR* name,
                       PVOID out, ULONG length);
BOOLEAN RegWriteMonitor(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, const WCHAR* name,
                        const void* data, ULONG length);
BOOLEAN RegReadTvSet(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name, PVOID out,
                     ULONG length);
BOOLEAN RegWriteTvSet(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name,
                      const void* data, ULONG length);

// Block reads and writes (always TRUE).
BOOLEAN SettingsRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, const UCHAR* list, LONG scope,
                     VIDEO_PRIV_SETTINGS* block);
BOOLEAN SettingsWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension, const UCHAR* list, LONG scope,
                      const VIDEO_PRIV_SETTINGS* block);
LONG TvSettingDefault(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG row, LONG value);

// The driver-wide block: defaults, plain rows, then the corrections.
void LoadDriverSettingsBlock(PVIDEO_PRIV_DEVICE_EXTENSION extension);
// The adapter's block at initialisation: configuration and TV-set rows.
void ReadAdapterSettings(PVIDEO_PRIV_DEVICE_EXTENSION extension);
// The adapter's block first applied to the chip (once, after the block is complete).
void ApplySettingsAtInit(PVIDEO_PRIV_DEVICE_EXTENSION extension);

BOOLEAN EstablishMonitorId(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head);

// Single values.
ULONG ReadDesktopValues(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG* display_x, LONG* display_y,
                        LONG* desktop_x, LONG* desktop_y, LONG* bpp, LONG* refresh);
#define INFO_RECORD_BYTES 284
ULONG InfoRegistryRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, PVOID record);
ULONG InfoRegistryWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, const void* record);
BOOLEAN PaletteModeWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG value);
typedef struct _MONITOR_LIMITS {
  USHORT MaxWidth, MaxHeight, MinHorizontal, MaxHorizontal, MinVertical, MaxVertical;
} MONITOR_LIMITS;
static_assert(sizeof(MONITOR_LIMITS) == 12);
BOOLEAN MonitorLimitsRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head,
                          MONITOR_LIMITS* limits);
BOOLEAN MonitorLimitsWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head,
                           const MONITOR_LIMITS* limits);
void PruningSave(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void PruningRestore(PVIDEO_PRIV_DEVICE_EXTENSION extension);
VP_STATUS RegMatchInfoFile(PVOID extension, PVOID context, PWSTR name, PVOID data, ULONG length);
ULONG InfoFileRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, UCHAR* profile, ULONG profile_bytes,
                   ULONG head);
