// The NIC component's install: staging, the adapters disabled around the driver installation and
// returned to their earlier state, then the thermal monitor service by the survey's answer.
#include "ndis_lan_class.h"
#include "wide_literal.h"

#include <vector>

#include "component.h"
#include "cstr.h"
#include "device_enumerator.h"
#include "install_lock.h"
#include "nic_families.h"
#include "nic_install.h"
#include "plugin_log.h"
#include "win_service.h"

namespace {

// Installs the network drivers while the package's running adapters are disabled, then puts the
// adapters back as they were. Install takes the machine-wide lock, stages the files, and records
// adapter states in lists of instance IDs. It then updates the 10 GbE families or hands over to
// the base class. A second walk over the adapters uses those lists to restore them, and a last
// detection decides whether the thermal service is installed or removed. The result runs through
// all of this as 0 for failure, 1 for done and 2 for done with a reboot needed.
const WCHAR* StatusFormat(int status) {
  switch (status) {
    case NIC_STATUS_NOT_AVAILABLE:
      return WSTR("NIC_STATUS_NOT_AVAILABLE: %s\r\n");
    case NIC_STATUS_DISABLED:
      return WSTR("NIC_STATUS_DISABLED: %s\r\n");
    case NIC_STATUS_PROBLEM:
      return WSTR("NIC_STATUS_PROBLEM: %s\r\n");
    case NIC_STATUS_STARTED:
      return WSTR("NIC_STATUS_STARTED: %s\r\n");
    case NIC_STATUS_NOTSTARTED:
      return WSTR("NIC_STATUS_NOTSTARTED: %s\r\n");
    default:
      return WSTR("bad property value: %s\r\n");
  }
}

// Compares entire IDs without regard to case. An empty list gives 0, so the restoring pass leaves
// an adapter alone unless the first pass recorded it.
int Listed(const std::vector<CStr>& list, const WCHAR* instance_id) {
  for (const CStr& entry : list)
    if (entry.CompareNoCase(instance_id) == 0) return 1;
  return 0;
}

}  // namespace

// The two early returns, for the lock and for staging, come before an adapter is touched, so they
// have nothing to restore. Past that point the code runs through to the restoring pass whatever
// the driver installation returns; a new return in between would leave adapters disabled.
int CComponent::Install(int reserved1, void* reserved2, WCHAR* message, int reserved4,
                        const WCHAR* language) {
  AttachLogger();
  ComponentLogger* logger = GetComponentLogger();
  SetNicTargetFile(sw_key_path_.c_str());
  // The whole install, staging included, holds the machine against a second one.
  CInstallLock lock;
  bool waited = false;
  if (!lock.Acquire(kInstallLockWaitMs, &waited)) {
    LogSharedAndVerbose(__LINE__,
                        WSTR("Another network adapter installation is in progress on this machine.  ")
                        WSTR("Installation Halted.\r\n"));
    return 0;
  }
  if (waited)
    logger->LogVerbose(kNicComponentSource, __LINE__,
                       WSTR("Waited for another network adapter installation on this machine to ")
                       WSTR("end.\r\n"));
  // Staging comes before the adapters are disabled, so a package with missing files ends the
  // install without interrupting the network.
  if (!CopyOrvikDriversToPnPFolder()) {
    LogSharedAndVerbose(__LINE__, WSTR("One or more files are missing from the component.\r\n"));
    return 0;
  }

  // The network adapters of the package that run are disabled while their drivers change.
  logger->LogVerbose(kNicComponentSource, __LINE__,
                     WSTR("Store device pre-install enable/disable state.\r\n"));
  // Enabled again at the end: exactly the adapters this install disabled, whatever another
  // process does to them meanwhile.
  std::vector<CStr> started;
  // The lists differ in purpose: started only feeds the logged count, disabled_here holds the
  // adapters to enable again, and disabled holds those that were off beforehand and must end up
  // off.
  std::vector<CStr> disabled_here;
  std::vector<CStr> disabled;
  int total = 0;
  {
    // The inner block destroys this enumerator, and with it the device information set, before the
    // drivers change.
    DeviceEnumerator devices(&GUID_NDIS_LAN_CLASS, DIGCF_DEVICEINTERFACE);
    // The filter must be set before Begin, because Begin already moves to the first matching
    // device.
    devices.SetFilter(supported_devices_);
    for (int more = devices.Begin(); more; more = devices.Next()) {
      WCHAR instance[DEVICE_INSTANCE_ID_CHARS];
      if (!devices.GetInstanceId(instance)) {
        logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("Couldn't get instance ID: %s\r\n"),
                           devices.GetHardwareId());
        continue;
      }
      const int status = devices.GetStatus();
      logger->LogVerbose(kNicComponentSource, __LINE__, StatusFormat(status), instance);
      // Adapters with another status, such as a problem or not started, enter no list and are left
      // alone by both passes.
      if (status == NIC_STATUS_DISABLED) {
        disabled.push_back(CStr(instance));
        ++total;
      } else if (status == NIC_STATUS_STARTED) {
        started.push_back(CStr(instance));
        ++total;
        // One that cannot be disabled is installed on as it runs.
        if (devices.SetState(DICS_DISABLE)) disabled_here.push_back(CStr(instance));
      }
    }
  }
  logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("%s: %d, %s: %d, total disabled: %d\r\n"),
                     WSTR("SupportEnabled "), static_cast<int>(started.size()), WSTR("SupportDisabled "),
                     static_cast<int>(disabled.size()), total);
  logger->LogVerbose(
      kNicComponentSource, __LINE__,
      WSTR("Store device pre-install enable/disable state complete.  Proceed with install.\r\n"));

  Orvik_OCD_Detection();
  // The counts are copied after a fresh detection, and the branch and the steps below work from
  // this one copy.
  const OcdDeviceCounts counts = g_OcdDeviceCounts;
  int result = 0;
  if ((counts.qzv != 0 || counts.kqx != 0 || counts.jqz != 0) && IsKQXComponent()) {
    logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("Orvik 10G installation begins.\r\n"));
    const struct {
      const WCHAR* family;
      int32_t count;
    } steps[] = {{WSTR("qzv"), counts.qzv}, {WSTR("qelon"), counts.kqx}, {WSTR("qelot"), counts.jqz}};
    int failed = 0;
    int reboot = 0;
    for (const auto& step : steps) {
      // A family without devices keeps r = 1, which sets neither failed nor reboot, so it cannot
      // affect the result.
      int r = 1;
      if (step.count != 0) {
        r = UpdateDriver4OrvikDevice(step.family);
        // GetLastError is read right after the update. A call placed between the two lines, even a
        // log call, could replace the error code.
        ReportFamilyInstallResult(step.family, r, message, GetLastError());
      }
      if (r == 0) failed = 1;
      if (r == 2) reboot = 1;
    }
    // Failure outweighs a reboot request: step results 1, 2, 0 give 0, while 1, 2, 1 give 2. A
    // failed family does not stop the loop, so the later ones are still tried.
    result = failed ? 0 : reboot ? 2 : 1;
  } else {
    logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("Base component installation begins.\r\n"));
    result = CBaseComponent::Install(reserved1, reserved2, message, reserved4, language);
    ReportFamilyInstallResult(WSTR("tambrovenk"), result, message, GetLastError());
  }

  logger->LogVerbose(kNicComponentSource, __LINE__,
                     WSTR("Return devices to pre-install enable/disable state.\r\n"));
  {
    // A new device set is opened because the first one was a snapshot taken before the drivers
    // changed. This pass also runs after a failed installation, so the adapters come back in that
    // case too.
    DeviceEnumerator devices(&GUID_NDIS_LAN_CLASS, DIGCF_DEVICEINTERFACE);
    devices.SetFilter(supported_devices_);
    for (int more = devices.Begin(); more; more = devices.Next()) {
      WCHAR instance[DEVICE_INSTANCE_ID_CHARS];
      if (!devices.GetInstanceId(instance)) continue;
      // Whole instance IDs: a prefix of another adapter's ID must not select that adapter.
      if (Listed(disabled_here, instance)) {
        if (devices.SetState(DICS_ENABLE)) {
          logger->LogVerbose(kNicComponentSource, __LINE__,
                             WSTR("Device %s - Changed state to enabled.\r\n"), instance);
        } else {
          logger->LogVerbose(kNicComponentSource, __LINE__,
                             WSTR("Device %s - Failed to re-enable.  Reboot Required.\r\n"), instance);
          // A reboot completes a done installation; it does not turn a failed one into success.
          if (result != 0) result = 2;
        }
      }
      // A driver installation can leave a formerly disabled adapter enabled; such an adapter is
      // switched off again here.
      if (Listed(disabled, instance)) {
        if (devices.GetStatus() == NIC_STATUS_DISABLED) {
          logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("Device %s - Disabled.\r\n"), instance);
        } else {
          devices.SetState(DICS_DISABLE);
          logger->LogVerbose(kNicComponentSource, __LINE__,
                             WSTR("Device %s - Changed state to disabled.\r\n"), instance);
        }
      }
    }
  }
  logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("Device state restoration complete.\r\n"));

  const int survey = Orvik_OCD_Detection();
  // The service is installed only on top of a successful driver installation, whereas the removal
  // branch below does not look at the result.
  if (survey == OCD_SURVEY_INSTALL && (result == 1 || result == 2)) {
    int reboot = 0;
    if (InstallThermalService(&reboot))
      logger->LogVerbose(kNicComponentSource, __LINE__, WSTR("Install OCD Agent successful.\r\n"));
    // The reboot flag is tested apart from the return value of InstallThermalService, and it
    // raises a result of 1 to 2.
    if (reboot) {
      result = 2;
      LogSharedAndVerbose(__LINE__, WSTR("Start OCD Agent failed, requesting reboot.\r\n"));
    }
  } else if (survey == OCD_SURVEY_REMOVE) {
    CWinService service(WSTR("nictherm"));
    if (service.Exists()) {
      service.Delete(1);
      // Existence is asked again after Delete, since that is what decides which message is logged.
      // Neither outcome changes the result of the install.
      if (service.Exists())
        LogSharedAndVerbose(__LINE__, WSTR("Orvik OCD Agent failed to be removed.\r\n"));
      else
        LogSharedAndVerbose(
            __LINE__,
            WSTR("Orvik OCD Agent is not supported on this adapter and has been removed.\r\n"));
    }
  }
  return result;
}
