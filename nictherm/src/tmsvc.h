// The thermal monitor service "nictherm": the one service object of the process, its status
// reports, installation, event-log reports and its run routine. The object owns what the run
// needs (the run gate and stop event, the option-card library, the adapter sets); the only
// process-wide state is the pointer to it that the dispatcher's routines use.
#pragma once
#include <cstdint>
#include "wide_literal.h"

#include "common.h"
#include "data_adapter.h"
#include "instance_lock.h"
#include "sensor_adapter.h"
#include "service_events.h"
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

class TMSvc : public WinSvc, private SkippedCardReporter {
 public:
  TMSvc();
  ~TMSvc() override;
  TMSvc(const TMSvc&) = delete;
  TMSvc& operator=(const TMSvc&) = delete;

  DWORD Run() override;
  void Stop() override;
  void Pause() override;
  void Continue() override;

  // Console mode: Run on the calling thread without status reports, messages on standard
  // output.
  void UseConsole() { service_mode_ = false; }
  // The handle through which Run reports the service's status (from the control manager).
  void SetStatusHandle(SERVICE_STATUS_HANDLE handle) { status_handle_ = handle; }

  // Registers the program at `program_path` as the service; failures other than an existing
  // service are reported.
  void Install(const WCHAR* program_path);
  // Stops and deletes the service; every failure is silent.
  static void Uninstall();
  // Reads "Debug": on only when the value reads as 4 bytes equal to 1.
  static bool ReadDebugSwitch();

  // What the running service holds, for reading: its events, the option-card library over the
  // firmware's areas (or the debug mode's cards) and the number of sensor and data adapters
  // made from it.
  const ServiceEvents& Events() const { return events_; }
  const OptionCardLibrary& OptionCards() const { return cards_; }
  uint32_t SensorAdapterCount() const { return sensors_.Count(); }
  uint32_t DataAdapterCount() const { return data_.Count(); }

 protected:
  // Hands a status report to the control manager.
  virtual BOOL SetStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);

 private:
  void ReportError(DWORD error);
  void ReportInformation(const WCHAR* text);
  // A card the option-card library skips is reported like the service's own findings.
  void ReportSkippedCard(const char* text) override;
  void ReportStatus(DWORD state, DWORD controls_accepted, DWORD wait_hint);
  // Starts the option-card library: over the firmware's areas, or empty for in-memory cards.
  bool StartCommon();
  bool BuildAdapterSets();
  // Debug mode: the present miniports into the debug list, and cards invented for them.
  void CreateDebugCards();
  bool RecordMiniport(const MiniportInstance& instance);

  WCHAR service_name_[256];
  WCHAR display_name_[256];
  WCHAR description_[1024];
  SERVICE_STATUS_HANDLE status_handle_ = nullptr;
  HANDLE event_source_ = nullptr;
  bool debug_ = false;
  bool service_mode_ = true;
  SERVICE_STATUS status_;
  InstanceLock instance_;  // held for the whole run
  ServiceEvents events_;  // the stop event and the run gate
  OptionCardLibrary cards_;
  SensorAdapterSet sensors_{cards_, events_};
  DataAdapterSet data_{cards_, events_};
  MiniportLocation* debug_miniports_ = nullptr;
  uint32_t debug_miniport_count_ = 0;
  uint32_t debug_miniport_capacity_ = 0;
};

// The process's running service, for the service main routine and the control handler.
extern TMSvc* g_Service;

// The service main routine given to the dispatcher.
VOID WINAPI ServiceMain(DWORD argc, LPWSTR* argv);

// The program's modes: "install", "uninstall", "console" after "-" or "/", any letter case; any
// other command line runs the dispatcher.
enum class ProgramMode { Install, Uninstall, Console, Dispatcher };
ProgramMode ParseCommandLine(int argc, const WCHAR* const* argv);
int ServiceProgramMain(int argc, WCHAR** argv);

}  // namespace nictherm
