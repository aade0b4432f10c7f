// Registry names of the settings' scopes (plain, board configuration, monitor, TV parameter set)
// and the single-value reads and writes under them, with the copy routines the port driver
// calls back.
#include <cstring>

#include "settings.h"

namespace {

// Appends `text` at `*at`; false when it would not fit with its terminating zero.
BOOLEAN SnAppend(WCHAR* name, ULONG* at, const WCHAR* text) {
  for (; *text != 0; ++text) {
    // One place stays reserved for the zero, so a name holds at most 127 characters. When this
    // fails, the part already copied has no new terminator, and the buffer must not be used as a
    // name.
    if (*at + 1 >= SETTING_NAME_CHARS) return FALSE;
    name[(*at)++] = *text;
  }
  name[*at] = 0;
  return TRUE;
}

// A row value is exactly 4 bytes (`length` 0); other reads copy up to `length` bytes.
BOOLEAN SnRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name, PVOID out,
               ULONG length) {
  SETTING_COPY copy = {out, 0, length};
  // Routine and context must be chosen together, because each routine casts the context to its own
  // type: RegCopyDword writes straight to the caller's buffer, RegCopyRange expects a
  // SETTING_COPY.
  PMINIPORT_GET_REGISTRY_ROUTINE routine = length == 0 ? RegCopyDword : RegCopyRange;
  return VideoPortGetRegistryParameters(SettingsExtension(extension), const_cast<PWSTR>(name),
                                        FALSE, routine,
                                        length == 0 ? out : static_cast<PVOID>(&copy)) ==
         NO_ERROR;
}

BOOLEAN SnWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name, const void* data,
                ULONG length) {
  return VideoPortSetRegistryParameters(SettingsExtension(extension), const_cast<PWSTR>(name),
                                        const_cast<void*>(data), length) == NO_ERROR;
}

BOOLEAN SnReadScoped(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                     const WCHAR* base, PVOID out, ULONG length) {
  WCHAR name[SETTING_NAME_CHARS];
  if (ComposeSettingName(extension, scope, head, base, FALSE, name) &&
      SnRead(extension, name, out, length))
    return TRUE;
  // Configuration and TV-set values fall back to the "Default." name on a failed read.
  if (scope != SettingScopeConfiguration && scope != SettingScopeTvSet) return FALSE;
  // The same buffer is composed afresh for the second attempt. This attempt also serves a
  // configuration id that is still empty, for which the first name could not be formed.
  return ComposeSettingName(extension, scope, head, base, TRUE, name) &&
         SnRead(extension, name, out, length);
}

// Writes go to the specific name only and have no "Default." fallback, so they fail as long as a
// scope that needs the configuration id has none.
BOOLEAN SnWriteScoped(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                      const WCHAR* base, const void* data, ULONG length) {
  WCHAR name[SETTING_NAME_CHARS];
  return ComposeSettingName(extension, scope, head, base, FALSE, name) &&
         SnWrite(extension, name, data, length);
}

}  // namespace

// Registry access goes through the first adapter once it is known, so all adapters share one set
// of values. The ids within the names still come from the adapter the caller passed.
PVIDEO_PRIV_DEVICE_EXTENSION SettingsExtension(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  return g_V310.FirstExtension != nullptr ? g_V310.FirstExtension : extension;
}

VP_STATUS RegCopyDword(PVOID, PVOID context, PWSTR, PVOID data, ULONG length) {
  // A value of another size fails the whole read, which lets the callers move on to the "Default."
  // name or to the table's default.
  if (length != 4 || context == nullptr) return ERROR_INVALID_PARAMETER;
  std::memcpy(context, data, 4);
  return NO_ERROR;
}

VP_STATUS RegCopyRange(PVOID, PVOID context, PWSTR, PVOID data, ULONG length) {
  SETTING_COPY* copy = static_cast<SETTING_COPY*>(context);
  // This test also rejects empty values, and it keeps the unsigned subtraction below from wrapping
  // around.
  if (copy == nullptr || copy->Offset >= length) return ERROR_INVALID_PARAMETER;
  // A shorter value is accepted and shrinks the copy: 4 stored bytes read with Length 32 leave the
  // other 28 bytes of the output untouched. SnRead does not pass the shrunken length on, so
  // callers should preset their buffer.
  if (length - copy->Offset < copy->Length) copy->Length = length - copy->Offset;
  std::memcpy(copy->Out, static_cast<const UCHAR*>(data) + copy->Offset, copy->Length);
  return NO_ERROR;
}

VP_STATUS RegCopyInfoRecord(PVOID, PVOID context, PWSTR, PVOID data, ULONG length) {
  // Shorter records are accepted too, and the rest of the caller's buffer then keeps its contents.
  // Longer ones are refused, since the context is taken to hold just INFO_RECORD_BYTES.
  if (length > INFO_RECORD_BYTES || context == nullptr) return ERROR_INVALID_PARAMETER;
  std::memcpy(context, data, length);
  return NO_ERROR;
}

// Builds the name from left to right, with `at` as the shared write position. With configuration
// id "B02", head 1 and monitor id "M07", a base of "X" becomes "B02.1.M07.X" in the monitor scope
// and "B02.X" in the configuration scope; with fallback the latter is "Default.X". The plain scope
// is the base alone and needs no Hal.
BOOLEAN ComposeSettingName(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                           const WCHAR* base, BOOLEAN fallback, WCHAR* name) {
  ULONG at = 0;
  name[0] = 0;
  if (scope == SettingScopePlain) return SnAppend(name, &at, base);
  PHAL state = extension->Hal;
  if (state == nullptr) return FALSE;
  WCHAR id[4] = {};
  // Three characters copied into a zeroed array of four are terminated whatever the source holds.
  std::memcpy(id, state->ConfigurationId, sizeof(WCHAR) * 3);
  // Before the board's id is established only the "Default." names can be formed.
  if (id[0] == 0 && !fallback) return FALSE;
  if (!SnAppend(name, &at, fallback ? WSTR("Default") : id) || !SnAppend(name, &at, WSTR(".")))
    return FALSE;
  if (scope == SettingScopeMonitor) {
    // EstablishMonitorId has to run for the head first; until then its monitor names cannot be
    // formed. The limit on head also keeps the digit below to a single character.
    if (head > 1 || state->MonitorId[head][0] == 0) return FALSE;
    WCHAR digit[3] = {static_cast<WCHAR>('0' + head), '.', 0};
    WCHAR monitor[4] = {};
    std::memcpy(monitor, state->MonitorId[head], sizeof(WCHAR) * 3);
    if (!SnAppend(name, &at, digit) || !SnAppend(name, &at, monitor) ||
        !SnAppend(name, &at, WSTR(".")))
      return FALSE;
  } else if (scope == SettingScopeTvSet) {
    // The TV standard comes from "User.NTSC"; this board's encoder keeps parameter set 0.
    const BOOLEAN ntsc = extension->Settings.Value[21] != 0;
    // The standard is looked up anew on each call, so a change of that setting makes later TV-set
    // reads and writes use the other group of names.
    if (!SnAppend(name, &at, ntsc ? WSTR("NTSC.") : WSTR("PAL.")) ||
        !SnAppend(name, &at, WSTR("Set0.")))
      return FALSE;
  } else if (scope != SettingScopeConfiguration) {
    // An unknown scope fails here; otherwise it would pass for a configuration name.
    return FALSE;
  }
  return SnAppend(name, &at, base);
}

BOOLEAN RegReadSettingRow(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                          const WCHAR* base, LONG* value) {
  // Reading into a local leaves the caller's value unchanged on failure. Length 0 selects the
  // exact 4-byte read.
  LONG read = 0;
  if (!SnReadScoped(extension, scope, head, base, &read, 0)) return FALSE;
  *value = read;
  return TRUE;
}
BOOLEAN RegSettingRowExists(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                            const WCHAR* base) {
  WCHAR name[SETTING_NAME_CHARS];
  LONG value = 0;
  // The nonzero length selects the range copy, so a stored value of any size except empty counts
  // as existing, even one that RegReadSettingRow would refuse. SettingsWrite relies on this to
  // avoid creating values that are still at their default.
  return ComposeSettingName(extension, scope, head, base, FALSE, name) &&
         SnRead(extension, name, &value, sizeof value);
}
BOOLEAN RegWriteSettingRow(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                           const WCHAR* base, LONG value) {
  return SnWriteScoped(extension, scope, head, base, &value, 4);
}

BOOLEAN RegReadPlain(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name, PVOID out,
                     ULONG length) {
  // The name is used as given, without passing through ComposeSettingName; a length of 0 still
  // means exactly 4 bytes.
  return SnRead(extension, name, out, length);
}
BOOLEAN RegReadScoped(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                      const WCHAR* name, PVOID out, ULONG length) {
  return SnReadScoped(extension, scope, head, name, out, length);
}
BOOLEAN RegWriteScoped(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG scope, ULONG head,
                       const WCHAR* name, const void* data, ULONG length) {
  return SnWriteScoped(extension, scope, head, name, data, length);
}
BOOLEAN RegReadConfiguration(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name,
                             PVOID out, ULONG length) {
  return SnReadScoped(extension, SettingScopeConfiguration, 0, name, out, length);
}
BOOLEAN RegWriteConfiguration(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name,
                              const void* data, ULONG length) {
  // The head is ignored outside the monitor scope, so 0 is only a filler here and in the TV-set
  // calls.
  return SnWriteScoped(extension, SettingScopeConfiguration, 0, name, data, length);
}
BOOLEAN RegReadMonitor(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, const WCHAR* name,
                       PVOID out, ULONG length) {
  return SnReadScoped(extension, SettingScopeMonitor, head, name, out, length);
}
BOOLEAN RegWriteMonitor(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, const WCHAR* name,
                        const void* data, ULONG length) {
  return SnWriteScoped(extension, SettingScopeMonitor, head, name, data, length);
}
BOOLEAN RegReadTvSet(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name, PVOID out,
                     ULONG length) {
  return SnReadScoped(extension, SettingScopeTvSet, 0, name, out, length);
}
BOOLEAN RegWriteTvSet(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name,
                      const void* data, ULONG length) {
  return SnWriteScoped(extension, SettingScopeTvSet, 0, name, data, length);
}
