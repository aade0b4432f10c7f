// The thermal monitor service "nictherm": the one service object of the process, its status
// reports, installation, event-log reports and its run routine.
#pragma once
#include <cstdint>

#include "data_adapter.h"
#include "sensor_adapter.h"
#include "winsvc_base.h"

#include <windows.h>

namespace nictherm {

inline constexpr WCHAR kServiceName[] = WSTR("nictherm");
inline constexpr UINT kDisplayNameResource = 101;
inline constexpr UINT kDescriptionResource = 102;
inline constexpr DWORD kControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE |
                                           SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_POWEREVENT;
static_assert(kControlsAccepted == 0x47);
inline constexpr DWORD kPendingWaitHint = 1000;
inline constexpr DWORD kServiceSpecificError = ERROR_SERVICE_SPECIFIC_ERROR;  // 1066

inline constexpr WCHAR kSettingsKey[] = WSTR("SOFTWARE\\ORVIK\\NETWORK_SERVICES\\NICTHERM");
inline constexpr WCHAR kDebugValue[] = WSTR("Debug");

// A miniport found in debug mode.
struct MiniportLocation {
  uint16_t Bus;
  uint16_t Device;
  uint16_t Function;
  uint16_t VendorId;
  uint16_t SubsystemVendorId;
  uint16_t DeviceId;
};

class TMSvc : public WinSvc {
 public:
  TMSvc();
  ~TMSvc() override;
  TMSvc(const TMSvc&) = delete;
  TMSvc& operator=(const TMSvc&) = delete;

  DWORD Run() override;
  void Stop() override;
  void Pause() override;
  void Continue() override;

  // Registers the program at `program_path` as the service; failures other than an existing
  // service are reported.
  void Install(const WCHAR* program_path);
  // Stops and deletes the service; every failure is silent.
  static void Uninstall();
  void ReportError(DWORD error);
  void ReportInformation(const WCHAR* text);

  // Reads "Debug": on only when the value reads as 4 bytes equal to 1.
  static bool ReadDebugSwitch();
  bool BuildAdapterSets();
  void FirstIdentityPass();
  void ReportStatus(DWORD state, DWORD controls_accepted, DWORD wait_hint);

  WCHAR service_name[256];
  WCHAR display_name[256];
  WCHAR description[1024];
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  HANDLE event_source = nullptr;
  bool debug = false;
  bool service_mode = true;
  SERVICE_STATUS status;
  HANDLE stop_event = nullptr;
  SosAdapter* sensor_adapters = nullptr;
  uint32_t sensor_count = 0;
  OcbbAdapter* data_adapters = nullptr;
  uint32_t data_count = 0;
  MiniportLocation* debug_miniports = nullptr;
  uint32_t debug_miniport_count = 0;
  uint32_t debug_miniport_capacity = 0;
};

// The process's service object, for the service main routine and the control handler.
extern TMSvc* g_Service;

// Where status reports go: SetServiceStatus, or a stand-in that a test installs.
typedef BOOL (*StatusSink)(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);
extern StatusSink g_StatusSink;

// The service main routine given to the dispatcher.
VOID WINAPI ServiceMain(DWORD argc, LPWSTR* argv);

// The program's modes: "install", "uninstall", "console" after "-" or "/", any letter case; any
// other command line runs the dispatcher.
enum class ProgramMode { Install, Uninstall, Console, Dispatcher };
ProgramMode ParseCommandLine(int argc, const WCHAR* const* argv);
int ServiceProgramMain(int argc, WCHAR** argv);

}  // namespace nictherm
