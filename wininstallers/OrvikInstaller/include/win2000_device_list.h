// Snapshots of the present devices: each device with its hardware IDs and the driver installed on
// it.
#pragma once
#include <windows.h>
#include <setupapi.h>

#include <vector>

#include "cstr.h"

// The driver detail lives in a fixed record of this size; a detail that does not fit counts as
// far as it was filled.
#define W2K_DRIVER_DETAIL_BYTES 1584

// One present device of a snapshot. Its set belongs to the list.
struct W2KDEVINST {
  W2KDEVINST();
  // Releases the compatible-driver list built for the device, when the record has a set.
  virtual ~W2KDEVINST();

  HDEVINFO device_info_set;
  SP_DEVINFO_DATA device_info_data;
  SP_DRVINFO_DATA_V2_W driver_info;
  SP_DRVINFO_DETAIL_DATA_W driver_detail;
  SP_DRVINSTALL_PARAMS driver_install_params;

  // The device's registry property; 0 without a set.
  BOOL GetRegistryProperty(DWORD property, PDWORD type, PBYTE buffer, DWORD size, PDWORD required);
  // The installed driver's install flags AND the mask; 0 without a set.
  DWORD TestDriverFlags(DWORD mask);
  // The installed driver's version "a.b.c.d"; empty without a set.
  CStr GetDriverVersionString();
};
static_assert(sizeof(SP_DRVINFO_DETAIL_DATA_W) == W2K_DRIVER_DETAIL_BYTES);

class CWin2000DeviceList {
 public:
  CWin2000DeviceList();
  virtual ~CWin2000DeviceList();
  CWin2000DeviceList(const CWin2000DeviceList&) = delete;
  CWin2000DeviceList& operator=(const CWin2000DeviceList&) = delete;

  // With all classes one snapshot of every present device, otherwise one per setup class of the
  // fixed class list, in its order.
  void Build(int all_classes);
  // The present devices of one class (null: of every class), appended in enumeration order.
  void AddClassDevices(const GUID* class_guid);

  int GetCount() const;
  W2KDEVINST* GetDevice(int index);
  // The hardware IDs (zero-terminated texts ended by an empty one); a null or small buffer gets
  // the size needed written back and the answer 0; 1 on success; 0 for an index out of range.
  int GetHardwareIds(int index, PBYTE buffer, DWORD* size);
  // For every device with a hardware ID containing the prefix (upper case): its first such ID
  // without "&REV" and "&CC", replaced by a later one of the prefix's length. A null-terminated
  // array of copies (null when none), freed with FreeStringArray.
  WCHAR** FindHardwareIds(const WCHAR* prefix);
  static void FreeStringArray(WCHAR** array);

  void Clear();

 private:
  std::vector<HDEVINFO> sets_;
  std::vector<W2KDEVINST*> devices_;
};
