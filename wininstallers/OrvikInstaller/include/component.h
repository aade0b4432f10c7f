// The NIC component: the framework's component with the NIC drivers and the thermal monitor
// service.
#pragma once
#include "base_component.h"
#include "component_logger.h"

class CComponent : public CBaseComponent {
 public:
  CComponent();
  ~CComponent() override;

  int Install(int reserved1, void* reserved2, WCHAR* message, int reserved4,
              const WCHAR* language) override;
  int GetCurrentVersion(WCHAR* buffer, int capacity) override;
  int IsOSSupported() override;
  int IsInstalled() override;
  int GetVersionStatus() override;

 protected:
  // Points the process's ComponentLogger at the component's current log.
  void AttachLogger();
  // The thermal monitor service's installation (ThermalServiceInstall); a test replaces it.
  virtual int InstallThermalService(int* reboot);
};
