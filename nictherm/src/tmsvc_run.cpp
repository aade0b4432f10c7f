// The service's run routine: events, the option-card library, the adapter sets, the first
// identity pass, the two worker threads, and the stopped report.
#include <cstdio>

#include "hwq.h"
#include "tmsvc.h"
#include "wide_literal.h"

namespace nictherm {

bool TMSvc::ReadDebugSwitch() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD value = 0;
  DWORD size = sizeof(value);
  LSTATUS result =
      RegQueryValueExW(key, kDebugValue, nullptr, nullptr, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS && size == sizeof(value) && value == 1;
}

bool TMSvc::StartCommon() {
  const bool console = !service_mode_;
  if (debug_) {
    if (cards_.StartDebugContext()) return true;
    if (console) printf("Unable to initialize Common Debug: %s\n", cards_.GetCommonErrorText());
    return false;
  }
  if (cards_.InitializeCommon()) return true;
  if (console) printf("Unable to initialize Common: %s\n", cards_.GetCommonErrorText());
  return false;
}

DWORD TMSvc::Run() {
  if (!instance_.Acquire()) {
    ReportInformation(
        WSTR("Another nictherm (the service or a console run) is already running on this "
             "machine; this one ends."));
    if (service_mode_) {
      status_.dwCheckPoint = 0;
      status_.dwWin32ExitCode = ERROR_SERVICE_ALREADY_RUNNING;
      status_.dwServiceSpecificExitCode = 0;
      ReportStatus(SERVICE_STOPPED, 0, 0);
    }
    return ERROR_SERVICE_ALREADY_RUNNING;
  }
  if (service_mode_) {
    ++status_.dwCheckPoint;
    ReportStatus(SERVICE_START_PENDING, 0, kPendingWaitHint);
  }
  DWORD exit_code = 0;
  bool common = false;
  if (!events_.Create()) {
    // Without its events the service cannot run: a failed start, not a clean stop.
    exit_code = kServiceSpecificError;
  } else {
    if (service_mode_) {
      status_.dwCheckPoint = 0;
      ReportStatus(SERVICE_RUNNING, kControlsAccepted, 0);
    }
    debug_ = ReadDebugSwitch();
    cards_.SetReporter(this);
    common = StartCommon();
    if (!common) {
      exit_code = kServiceSpecificError;
    } else if (!BuildAdapterSets()) {
      if (!service_mode_) printf("Unable to initialize adapter info\n");
      exit_code = kServiceSpecificError;
    } else {
      data_.RefreshStaticData();  // the first identity pass
      HANDLE threads[2];
      DWORD count = 0;
      HANDLE sensor = CreateThread(nullptr, 0, SensorThread, &sensors_, 0, nullptr);
      if (sensor != nullptr) threads[count++] = sensor;
      HANDLE data = CreateThread(nullptr, 0, DataThread, &data_, 0, nullptr);
      if (data != nullptr) threads[count++] = data;
      if (sensor == nullptr || data == nullptr) {
        events_.SignalStop();
        exit_code = kServiceSpecificError;
      }
      if (count != 0) WaitForMultipleObjects(count, threads, TRUE, INFINITE);
      for (DWORD i = 0; i < count; ++i) CloseHandle(threads[i]);
    }
  }
  // The library is released before the stopped report: once the service reports stopped the
  // process may end, and the library's release also stops its kernel driver.
  if (common) cards_.ReleaseCommon();
  cards_.SetReporter(nullptr);
  // The machine is free again before the stop is reported: a run started right after it must
  // not find this one still holding it.
  instance_.Release();
  if (service_mode_) {
    status_.dwCheckPoint = 0;
    status_.dwWin32ExitCode = exit_code;
    status_.dwServiceSpecificExitCode = 0;
    ReportStatus(SERVICE_STOPPED, 0, 0);
  }
  events_.Close();
  return exit_code;
}

}  // namespace nictherm
