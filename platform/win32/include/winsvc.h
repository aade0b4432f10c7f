// Service control manager: the client side (install, start, control, query, delete services) and
// the service side (dispatcher, control handler, status reports) over the simulated machine's
// service database. Functions report failures through GetLastError, as on Windows.
#pragma once
#include "winnt.h"

// Manager handles and service handles share this one type, so the compiler accepts either where
// the other is meant; the hSCManager and hService parameter names tell which one a call needs.
DECLARE_HANDLE(SC_HANDLE);
typedef SC_HANDLE* LPSC_HANDLE;
// A separate type from SC_HANDLE: the RegisterServiceCtrlHandler functions return it and
// SetServiceStatus takes it, while CloseServiceHandle takes only an SC_HANDLE.
DECLARE_HANDLE(SERVICE_STATUS_HANDLE);

#define SERVICES_ACTIVE_DATABASEW WSTR("ServicesActive")
#define SERVICES_ACTIVE_DATABASEA "ServicesActive"
#define SERVICES_FAILED_DATABASEW WSTR("ServicesFailed")
#define SERVICES_FAILED_DATABASEA "ServicesFailed"

// Service types, start types and error control (Windows puts these in winnt.h).
#ifndef SERVICE_KERNEL_DRIVER
#define SERVICE_KERNEL_DRIVER 0x00000001
// The guard tests SERVICE_KERNEL_DRIVER alone, so a header that defines that name first must
// supply this whole group, down to SERVICE_ERROR_CRITICAL.
#define SERVICE_FILE_SYSTEM_DRIVER 0x00000002
#define SERVICE_ADAPTER 0x00000004
#define SERVICE_RECOGNIZER_DRIVER 0x00000008
// A mask for testing a type: 0x1 | 0x2 | 0x8 = 0xB. SERVICE_ADAPTER (0x4) is not part of it.
#define SERVICE_DRIVER \
  (SERVICE_KERNEL_DRIVER | SERVICE_FILE_SYSTEM_DRIVER | SERVICE_RECOGNIZER_DRIVER)
#define SERVICE_WIN32_OWN_PROCESS 0x00000010
#define SERVICE_WIN32_SHARE_PROCESS 0x00000020
#define SERVICE_WIN32 (SERVICE_WIN32_OWN_PROCESS | SERVICE_WIN32_SHARE_PROCESS)
// A modifier added to a Win32 type rather than a type of its own: an interactive service with its
// own process is 0x10 | 0x100 = 0x110. Comparing the type with == 0x10 then fails, so test the
// bit.
#define SERVICE_INTERACTIVE_PROCESS 0x00000100
// Start types are plain numbers, not bits, and 0 is a valid one; zero therefore cannot stand for
// "not given". The error control values below work the same way.
#define SERVICE_BOOT_START 0x00000000
#define SERVICE_SYSTEM_START 0x00000001
#define SERVICE_AUTO_START 0x00000002
#define SERVICE_DEMAND_START 0x00000003
#define SERVICE_DISABLED 0x00000004
#define SERVICE_ERROR_IGNORE 0x00000000
#define SERVICE_ERROR_NORMAL 0x00000001
#define SERVICE_ERROR_SEVERE 0x00000002
#define SERVICE_ERROR_CRITICAL 0x00000003
#endif

// Passed to ChangeServiceConfigW for the service type, start type or error control to keep the
// present value. It has to lie outside their ranges because 0 already means SERVICE_BOOT_START and
// SERVICE_ERROR_IGNORE.
#define SERVICE_NO_CHANGE 0xffffffff

// States.
#define SERVICE_STOPPED 0x00000001
// States are consecutive numbers, so compare them with ==. A bit test misleads:
// SERVICE_STOP_PENDING (3) contains the bits of both SERVICE_STOPPED (1) and SERVICE_START_PENDING
// (2).
#define SERVICE_START_PENDING 0x00000002
#define SERVICE_STOP_PENDING 0x00000003
#define SERVICE_RUNNING 0x00000004
#define SERVICE_CONTINUE_PENDING 0x00000005
#define SERVICE_PAUSE_PENDING 0x00000006
#define SERVICE_PAUSED 0x00000007

// Controls. Clients send stop, pause, continue, interrogate, 6-10 and 128-255; the rest come from
// the system.
#define SERVICE_CONTROL_STOP 0x00000001
#define SERVICE_CONTROL_PAUSE 0x00000002
#define SERVICE_CONTROL_CONTINUE 0x00000003
#define SERVICE_CONTROL_INTERROGATE 0x00000004
#define SERVICE_CONTROL_SHUTDOWN 0x00000005
#define SERVICE_CONTROL_PARAMCHANGE 0x00000006
#define SERVICE_CONTROL_NETBINDADD 0x00000007
#define SERVICE_CONTROL_NETBINDREMOVE 0x00000008
#define SERVICE_CONTROL_NETBINDENABLE 0x00000009
#define SERVICE_CONTROL_NETBINDDISABLE 0x0000000A
#define SERVICE_CONTROL_DEVICEEVENT 0x0000000B
#define SERVICE_CONTROL_HARDWAREPROFILECHANGE 0x0000000C
#define SERVICE_CONTROL_POWEREVENT 0x0000000D
#define SERVICE_CONTROL_SESSIONCHANGE 0x0000000E
#define SERVICE_CONTROL_PRESHUTDOWN 0x0000000F

// Controls accepted.
#define SERVICE_ACCEPT_STOP 0x00000001
// These are bits to combine, unlike the control codes above, and the numbers do not line up: pause
// (2) and continue (3) share bit 0x2, while shutdown is control 5 but bit 0x4. Interrogate has no
// bit.
#define SERVICE_ACCEPT_PAUSE_CONTINUE 0x00000002
#define SERVICE_ACCEPT_SHUTDOWN 0x00000004
#define SERVICE_ACCEPT_PARAMCHANGE 0x00000008
// One bit covers the four binding controls, 0x7 to 0xA.
#define SERVICE_ACCEPT_NETBINDCHANGE 0x00000010
#define SERVICE_ACCEPT_HARDWAREPROFILECHANGE 0x00000020
#define SERVICE_ACCEPT_POWEREVENT 0x00000040
#define SERVICE_ACCEPT_SESSIONCHANGE 0x00000080
#define SERVICE_ACCEPT_PRESHUTDOWN 0x00000100

// Control manager access rights.
#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_CREATE_SERVICE 0x0002
#define SC_MANAGER_ENUMERATE_SERVICE 0x0004
#define SC_MANAGER_LOCK 0x0008
#define SC_MANAGER_QUERY_LOCK_STATUS 0x0010
#define SC_MANAGER_MODIFY_BOOT_CONFIG 0x0020
// The six specific rights add up to 0x3F; with the standard rights (0xF0000) the mask is 0xF003F.
#define SC_MANAGER_ALL_ACCESS                                                      \
  (STANDARD_RIGHTS_REQUIRED | SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE |     \
   SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_LOCK | SC_MANAGER_QUERY_LOCK_STATUS | \
   SC_MANAGER_MODIFY_BOOT_CONFIG)

// Service access rights.
#define SERVICE_QUERY_CONFIG 0x0001
// Service rights reuse the low bits of the manager rights with other meanings: 0x0002 is
// SC_MANAGER_CREATE_SERVICE on a manager handle but SERVICE_CHANGE_CONFIG on a service handle.
#define SERVICE_CHANGE_CONFIG 0x0002
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ENUMERATE_DEPENDENTS 0x0008
#define SERVICE_START 0x0010
// An access right for opening a handle, not the control to send: ControlService takes
// SERVICE_CONTROL_STOP (1), whereas this value is 0x20.
#define SERVICE_STOP 0x0020
#define SERVICE_PAUSE_CONTINUE 0x0040
#define SERVICE_INTERROGATE 0x0080
#define SERVICE_USER_DEFINED_CONTROL 0x0100
// The nine specific rights fill bits 0 to 8 (0x1FF), which gives 0xF01FF with the standard rights.
#define SERVICE_ALL_ACCESS                                                              \
  (STANDARD_RIGHTS_REQUIRED | SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG |            \
   SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS | SERVICE_START | SERVICE_STOP | \
   SERVICE_PAUSE_CONTINUE | SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL)

#define SERVICE_CONFIG_DESCRIPTION 1
#define SC_STATUS_PROCESS_INFO 0
typedef DWORD SC_STATUS_TYPE;
#define SERVICE_RUNS_IN_SYSTEM_PROCESS 0x00000001

typedef struct _SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  // A mask of SERVICE_ACCEPT_ bits: a service that takes stop and shutdown reports 0x1 | 0x4 =
  // 0x5.
  DWORD dwControlsAccepted;
  // ERROR_SERVICE_SPECIFIC_ERROR here tells the reader to look in dwServiceSpecificExitCode
  // instead.
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  // Raised by the service during a long pending state to show progress; dwWaitHint gives the
  // expected time to the next step in milliseconds.
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
} SERVICE_STATUS, *LPSERVICE_STATUS;
// Seven 4-byte fields. The check fails to compile if DWORD becomes 8 bytes wide, as an unsigned
// long is on 64-bit Linux.
static_assert(sizeof(SERVICE_STATUS) == 28);

// The first seven fields repeat SERVICE_STATUS in the same order; keep the two in step. The
// process id and flags bring the size from 28 to 36 bytes.
typedef struct _SERVICE_STATUS_PROCESS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
  DWORD dwProcessId;
  DWORD dwServiceFlags;
} SERVICE_STATUS_PROCESS, *LPSERVICE_STATUS_PROCESS;
static_assert(sizeof(SERVICE_STATUS_PROCESS) == 36);

typedef struct _SERVICE_DESCRIPTIONW {
  LPWSTR lpDescription;
} SERVICE_DESCRIPTIONW, *LPSERVICE_DESCRIPTIONW;
typedef struct _SERVICE_DESCRIPTIONA {
  LPSTR lpDescription;
} SERVICE_DESCRIPTIONA, *LPSERVICE_DESCRIPTIONA;

// The string members are pointers, so the structure alone does not hold the configuration: the
// texts share the caller's buffer, which must live as long as they are read. With 8-byte pointers
// the fixed part takes 64 bytes, including 4 bytes of padding before lpBinaryPathName and after
// dwTagId.
typedef struct _QUERY_SERVICE_CONFIGW {
  DWORD dwServiceType;
  DWORD dwStartType;
  DWORD dwErrorControl;
  LPWSTR lpBinaryPathName;
  LPWSTR lpLoadOrderGroup;
  DWORD dwTagId;
  // A list of names, each null-terminated, with one more null at the end: "A\0B\0\0" names two.
  // Ordinary string functions stop after the first.
  LPWSTR lpDependencies;
  LPWSTR lpServiceStartName;
  LPWSTR lpDisplayName;
} QUERY_SERVICE_CONFIGW, *LPQUERY_SERVICE_CONFIGW;

typedef VOID(WINAPI* LPSERVICE_MAIN_FUNCTIONW)(DWORD dwNumServicesArgs,
                                               LPWSTR* lpServiceArgVectors);
typedef VOID(WINAPI* LPSERVICE_MAIN_FUNCTIONA)(DWORD dwNumServicesArgs, LPSTR* lpServiceArgVectors);
// Receives only the control code and returns nothing, so it can neither see event data nor refuse
// a control; the extended form below can do both.
typedef VOID(WINAPI* LPHANDLER_FUNCTION)(DWORD dwControl);
// The return value matters: NO_ERROR accepts the control, and another code reaches the client as
// the failure of ControlService. lpContext is the pointer given at registration.
typedef DWORD(WINAPI* LPHANDLER_FUNCTION_EX)(DWORD dwControl, DWORD dwEventType, LPVOID lpEventData,
                                             LPVOID lpContext);

// The dispatcher gets no entry count, so the table must end with an entry whose two members are
// null.
typedef struct _SERVICE_TABLE_ENTRYW {
  LPWSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONW lpServiceProc;
} SERVICE_TABLE_ENTRYW, *LPSERVICE_TABLE_ENTRYW;
typedef struct _SERVICE_TABLE_ENTRYA {
  LPSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
} SERVICE_TABLE_ENTRYA, *LPSERVICE_TABLE_ENTRYA;

// --- Client side ------------------------------------------------------------------------------
// The local computer only (null, "", "." or its name); the database is null or "ServicesActive".
// A plain user may connect and enumerate, but not open with SC_MANAGER_ALL_ACCESS.
SC_HANDLE OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR lpDatabaseName, DWORD dwDesiredAccess);
SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);
SC_HANDLE CreateServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, LPCWSTR lpDisplayName,
                         DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                         DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                         LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                         LPCWSTR lpPassword);
SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                         DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                         DWORD dwErrorControl, LPCSTR lpBinaryPathName, LPCSTR lpLoadOrderGroup,
                         LPDWORD lpdwTagId, LPCSTR lpDependencies, LPCSTR lpServiceStartName,
                         LPCSTR lpPassword);
SC_HANDLE OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess);
SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);
// Takes manager and service handles alike. A service handle left open also keeps a deleted service
// in the database.
BOOL CloseServiceHandle(SC_HANDLE hSCObject);
// Success means the start was accepted, not that the service is running; query the status until it
// leaves SERVICE_START_PENDING.
BOOL StartServiceW(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCWSTR* lpServiceArgVectors);
BOOL StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors);
// Fails with the handler's result when the handler refuses the control
// (ERROR_CALL_NOT_IMPLEMENTED).
BOOL ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
// The service goes once it is stopped and every handle to it is closed.
BOOL DeleteService(SC_HANDLE hService);
BOOL QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);
// With SC_STATUS_PROCESS_INFO the buffer receives a SERVICE_STATUS_PROCESS, so it needs at least
// 36 bytes.
BOOL QueryServiceStatusEx(SC_HANDLE hService, SC_STATUS_TYPE InfoLevel, LPBYTE lpBuffer,
                          DWORD cbBufSize, LPDWORD pcbBytesNeeded);
BOOL QueryServiceConfigW(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGW lpServiceConfig,
                         DWORD cbBufSize, LPDWORD pcbBytesNeeded);
// The display name comes last here but third in CreateServiceW; both are LPCWSTR, so swapped
// arguments still compile.
BOOL ChangeServiceConfigW(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType,
                          DWORD dwErrorControl, LPCWSTR lpBinaryPathName, LPCWSTR lpLoadOrderGroup,
                          LPDWORD lpdwTagId, LPCWSTR lpDependencies, LPCWSTR lpServiceStartName,
                          LPCWSTR lpPassword, LPCWSTR lpDisplayName);
// lpInfo is untyped and dwInfoLevel decides how it is read: for SERVICE_CONFIG_DESCRIPTION pass a
// SERVICE_DESCRIPTIONW here and a SERVICE_DESCRIPTIONA to the ANSI form.
BOOL ChangeServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo);
BOOL ChangeServiceConfig2A(SC_HANDLE hService, DWORD dwInfoLevel, LPVOID lpInfo);
BOOL QueryServiceConfig2W(SC_HANDLE hService, DWORD dwInfoLevel, LPBYTE lpBuffer, DWORD cbBufSize,
                          LPDWORD pcbBytesNeeded);

// --- Service side -----------------------------------------------------------------------------
// Runs the dispatcher on the calling thread until every service of the process has reported
// SERVICE_STOPPED. ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the control manager did not start
// this process. Control handlers run on this thread.
BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable);
BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* lpServiceStartTable);
// Called from the service's main function before its first SetServiceStatus, which needs the
// handle returned here.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName,
                                                    LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR lpServiceName,
                                                    LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR lpServiceName,
                                                  LPHANDLER_FUNCTION lpHandlerProc);
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR lpServiceName,
                                                  LPHANDLER_FUNCTION lpHandlerProc);
// Each service must finally report SERVICE_STOPPED through this call, since the dispatcher returns
// only after the last one has.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus);

// The service database lock: held by one process at a time (a lock of a process that ended is
// gone); LockServiceDatabase answers ERROR_SERVICE_DATABASE_LOCKED while another holds it.
DECLARE_HANDLE(SC_LOCK);
typedef struct _QUERY_SERVICE_LOCK_STATUSW {
  DWORD fIsLocked;
  LPWSTR lpLockOwner;
  DWORD dwLockDuration;  // seconds
} QUERY_SERVICE_LOCK_STATUSW, *LPQUERY_SERVICE_LOCK_STATUSW;
// The result goes to UnlockServiceDatabase, which takes the lock itself and not the manager
// handle.
SC_LOCK LockServiceDatabase(SC_HANDLE hSCManager);
BOOL UnlockServiceDatabase(SC_LOCK ScLock);
// The owner text follows the record in the buffer; ERROR_INSUFFICIENT_BUFFER with the size
// needed when it does not fit.
BOOL QueryServiceLockStatusW(SC_HANDLE hSCManager, LPQUERY_SERVICE_LOCK_STATUSW lpLockStatus,
                             DWORD cbBufSize, LPDWORD pcbBytesNeeded);
