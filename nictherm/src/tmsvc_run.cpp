// The service's run routine: events, the option-card library, the adapter sets, the first
// identity pass, the two worker threads, and the stopped report.
#include <iterator>

#include "common.h"
#include "hwq.h"
#include "service_events.h"
#include "tmsvc.h"

namespace nictherm {

bool TMSvc::ReadDebugSwitch() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  DWORD value = 0;
  DWORD size = sizeof(value);
  LSTATUS result = RegQueryValueExW(key, kDebugValue, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && size == sizeof(value) && value == 1;
}

namespace {

// Starts the option-card library: over the firmware's areas, or empty for in-memory cards.
bool StartCommon(bool debug, bool console) {
  if (debug) {
    if (HwqInitializeLibrary() == HWQ_SUCCESS) {
      if (CreateDebugContext()) return true;
      HwqReleaseLibrary();
    } else {
      g_CommonError = kCommonNoPhysicalMemory;
    }
    if (console) printf("Unable to initialize Common Debug: %s\n", GetCommonErrorText());
    return false;
  }
  if (InitializeCommon()) return true;
  if (console) printf("Unable to initialize Common: %s\n", GetCommonErrorText());
  return false;
}

// A card the option-card library skips is reported like the service's own findings.
void ReportSkippedCard(const char* text) {
  WCHAR wide[256];
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, static_cast<int>(std::size(wide)));
  if (n <= 0 || g_Service == nullptr) return;
  wide[std::size(wide) - 1] = 0;
  g_Service->ReportInformation(wide);
}

void CloseEvent(HANDLE* event) {
  HANDLE h = *event;
  *event = nullptr;
  if (h != nullptr) CloseHandle(h);
}

}  // namespace

DWORD TMSvc::Run() {
  if (service_mode) {
    ++status.dwCheckPoint;
    ReportStatus(SERVICE_START_PENDING, 0, kPendingWaitHint);
  }
  DWORD exit_code = 0;
  bool common = false;
  g_StopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stop_event = g_StopEvent;
  if (g_StopEvent != nullptr) g_RunGate = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (g_StopEvent == nullptr || g_RunGate == nullptr) {
    // Without its events the service cannot run: a failed start, not a clean stop.
    exit_code = kServiceSpecificError;
  } else {
    if (service_mode) {
      status.dwCheckPoint = 0;
      ReportStatus(SERVICE_RUNNING, kControlsAccepted, 0);
    }
    debug = ReadDebugSwitch();
    g_CommonReport = ReportSkippedCard;
    common = StartCommon(debug, !service_mode);
    if (!common) {
      exit_code = kServiceSpecificError;
    } else if (!BuildAdapterSets()) {
      if (!service_mode) printf("Unable to initialize adapter info\n");
      exit_code = kServiceSpecificError;
    } else {
      FirstIdentityPass();
      HANDLE threads[2];
      DWORD count = 0;
      HANDLE sensor = CreateThread(nullptr, 0, SensorThread, this, 0, nullptr);
      if (sensor != nullptr) threads[count++] = sensor;
      HANDLE data = CreateThread(nullptr, 0, DataThread, this, 0, nullptr);
      if (data != nullptr) threads[count++] = data;
      if (sensor == nullptr || data == nullptr) {
        SetEvent(g_StopEvent);
        exit_code = kServiceSpecificError;
      }
      if (count != 0) WaitForMultipleObjects(count, threads, TRUE, INFINITE);
      for (DWORD i = 0; i < count; ++i) CloseHandle(threads[i]);
    }
  }
  // The library is released before the stopped report: once the service reports stopped the
  // process may end, and the library's release also stops its kernel driver.
  if (common) ReleaseCommon();
  g_CommonReport = nullptr;
  if (service_mode) {
    status.dwCheckPoint = 0;
    status.dwWin32ExitCode = exit_code;
    status.dwServiceSpecificExitCode = 0;
    ReportStatus(SERVICE_STOPPED, 0, 0);
  }
  CloseEvent(&g_RunGate);
  CloseEvent(&g_StopEvent);
  stop_event = nullptr;
  return exit_code;
}

void TMSvc::FirstIdentityPass() {
  for (uint32_t i = 0; i < data_count; ++i) data_adapters[i].RefreshStaticData();
}

}  // namespace nictherm
