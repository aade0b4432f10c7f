// SetupAPI: device information sets over the machine's Plug and Play image (device instance keys,
// driver keys and device interfaces), as the device installer's user-mode library offers them.
//
// Sizes of the structures whose cbSize a caller sets are those of 64-bit Windows:
// SP_DEVINFO_DATA and SP_DEVICE_INTERFACE_DATA 32 bytes, SP_DEVICE_INTERFACE_DETAIL_DATA_A/W 8.
// Functions answer FALSE (or INVALID_HANDLE_VALUE) and set the last error: ERROR_INVALID_HANDLE
// for a set that is not one, ERROR_INVALID_USER_BUFFER for a wrong cbSize, ERROR_NO_MORE_ITEMS
// past the last element, ERROR_INSUFFICIENT_BUFFER with the size needed, ERROR_INVALID_DATA for
// a property the device lacks.
#pragma once
#include "winnt.h"
#include "winerror.h"
#include "winreg.h"

typedef PVOID HDEVINFO;

// SetupAPI's own error codes (customer bit and error severity, as Windows defines them).
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784
#endif
#ifndef APPLICATION_ERROR_MASK
#define APPLICATION_ERROR_MASK 0x20000000
#endif
#ifndef ERROR_SEVERITY_ERROR
#define ERROR_SEVERITY_ERROR 0xC0000000
#endif
#define ERROR_KEY_DOES_NOT_EXIST (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x204)
#define ERROR_INVALID_REG_PROPERTY (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x209)
#define ERROR_INVALID_CLASS (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x206)
#define ERROR_INVALID_MACHINENAME (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x220)
#define ERROR_NO_SUCH_DEVICE_INTERFACE (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x225)

// --- INF files -------------------------------------------------------------------------------
// An INF file opened with SetupOpenInfFileW: sections of lines, each line an optional key and
// fields ("key = field1, field2"); ';' starts a comment, '\' at the end of a line continues it,
// quotes keep commas and blanks ("" is a quote), %name% is replaced from the [Strings] section
// (%% is a percent sign) and, in the values that SetupGetStringFieldW returns, %dirid% by the
// folder of a directory id (10 the Windows folder, 11 the system folder, 12 its drivers folder,
// 17 inf, 18 help, 20 fonts, 24 the system drive's root, 50 "system", 16422 Program Files). A line
// without '=' and with one field has that field as its key. Section names and keys match without
// regard to case; sections of the same name are joined. Files are UTF-16 with a byte-order mark,
// UTF-8 with one, or ANSI.
typedef PVOID HINF;
typedef UINT* PUINT;  // repeated typedefs of one type are allowed
typedef INT* PINT;

typedef struct _INFCONTEXT {
  PVOID Inf;
  PVOID CurrentInf;
  UINT Section;
  UINT Line;
} INFCONTEXT, *PINFCONTEXT;
static_assert(sizeof(INFCONTEXT) == 24);

#define INF_STYLE_NONE 0x00000000
#define INF_STYLE_OLDNT 0x00000001
#define INF_STYLE_WIN4 0x00000002

#define ERROR_EXPECTED_SECTION_NAME (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x0)
#define ERROR_BAD_SECTION_NAME_LINE (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x1)
#define ERROR_SECTION_NAME_TOO_LONG (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x2)
#define ERROR_GENERAL_SYNTAX (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x3)
#define ERROR_WRONG_INF_STYLE (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x100)
#define ERROR_SECTION_NOT_FOUND (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x101)
#define ERROR_LINE_NOT_FOUND (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x102)
#define ERROR_BAD_SERVICE_INSTALLSECT (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x217)
#define ERROR_CLASS_MISMATCH (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x201)

// Win4-style files must carry [Version] Signature "$Windows NT$", "$Chicago$" or "$Windows 95$"
// (else ERROR_WRONG_INF_STYLE). A name without a folder is looked for in the Windows folder's
// "inf" folder. ErrorLine gets the 1-based line of a syntax error. Sections at most 255 characters.
HINF SetupOpenInfFileW(PCWSTR FileName, PCWSTR InfClass, DWORD InfStyle, PUINT ErrorLine);
void SetupCloseInfFile(HINF InfHandle);

// With a key, the first line of the section with that key; ERROR_LINE_NOT_FOUND otherwise (also
// for a missing section).
BOOL SetupFindFirstLineW(HINF InfHandle, PCWSTR Section, PCWSTR Key, PINFCONTEXT Context);
BOOL SetupFindNextLine(PINFCONTEXT ContextIn, PINFCONTEXT ContextOut);
BOOL SetupFindNextMatchLineW(PINFCONTEXT ContextIn, PCWSTR Key, PINFCONTEXT ContextOut);
// -1 with ERROR_SECTION_NOT_FOUND for a missing section.
LONG SetupGetLineCountW(HINF InfHandle, PCWSTR Section);
BOOL SetupGetLineByIndexW(HINF InfHandle, PCWSTR Section, DWORD Index, PINFCONTEXT Context);
// Fields after the key.
DWORD SetupGetFieldCount(PINFCONTEXT Context);
// Field 0 is the key. Sizes in characters with the terminating zero; ERROR_INSUFFICIENT_BUFFER
// with RequiredSize set; ERROR_INVALID_PARAMETER past the last field.
BOOL SetupGetStringFieldW(PINFCONTEXT Context, DWORD FieldIndex, PWSTR ReturnBuffer,
                          DWORD ReturnBufferSize, PDWORD RequiredSize);
// Decimal, or hexadecimal with "0x" or a trailing 'h'; ERROR_INVALID_DATA when not a number.
BOOL SetupGetIntField(PINFCONTEXT Context, DWORD FieldIndex, PINT IntegerValue);
// The fields of a line joined by ',' (of the context's line, or of the first line with the key in
// the section).
BOOL SetupGetLineTextW(PINFCONTEXT Context, HINF InfHandle, PCWSTR Section, PCWSTR Key,
                       PWSTR ReturnBuffer, DWORD ReturnBufferSize, PDWORD RequiredSize);

// SetupInstallFromInfSectionW parts.
#define SPINST_LOGCONFIG 0x00000001
#define SPINST_INIFILES 0x00000002
#define SPINST_REGISTRY 0x00000004
#define SPINST_INI2REG 0x00000008
#define SPINST_FILES 0x00000010
#define SPINST_BITREG 0x00000020
#define SPINST_REGSVR 0x00000040
#define SPINST_UNREGSVR 0x00000080
#define SPINST_PROFILEITEMS 0x00000100
#define SPINST_COPYINF 0x00000200
#define SPINST_ALL 0x000003FF

// AddReg flags.
#define FLG_ADDREG_BINVALUETYPE 0x00000001
#define FLG_ADDREG_NOCLOBBER 0x00000002
#define FLG_ADDREG_DELVAL 0x00000004
#define FLG_ADDREG_APPEND 0x00000008
#define FLG_ADDREG_KEYONLY 0x00000010
#define FLG_ADDREG_OVERWRITEONLY 0x00000020
#define FLG_ADDREG_64BITKEY 0x00001000
#define FLG_ADDREG_KEYONLY_COMMON 0x00002000
#define FLG_ADDREG_32BITKEY 0x00004000
#define FLG_ADDREG_TYPE_MASK (0xFFFF0000 | FLG_ADDREG_BINVALUETYPE)
#define FLG_ADDREG_TYPE_SZ 0x00000000
#define FLG_ADDREG_TYPE_MULTI_SZ 0x00010000
#define FLG_ADDREG_TYPE_EXPAND_SZ 0x00020000
#define FLG_ADDREG_TYPE_BINARY (0x00000000 | FLG_ADDREG_BINVALUETYPE)
#define FLG_ADDREG_TYPE_DWORD (0x00010000 | FLG_ADDREG_BINVALUETYPE)
#define FLG_ADDREG_TYPE_NONE (0x00020000 | FLG_ADDREG_BINVALUETYPE)
#define FLG_DELREG_VALUE 0x00000000

typedef struct _SP_DEVINFO_DATA* PSP_DEVINFO_DATA;  // the structure follows below
typedef UINT (*PSP_FILE_CALLBACK_W)(PVOID Context, UINT Notification, UINT_PTR Param1,
                                    UINT_PTR Param2);

// Carries out the parts of an install section that Flags names: SPINST_REGISTRY runs its "DelReg"
// then "AddReg" sections (HKR is RelativeKeyRoot). File operations are not carried out here
// (SPINST_FILES for a section with "CopyFiles", "DelFiles" or "RenFiles" fails with
// ERROR_NOT_SUPPORTED); the INI, profile-item, log-configuration and registration parts have
// nothing to act on in this system and succeed. ERROR_SECTION_NOT_FOUND for a missing section.
BOOL SetupInstallFromInfSectionW(HWND Owner, HINF InfHandle, PCWSTR SectionName, UINT Flags,
                                 HKEY RelativeKeyRoot, PCWSTR SourceRootPath, UINT CopyFlags,
                                 PSP_FILE_CALLBACK_W MsgHandler, PVOID Context,
                                 HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData);

// AddService and DelService flags.
#define SPSVCINST_TAGTOFRONT 0x00000001
#define SPSVCINST_ASSOCSERVICE 0x00000002
#define SPSVCINST_DELETEEVENTLOGENTRY 0x00000004
#define SPSVCINST_NOCLOBBER_DISPLAYNAME 0x00000008
#define SPSVCINST_NOCLOBBER_STARTTYPE 0x00000010
#define SPSVCINST_NOCLOBBER_ERRORCONTROL 0x00000020
#define SPSVCINST_NOCLOBBER_LOADORDERGROUP 0x00000040
#define SPSVCINST_NOCLOBBER_DEPENDENCIES 0x00000080
#define SPSVCINST_NOCLOBBER_DESCRIPTION 0x00000100
#define SPSVCINST_STOPSERVICE 0x00000200

// Runs the section's "AddService = name, flags, install-section[, event-log-section[, log type
// [, event source name]]]" and "DelService = name[, flags[, log type[, event source name]]]"
// lines through the machine's service control manager. The install section names ServiceType,
// StartType, ErrorControl and ServiceBinary (all required: ERROR_BAD_SERVICE_INSTALLSECT), and may
// name DisplayName, Description, LoadOrderGroup, Dependencies, StartName and AddReg/DelReg (HKR is
// the service's key); an event-log section's AddReg/DelReg act on
// "System\CurrentControlSet\Services\EventLog\<log type, System>\<source, the service name>".
// A service that exists gets the new configuration; a service marked for deletion fails with
// ERROR_SERVICE_MARKED_FOR_DELETE. ERROR_SECTION_NOT_FOUND for a missing section.
BOOL SetupInstallServicesFromInfSectionW(HINF InfHandle, PCWSTR SectionName, DWORD Flags);

// SetupDiGetClassDevs flags.
#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

// Device interface flags.
#define SPINT_ACTIVE 0x00000001
#define SPINT_DEFAULT 0x00000002
#define SPINT_REMOVED 0x00000004

// Device registry properties.
#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_UNUSED0 0x00000003
#define SPDRP_SERVICE 0x00000004
#define SPDRP_UNUSED1 0x00000005
#define SPDRP_UNUSED2 0x00000006
#define SPDRP_CLASS 0x00000007
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_DRIVER 0x00000009
#define SPDRP_CONFIGFLAGS 0x0000000A
#define SPDRP_MFG 0x0000000B
#define SPDRP_FRIENDLYNAME 0x0000000C
#define SPDRP_LOCATION_INFORMATION 0x0000000D
#define SPDRP_PHYSICAL_DEVICE_OBJECT_NAME 0x0000000E
#define SPDRP_CAPABILITIES 0x0000000F
#define SPDRP_UI_NUMBER 0x00000010
#define SPDRP_UPPERFILTERS 0x00000011
#define SPDRP_LOWERFILTERS 0x00000012
#define SPDRP_BUSTYPEGUID 0x00000013
#define SPDRP_LEGACYBUSTYPE 0x00000014
#define SPDRP_BUSNUMBER 0x00000015
#define SPDRP_ENUMERATOR_NAME 0x00000016
#define SPDRP_SECURITY 0x00000017
#define SPDRP_SECURITY_SDS 0x00000018
#define SPDRP_DEVTYPE 0x00000019
#define SPDRP_EXCLUSIVE 0x0000001A
#define SPDRP_CHARACTERISTICS 0x0000001B
#define SPDRP_ADDRESS 0x0000001C
#define SPDRP_UI_NUMBER_DESC_FORMAT 0x0000001D
#define SPDRP_DEVICE_POWER_DATA 0x0000001E
#define SPDRP_REMOVAL_POLICY 0x0000001F
#define SPDRP_REMOVAL_POLICY_HW_DEFAULT 0x00000020
#define SPDRP_REMOVAL_POLICY_OVERRIDE 0x00000021
#define SPDRP_INSTALL_STATE 0x00000022
#define SPDRP_LOCATION_PATHS 0x00000023
#define SPDRP_BASE_CONTAINERID 0x00000024
#define SPDRP_MAXIMUM_PROPERTY 0x00000025

// SetupDiOpenDevRegKey scope and key type.
#define DICS_FLAG_GLOBAL 0x00000001
#define DICS_FLAG_CONFIGSPECIFIC 0x00000002
#define DICS_FLAG_CONFIGGENERAL 0x00000004
#define DIREG_DEV 0x00000001
#define DIREG_DRV 0x00000002
#define DIREG_BOTH 0x00000004

typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;
static_assert(sizeof(SP_DEVINFO_DATA) == 32);

// Driver lists, install parameters, the class installer and the driver store.
#include "winplat/setupapi_drivers.h"

typedef struct _SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
} SP_DEVICE_INTERFACE_DATA, *PSP_DEVICE_INTERFACE_DATA;
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 32);

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[ANYSIZE_ARRAY];
} SP_DEVICE_INTERFACE_DETAIL_DATA_W, *PSP_DEVICE_INTERFACE_DETAIL_DATA_W;
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 8);

typedef struct _SP_DEVICE_INTERFACE_DETAIL_DATA_A {
  DWORD cbSize;
  CHAR DevicePath[ANYSIZE_ARRAY];
} SP_DEVICE_INTERFACE_DETAIL_DATA_A, *PSP_DEVICE_INTERFACE_DETAIL_DATA_A;
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 8);

// Without DIGCF_ALLCLASSES a class GUID is required. With DIGCF_DEVICEINTERFACE the GUID names an
// interface class and the set holds the devices that expose it; the enumerator may then also be a
// device instance id.
HDEVINFO SetupDiGetClassDevsW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent,
                              DWORD Flags);
HDEVINFO SetupDiGetClassDevsA(const GUID* ClassGuid, PCSTR Enumerator, HWND hwndParent,
                              DWORD Flags);
// The same on the local machine (MachineName null or empty; another machine:
// ERROR_INVALID_MACHINENAME), into a new set (DeviceInfoSet null; DIGCF_DEVICEINTERFACE sets
// cannot be merged here: ERROR_INVALID_PARAMETER otherwise).
HDEVINFO SetupDiGetClassDevsExW(const GUID* ClassGuid, PCWSTR Enumerator, HWND hwndParent,
                                DWORD Flags, HDEVINFO DeviceInfoSet, PCWSTR MachineName,
                                PVOID Reserved);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);

BOOL SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                           PSP_DEVINFO_DATA DeviceInfoData);
// Sizes in characters, terminator included.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 PDWORD RequiredSize);
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 PSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                 PDWORD RequiredSize);
// Sizes in bytes; the ANSI form converts string properties.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, PDWORD PropertyRegDataType,
                                       PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize);
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                       DWORD Property, PDWORD PropertyRegDataType,
                                       PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                       PDWORD RequiredSize);

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                 const GUID* InterfaceClassGuid, DWORD MemberIndex,
                                 PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData);
// First call with no buffer (size 0) for RequiredSize, then with a buffer whose cbSize is
// sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) (8). DeviceInfoData, when given, is filled in both.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO DeviceInfoSet,
                                      PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData);
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO DeviceInfoSet,
                                      PSP_DEVICE_INTERFACE_DATA DeviceInterfaceData,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_A DeviceInterfaceDetailData,
                                      DWORD DeviceInterfaceDetailDataSize, PDWORD RequiredSize,
                                      PSP_DEVINFO_DATA DeviceInfoData);

// DIREG_DRV opens the driver key (Control\Class\<Driver>), DIREG_DEV the device's "Device
// Parameters" key. INVALID_HANDLE_VALUE on failure (ERROR_KEY_DOES_NOT_EXIST when the key is
// missing). Close the key with RegCloseKey.
HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                          DWORD HwProfile, DWORD KeyType, REGSAM samDesired);

// --- Creating devices -------------------------------------------------------------------------
#define DICD_GENERATE_ID 0x00000001
#define DICD_INHERIT_CLASSDRVS 0x00000002
#define ERROR_DEVINST_ALREADY_EXISTS (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x207)
#define ERROR_INVALID_DEVINST_NAME (APPLICATION_ERROR_MASK | ERROR_SEVERITY_ERROR | 0x205)

// The setup classes whose key under Control\Class names the class ("Class" value, case
// ignored). RequiredSize gets the count; a list too small fails with ERROR_INSUFFICIENT_BUFFER.
BOOL SetupDiClassGuidsFromNameW(PCWSTR ClassName, LPGUID ClassGuidList, DWORD ClassGuidListSize,
                                PDWORD RequiredSize);
// An empty set (of one class when ClassGuid is given).
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* ClassGuid, HWND hwndParent);
// Adds a new device to the set; it exists on the machine once SetupDiRegisterDeviceInfo
// registered it. With DICD_GENERATE_ID DeviceName is a root-enumerated device name ("LEGACY_X",
// no '\') and the instance id becomes "ROOT\<NAME>\NNNN" with the first free number; otherwise
// DeviceName is the whole instance id (ERROR_DEVINST_ALREADY_EXISTS when it exists).
BOOL SetupDiCreateDeviceInfoW(HDEVINFO DeviceInfoSet, PCWSTR DeviceName, const GUID* ClassGuid,
                              PCWSTR DeviceDescription, HWND hwndParent, DWORD CreationFlags,
                              PSP_DEVINFO_DATA DeviceInfoData);
// Writes the new device's instance key (ClassGUID, Class), which makes a
// root-enumerated device present. Only administrators (ERROR_ACCESS_DENIED).
typedef DWORD (*PSP_DETSIG_CMPPROC)(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA NewDeviceData,
                                    PSP_DEVINFO_DATA ExistingDeviceData, PVOID CompareContext);
BOOL SetupDiRegisterDeviceInfo(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Flags,
                               PSP_DETSIG_CMPPROC CompareProc, PVOID CompareContext,
                               PSP_DEVINFO_DATA DupDeviceInfoData);

// ---- The setup text log ----

// The setup text log: "setupapi.dev.log" (device installation) and "setupapi.app.log"
// (everything else) in the machine's Windows\INF folder, appended line by line by every
// process. A thread's log token chooses the file: LOGTOKEN_NO_LOG writes nothing,
// LOGTOKEN_UNSPECIFIED (a thread's token until it sets one) and LOGTOKEN_SETUPAPI_APPLOG the
// application log, LOGTOKEN_SETUPAPI_DEVLOG and every other token the device log.
//
// Each entry is one line: a marker ("!!!  " error, "!    " warning, five blanks otherwise), the
// category tag ("vnd" for TXTLOG_VENDOR, "dvi" device installer, "inf", "set" ...), ": ", the
// depth's indentation (five blanks a level) and the text. TXTLOG_DEPTH_INCR deepens the entries
// after this one, TXTLOG_DEPTH_DECR makes this one and those after it shallower; the depth is
// the thread's. SetupWriteTextLogError adds a line "Error <n>: <system message>" (a Win32 code
// in decimal, a SetupAPI or HRESULT code as 0x%08X).
//
// Not available here: SetupWriteTextLogInfLine (an older system lacks it too; callers look the
// routines up by name and do without the missing ones).
typedef DWORDLONG SP_LOG_TOKEN, *PSP_LOG_TOKEN;
#define LOGTOKEN_TYPE_MASK 3
#define LOGTOKEN_UNSPECIFIED 0
#define LOGTOKEN_NO_LOG 1
#define LOGTOKEN_SETUPAPI_APPLOG 2
#define LOGTOKEN_SETUPAPI_DEVLOG 3

#define TXTLOG_SETUPAPI_DEVLOG 0x00000001
#define TXTLOG_SETUPAPI_CMDLINE 0x00000002
#define TXTLOG_SETUPAPI_BITS 0x00000003
#define TXTLOG_ERROR 0x1
#define TXTLOG_WARNING 0x2
#define TXTLOG_SYSTEM_STATE_CHANGE 0x3
#define TXTLOG_SUMMARY 0x4
#define TXTLOG_DETAILS 0x5
#define TXTLOG_VERBOSE 0x6
#define TXTLOG_VERY_VERBOSE 0x7
#define TXTLOG_RESERVED_FLAGS 0x0000FFF0
#define TXTLOG_TIMESTAMP 0x00010000
#define TXTLOG_DEPTH_INCR 0x00020000
#define TXTLOG_DEPTH_DECR 0x00040000
#define TXTLOG_TAB_1 0x00080000
#define TXTLOG_FLUSH_FILE 0x00100000
#define TXTLOG_DEVINST 0x00000001
#define TXTLOG_INF 0x00000002
#define TXTLOG_FILEQ 0x00000004
#define TXTLOG_COPYFILES 0x00000008
#define TXTLOG_SIGVERIF 0x00000020
#define TXTLOG_BACKUP 0x00000080
#define TXTLOG_UI 0x00000100
#define TXTLOG_UTIL 0x00000200
#define TXTLOG_INFDB 0x00000400
#define TXTLOG_POLICY 0x00800000
#define TXTLOG_NEWDEV 0x01000000
#define TXTLOG_UMPNPMGR 0x02000000
#define TXTLOG_DRIVER_STORE 0x04000000
#define TXTLOG_SETUP 0x08000000
#define TXTLOG_CMI 0x10000000
#define TXTLOG_DEVMGR 0x20000000
#define TXTLOG_INSTALLER 0x40000000
#define TXTLOG_VENDOR 0x80000000

SP_LOG_TOKEN SetupGetThreadLogToken(void);
void SetupSetThreadLogToken(SP_LOG_TOKEN LogToken);
// MessageStr is a printf format with the Windows meaning of the conversions (%hs, %ws ...).
void SetupWriteTextLog(SP_LOG_TOKEN LogToken, DWORD Category, DWORD Flags, PCSTR MessageStr, ...);
void SetupWriteTextLogError(SP_LOG_TOKEN LogToken, DWORD Category, DWORD LogFlags, DWORD Error,
                            PCSTR MessageStr, ...);


// What a file-queue callback (PSP_FILE_CALLBACK_W) is told while a section's files are copied,
// renamed and deleted, and the record of a SPFILENOTIFY_NEEDMEDIA notification (Param1).
#define SPFILENOTIFY_STARTQUEUE 0x00000001
#define SPFILENOTIFY_ENDQUEUE 0x00000002
#define SPFILENOTIFY_STARTSUBQUEUE 0x00000003
#define SPFILENOTIFY_ENDSUBQUEUE 0x00000004
#define SPFILENOTIFY_STARTDELETE 0x00000005
#define SPFILENOTIFY_ENDDELETE 0x00000006
#define SPFILENOTIFY_DELETEERROR 0x00000007
#define SPFILENOTIFY_STARTRENAME 0x00000008
#define SPFILENOTIFY_ENDRENAME 0x00000009
#define SPFILENOTIFY_RENAMEERROR 0x0000000A
#define SPFILENOTIFY_STARTCOPY 0x0000000B
#define SPFILENOTIFY_ENDCOPY 0x0000000C
#define SPFILENOTIFY_COPYERROR 0x0000000D
#define SPFILENOTIFY_NEEDMEDIA 0x0000000E
#define SPFILENOTIFY_QUEUESCAN 0x0000000F
#define SPFILENOTIFY_STARTREGISTRATION 0x00000019
#define SPFILENOTIFY_ENDREGISTRATION 0x00000020
#define SPFILENOTIFY_LANGMISMATCH 0x00010000
#define SPFILENOTIFY_TARGETEXISTS 0x00020000
#define SPFILENOTIFY_TARGETNEWER 0x00040000
#define FILEOP_ABORT 0
#define FILEOP_DOIT 1
#define FILEOP_SKIP 2
#define FILEOP_NEWPATH 4
#define SP_COPY_NOSKIP 0x0000400

typedef struct _SOURCE_MEDIA_W {
  PCWSTR Reserved;
  PCWSTR Tagfile;
  PCWSTR Description;
  PCWSTR SourcePath;  // the folder the file is looked for in
  PCWSTR SourceFile;  // the file's name
  UINT Flags;
} SOURCE_MEDIA_W, *PSOURCE_MEDIA_W;
static_assert(sizeof(SOURCE_MEDIA_W) == 48);
