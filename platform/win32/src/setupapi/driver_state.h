// What a device information set keeps per device for the device installer: install parameters,
// the driver lists built for it, the selected driver and the class-install parameters.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "setupapi.h"
#include "setupapi/device_info_set.h"
#include "windows.h"

namespace winplat::setupapi {

struct DriverRecord {
  DWORD type = SPDIT_COMPATDRIVER;
  std::u16string description, manufacturer, provider;
  FILETIME date{};
  DWORDLONG version = 0;
  std::u16string section;      // install section, decorated
  std::u16string inf_path;     // full Windows path of the INF
  std::u16string hardware_id;  // the model's ID that matched (first of the detail's list)
  std::vector<std::u16string> compatible_ids;
  FILETIME inf_date{};
  DWORD rank = 0;
  DWORD flags = 0;  // DNF_*
};

struct DeviceInstallState {
  SP_DEVINSTALL_PARAMS_W params{};
  std::vector<DriverRecord> compat, classes;
  std::optional<DriverRecord> selected;
  std::vector<uint8_t> class_install_params;  // empty: none set
  // The co-installers that DIF_REGISTER_COINSTALLERS registered for the selected driver; until
  // then those of the installed driver are called.
  std::optional<std::vector<std::string>> coinstallers;
};

// The state of a device (its DevInst) or of the set (0), created on first use.
DeviceInstallState& InstallStateOf(DeviceInfoSet& set, DWORD devinst);

// The driver installed on a device, from its driver key; nullopt when it has none.
std::optional<DriverRecord> InstalledDriver(const std::string& instance_id);
// Drivers of the INF files that the parameters name (DriverPath with DI_ENUMSINGLEINF, a folder in
// DriverPath, else the Windows INF folder) for the device's IDs (compatible drivers) or its class
// (class drivers), best rank first.
std::vector<DriverRecord> SearchDrivers(const std::string& instance_id,
                                        const SP_DEVINSTALL_PARAMS_W& params, DWORD type);

// Fills a caller's record (cbSize: the V1 or V2 size) from a driver record.
void FillDriverInfo(const DriverRecord& driver, SP_DRVINFO_DATA_V2_W* data);
// The record of a list that a caller's SP_DRVINFO_DATA names; null when none does.
const DriverRecord* FindDriver(const std::vector<DriverRecord>& list,
                               const SP_DRVINFO_DATA_V2_W* data);
bool IsDriverInfoSize(DWORD cb_size);

// The device's hardware and compatible IDs, from its instance key.
std::vector<std::string> DeviceIds(const std::string& instance_id, bool compatible);

// Registry paths.
std::string InstanceKeyPath(const std::string& instance_id);
std::string DriverKeyPath(const std::string& driver);  // "{class}\NNNN"

// Copies text into a fixed WCHAR array, cut to fit, terminated.
void CopyText(const std::u16string& text, WCHAR* out, size_t capacity);

}  // namespace winplat::setupapi
