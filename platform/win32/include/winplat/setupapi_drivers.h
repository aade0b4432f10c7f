// SetupAPI's driver side, part of <setupapi.h>: driver lists of a device, device and driver
// install parameters, the class installer with its device installation functions (DIF codes)
// and co-installers, and the driver store's published INF names.
//
// Sizes are those of 64-bit Windows: SP_DEVINSTALL_PARAMS_W 584 bytes, SP_DRVINFO_DATA_V2_W 1568
// (the V1 form without date and version 1552), SP_DRVINFO_DETAIL_DATA_W 1584 (its HardwareID
// array runs on past the record), SP_DRVINSTALL_PARAMS 32, SP_CLASSINSTALL_HEADER 8,
// SP_PROPCHANGE_PARAMS 20, COINSTALLER_CONTEXT_DATA 16.
#pragma once
#include "winnt.h"
#include "winerror.h"

// SetupAPI's error codes (customer bit and error severity).
#define SETUPAPI_ERROR_CODE(n) (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | (n))
#ifndef ERROR_NO_DRIVER_SELECTED
#define ERROR_NO_DRIVER_SELECTED SETUPAPI_ERROR_CODE(0x203)
#endif
#ifndef ERROR_INVALID_CLASS_INSTALLER
#define ERROR_INVALID_CLASS_INSTALLER SETUPAPI_ERROR_CODE(0x20D)
#endif
#ifndef ERROR_DI_DO_DEFAULT
#define ERROR_DI_DO_DEFAULT SETUPAPI_ERROR_CODE(0x20E)
#endif
#ifndef ERROR_DI_NOFILECOPY
#define ERROR_DI_NOFILECOPY SETUPAPI_ERROR_CODE(0x20F)
#endif
#ifndef ERROR_NO_CLASSINSTALL_PARAMS
#define ERROR_NO_CLASSINSTALL_PARAMS SETUPAPI_ERROR_CODE(0x215)
#endif
#ifndef ERROR_DI_POSTPROCESSING_REQUIRED
#define ERROR_DI_POSTPROCESSING_REQUIRED SETUPAPI_ERROR_CODE(0x226)
#endif
#ifndef ERROR_INVALID_COINSTALLER
#define ERROR_INVALID_COINSTALLER SETUPAPI_ERROR_CODE(0x227)
#endif
#ifndef ERROR_NO_COMPAT_DRIVERS
#define ERROR_NO_COMPAT_DRIVERS SETUPAPI_ERROR_CODE(0x228)
#endif
#ifndef ERROR_NOT_DISABLEABLE
#define ERROR_NOT_DISABLEABLE SETUPAPI_ERROR_CODE(0x231)
#endif
#ifndef ERROR_IN_WOW64
#define ERROR_IN_WOW64 SETUPAPI_ERROR_CODE(0x235)
#endif
#ifndef ERROR_INF_IN_USE_BY_DEVICES
#define ERROR_INF_IN_USE_BY_DEVICES SETUPAPI_ERROR_CODE(0x23D)
#endif
#ifndef ERROR_AUTHENTICODE_DISALLOWED
#define ERROR_AUTHENTICODE_DISALLOWED SETUPAPI_ERROR_CODE(0x240)
#endif
#ifndef ERROR_AUTHENTICODE_TRUSTED_PUBLISHER
#define ERROR_AUTHENTICODE_TRUSTED_PUBLISHER SETUPAPI_ERROR_CODE(0x241)
#endif
#ifndef ERROR_AUTHENTICODE_TRUST_NOT_ESTABLISHED
#define ERROR_AUTHENTICODE_TRUST_NOT_ESTABLISHED SETUPAPI_ERROR_CODE(0x242)
#endif
#ifndef ERROR_AUTHENTICODE_PUBLISHER_NOT_TRUSTED
#define ERROR_AUTHENTICODE_PUBLISHER_NOT_TRUSTED SETUPAPI_ERROR_CODE(0x243)
#endif
#ifndef ERROR_FILE_HASH_NOT_IN_CATALOG
#define ERROR_FILE_HASH_NOT_IN_CATALOG SETUPAPI_ERROR_CODE(0x24B)
#endif
#ifndef ERROR_WRONG_INF_STYLE
#define ERROR_WRONG_INF_STYLE SETUPAPI_ERROR_CODE(0x100)
#endif

typedef UINT DI_FUNCTION;

// Device installation functions.
#define DIF_SELECTDEVICE 0x00000001
#define DIF_INSTALLDEVICE 0x00000002
#define DIF_ASSIGNRESOURCES 0x00000003
#define DIF_PROPERTIES 0x00000004
#define DIF_REMOVE 0x00000005
#define DIF_FIRSTTIMESETUP 0x00000006
#define DIF_FOUNDDEVICE 0x00000007
#define DIF_SELECTCLASSDRIVERS 0x00000008
#define DIF_VALIDATECLASSDRIVERS 0x00000009
#define DIF_INSTALLCLASSDRIVERS 0x0000000A
#define DIF_CALCDISKSPACE 0x0000000B
#define DIF_DESTROYPRIVATEDATA 0x0000000C
#define DIF_VALIDATEDRIVER 0x0000000D
#define DIF_DETECT 0x0000000F
#define DIF_INSTALLWIZARD 0x00000010
#define DIF_DESTROYWIZARDDATA 0x00000011
#define DIF_PROPERTYCHANGE 0x00000012
#define DIF_ENABLECLASS 0x00000013
#define DIF_DETECTVERIFY 0x00000014
#define DIF_INSTALLDEVICEFILES 0x00000015
#define DIF_UNREMOVE 0x00000016
#define DIF_SELECTBESTCOMPATDRV 0x00000017
#define DIF_ALLOW_INSTALL 0x00000018
#define DIF_REGISTERDEVICE 0x00000019
#define DIF_NEWDEVICEWIZARD_PRESELECT 0x0000001A
#define DIF_NEWDEVICEWIZARD_SELECT 0x0000001B
#define DIF_NEWDEVICEWIZARD_PREANALYZE 0x0000001C
#define DIF_NEWDEVICEWIZARD_POSTANALYZE 0x0000001D
#define DIF_NEWDEVICEWIZARD_FINISHINSTALL 0x0000001E
#define DIF_INSTALLINTERFACES 0x00000020
#define DIF_DETECTCANCEL 0x00000021
#define DIF_REGISTER_COINSTALLERS 0x00000022
#define DIF_ADDPROPERTYPAGE_ADVANCED 0x00000023
#define DIF_ADDPROPERTYPAGE_BASIC 0x00000024
#define DIF_TROUBLESHOOTER 0x00000026
#define DIF_POWERMESSAGEWAKE 0x00000027
#define DIF_ADDREMOTEPROPERTYPAGE_ADVANCED 0x00000028
#define DIF_UPDATEDRIVER_UI 0x00000029
#define DIF_FINISHINSTALL_ACTION 0x0000002A

// Driver list types.
#define SPDIT_NODRIVER 0x00000000
#define SPDIT_CLASSDRIVER 0x00000001
#define SPDIT_COMPATDRIVER 0x00000002

// SP_DEVINSTALL_PARAMS flags.
#define DI_SHOWOEM 0x00000001
#define DI_NEEDRESTART 0x00000080
#define DI_NEEDREBOOT 0x00000100
#define DI_NOFILECOPY 0x01000000
#define DI_ENUMSINGLEINF 0x00010000
#define DI_DONOTCALLCONFIGMG 0x00020000
#define DI_CLASSINSTALLPARAMS 0x00100000
#define DI_NODI_DEFAULTACTION 0x00200000
#define DI_QUIETINSTALL 0x00800000
#define DI_FLAGSEX_DIDINFOLIST 0x00000010
#define DI_FLAGSEX_DIDCOMPATINFO 0x00000020
#define DI_FLAGSEX_ALLOWEXCLUDEDDRVS 0x00000800
#define DI_FLAGSEX_INSTALLEDDRIVER 0x04000000

// SP_DRVINSTALL_PARAMS flags.
#define DNF_DUPDESC 0x00000001
#define DNF_OLDDRIVER 0x00000002
#define DNF_EXCLUDEFROMLIST 0x00000004
#define DNF_NODRIVER 0x00000008
#define DNF_CLASS_DRIVER 0x00000020
#define DNF_COMPATIBLE_DRIVER 0x00000040
#define DNF_INET_DRIVER 0x00000080
#define DNF_INDEXED_DRIVER 0x00000200
#define DNF_INF_IS_SIGNED 0x00002000
#define DNF_OEM_F6_INF 0x00004000
#define DNF_DUPDRIVERVER 0x00008000
#define DNF_BASIC_DRIVER 0x00010000
#define DNF_AUTHENTICODE_SIGNED 0x00020000
#define DNF_INSTALLEDDRIVER 0x00040000
#define DNF_INBOX_DRIVER 0x00100000

// Property-change requests (SP_PROPCHANGE_PARAMS.StateChange).
#define DICS_ENABLE 0x00000001
#define DICS_DISABLE 0x00000002
#define DICS_PROPCHANGE 0x00000003
#define DICS_START 0x00000004
#define DICS_STOP 0x00000005

// SetupUninstallOEMInf flag.
#define SUOI_FORCEDELETE 0x00000001

typedef UINT (*PSP_FILE_CALLBACK_W)(PVOID Context, UINT Notification, UINT_PTR Param1,
                                    UINT_PTR Param2);
typedef PVOID HSPFILEQ;

typedef struct _SP_DEVINSTALL_PARAMS_W {
  DWORD cbSize;
  DWORD Flags;
  DWORD FlagsEx;
  HWND hwndParent;
  PSP_FILE_CALLBACK_W InstallMsgHandler;
  PVOID InstallMsgHandlerContext;
  HSPFILEQ FileQueue;
  ULONG_PTR ClassInstallReserved;
  DWORD Reserved;
  WCHAR DriverPath[MAX_PATH];
} SP_DEVINSTALL_PARAMS_W, *PSP_DEVINSTALL_PARAMS_W;
static_assert(sizeof(SP_DEVINSTALL_PARAMS_W) == 584);

typedef struct _SP_DRVINFO_DATA_V2_W {
  DWORD cbSize;
  DWORD DriverType;
  ULONG_PTR Reserved;
  WCHAR Description[256];
  WCHAR MfgName[256];
  WCHAR ProviderName[256];
  FILETIME DriverDate;
  DWORDLONG DriverVersion;
} SP_DRVINFO_DATA_V2_W, *PSP_DRVINFO_DATA_V2_W;
typedef SP_DRVINFO_DATA_V2_W SP_DRVINFO_DATA_W, *PSP_DRVINFO_DATA_W;
static_assert(sizeof(SP_DRVINFO_DATA_V2_W) == 1568);
// The V1 record ends before DriverDate.
#define SP_DRVINFO_DATA_V1_W_SIZE 1552

typedef struct _SP_DRVINFO_DETAIL_DATA_W {
  DWORD cbSize;
  FILETIME InfDate;
  DWORD CompatIDsOffset;
  DWORD CompatIDsLength;
  ULONG_PTR Reserved;
  WCHAR SectionName[256];
  WCHAR InfFileName[MAX_PATH];
  WCHAR DrvDescription[256];
  WCHAR HardwareID[ANYSIZE_ARRAY];
} SP_DRVINFO_DETAIL_DATA_W, *PSP_DRVINFO_DETAIL_DATA_W;
static_assert(sizeof(SP_DRVINFO_DETAIL_DATA_W) == 1584);

typedef struct _SP_DRVINSTALL_PARAMS {
  DWORD cbSize;
  DWORD Rank;
  DWORD Flags;
  DWORD_PTR PrivateData;
  DWORD Reserved;
} SP_DRVINSTALL_PARAMS, *PSP_DRVINSTALL_PARAMS;
static_assert(sizeof(SP_DRVINSTALL_PARAMS) == 32);

typedef struct _SP_CLASSINSTALL_HEADER {
  DWORD cbSize;
  DI_FUNCTION InstallFunction;
} SP_CLASSINSTALL_HEADER, *PSP_CLASSINSTALL_HEADER;
static_assert(sizeof(SP_CLASSINSTALL_HEADER) == 8);

typedef struct _SP_PROPCHANGE_PARAMS {
  SP_CLASSINSTALL_HEADER ClassInstallHeader;
  DWORD StateChange;
  DWORD Scope;
  DWORD HwProfile;
} SP_PROPCHANGE_PARAMS, *PSP_PROPCHANGE_PARAMS;
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20);

typedef struct _SP_REMOVEDEVICE_PARAMS {
  SP_CLASSINSTALL_HEADER ClassInstallHeader;
  DWORD Scope;
  DWORD HwProfile;
} SP_REMOVEDEVICE_PARAMS, *PSP_REMOVEDEVICE_PARAMS;
static_assert(sizeof(SP_REMOVEDEVICE_PARAMS) == 16);

// What a co-installer gets beside the DIF code: PostProcessing is TRUE on the call after the
// class installer, InstallResult then holds the outcome so far.
typedef struct _COINSTALLER_CONTEXT_DATA {
  BOOL PostProcessing;
  DWORD InstallResult;
  PVOID PrivateData;
} COINSTALLER_CONTEXT_DATA, *PCOINSTALLER_CONTEXT_DATA;
static_assert(sizeof(COINSTALLER_CONTEXT_DATA) == 16);

// A co-installer's entry ("file.dll,Entry" in the driver key's CoInstallers32 or the class's
// Control\CoDeviceInstallers value; "CoDeviceInstall" when the entry is not named).
typedef DWORD (*PCOINSTALLER_ENTRY)(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                                    PSP_DEVINFO_DATA DeviceInfoData,
                                    PCOINSTALLER_CONTEXT_DATA Context);

// Install parameters of the set (no device) or of one device. cbSize must be the record's.
BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_W DeviceInstallParams);
BOOL SetupDiSetDeviceInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DEVINSTALL_PARAMS_W DeviceInstallParams);

// Compatible drivers of a device: with DI_FLAGSEX_INSTALLEDDRIVER only the driver installed on
// it (an empty list when it has none), else the drivers of the INF files in the Windows INF
// folder (or the one INF of DriverPath with DI_ENUMSINGLEINF) whose models name one of its
// hardware or compatible IDs, best rank first. Class drivers: every driver of the device's class.
BOOL SetupDiBuildDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                DWORD DriverType);
BOOL SetupDiDestroyDriverInfoList(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                  DWORD DriverType);
BOOL SetupDiEnumDriverInfoW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                            DWORD DriverType, DWORD MemberIndex, PSP_DRVINFO_DATA_W DriverInfoData);
// ERROR_NO_DRIVER_SELECTED until SetupDiSelectBestCompatDrv or SetupDiSetSelectedDriverW.
BOOL SetupDiGetSelectedDriverW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                               PSP_DRVINFO_DATA_W DriverInfoData);
BOOL SetupDiSetSelectedDriverW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                               PSP_DRVINFO_DATA_W DriverInfoData);
BOOL SetupDiSelectBestCompatDrv(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
// A buffer too small for the hardware IDs is filled as far as it goes; the answer is then FALSE
// with ERROR_INSUFFICIENT_BUFFER and the size needed.
BOOL SetupDiGetDriverInfoDetailW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 PSP_DRVINFO_DATA_W DriverInfoData,
                                 PSP_DRVINFO_DETAIL_DATA_W DriverInfoDetailData,
                                 DWORD DriverInfoDetailDataSize, PDWORD RequiredSize);
BOOL SetupDiGetDriverInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                    PSP_DRVINFO_DATA_W DriverInfoData,
                                    PSP_DRVINSTALL_PARAMS DriverInstallParams);

// Class-install parameters for the next SetupDiCallClassInstaller; a null header clears them.
BOOL SetupDiSetClassInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                   PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                   DWORD ClassInstallParamsSize);
BOOL SetupDiGetClassInstallParamsW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                   PSP_CLASSINSTALL_HEADER ClassInstallParams,
                                   DWORD ClassInstallParamsSize, PDWORD RequiredSize);
// Runs a DIF request: the device's co-installers (pre-processing), the default action of the
// request, then the co-installers that asked for post-processing, in reverse order. Requests
// without a default action answer FALSE with ERROR_DI_DO_DEFAULT, as Windows' do.
BOOL SetupDiCallClassInstaller(DI_FUNCTION InstallFunction, HDEVINFO DeviceInfoSet,
                               PSP_DEVINFO_DATA DeviceInfoData);
// The default actions: the property change of the class-install parameters (enable, disable,
// start, stop), the removal of the device (its driver binding; the device stays in the machine)
// and the installation of the selected driver.
BOOL SetupDiChangeState(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiRemoveDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiInstallDevice(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);

// The driver store: the published name ("C:\Windows\INF\oem3.inf") of an INF kept in the store
// (its copy under System32\DriverStore\FileRepository, or the published file itself), and the
// removal of a published INF ("oem3.inf") with its package.
BOOL SetupGetInfPublishedNameW(PCWSTR DriverStoreLocation, PWSTR ReturnBuffer,
                               DWORD ReturnBufferSize, PDWORD RequiredSize);
BOOL SetupUninstallOEMInfW(PCWSTR InfFileName, DWORD Flags, PVOID Reserved);
