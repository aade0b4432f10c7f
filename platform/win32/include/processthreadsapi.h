// threads, processes, tokens of processes and threads
#pragma once
#include "winnt.h"
#include "synchapi.h"

#define STILL_ACTIVE ((DWORD)0x00000103)

// ---------------------------------------------------------------------------------------------
// Threads
//
// TerminateThread is cooperative: Linux cannot stop a thread safely from outside. The call marks
// the thread, wakes it if it waits, and the thread ends at its current or next platform wait,
// Sleep, critical-section wait or driver delay (its stack unwinds; destructors run). A thread that
// never waits again never ends. Its exit code is the one TerminateThread gave, even if the start
// routine returns first. ExitThread ends the calling thread the same way, at once.
// ---------------------------------------------------------------------------------------------
typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define THREAD_TERMINATE 0x0001
#define THREAD_SUSPEND_RESUME 0x0002
#define THREAD_QUERY_INFORMATION 0x0040
#define THREAD_SET_INFORMATION 0x0020
#define THREAD_ALL_ACCESS 0x1FFFFF

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creation_flags,
                    LPDWORD thread_id);
[[noreturn]] void ExitThread(DWORD exit_code);
BOOL TerminateThread(HANDLE thread, DWORD exit_code);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code);
// Threads made with CREATE_SUSPENDED wait before their start routine until resumed; answers the
// previous suspend count, or (DWORD)-1. SuspendThread of a running thread is not supported.
DWORD ResumeThread(HANDLE thread);
// The pseudo handle of the calling thread, (HANDLE)-2.
HANDLE GetCurrentThread();
DWORD GetCurrentThreadId();
DWORD GetThreadId(HANDLE thread);
// Priorities are recorded and answered but do not change scheduling.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL SwitchToThread();

// ---------------------------------------------------------------------------------------------
// Processes
//
// CreateProcess runs a program file of the machine's file system as a real process (a built
// program or stand-in copied there). Creation flags, handle inheritance and the standard handles
// of STARTUPINFO are accepted and not acted on (the child shares the parent's standard streams);
// an environment block adds to or replaces variables of the parent's environment. The process
// handle is signalled when the child has ended; its thread handle stands for the child's main
// thread and is signalled at the same time.
// ---------------------------------------------------------------------------------------------
#define DEBUG_PROCESS 0x00000001
#define DEBUG_ONLY_THIS_PROCESS 0x00000002
#define DETACHED_PROCESS 0x00000008
#define CREATE_NEW_CONSOLE 0x00000010
#define NORMAL_PRIORITY_CLASS 0x00000020
#define IDLE_PRIORITY_CLASS 0x00000040
#define HIGH_PRIORITY_CLASS 0x00000080
#define CREATE_NEW_PROCESS_GROUP 0x00000200
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define CREATE_DEFAULT_ERROR_MODE 0x04000000
#define CREATE_NO_WINDOW 0x08000000

#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESIZE 0x00000002
#define STARTF_USEPOSITION 0x00000004
#define STARTF_USESTDHANDLES 0x00000100

#define PROCESS_TERMINATE 0x0001
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_ALL_ACCESS 0x1FFFFF

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
static_assert(sizeof(STARTUPINFOA) == 104);

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
static_assert(sizeof(STARTUPINFOW) == 104);

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;
static_assert(sizeof(PROCESS_INFORMATION) == 24);

BOOL CreateProcessW(LPCWSTR application_name, LPWSTR command_line,
                    LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                    DWORD creation_flags, LPVOID environment, LPCWSTR current_directory,
                    LPSTARTUPINFOW startup_info, LPPROCESS_INFORMATION process_information);
BOOL CreateProcessA(LPCSTR application_name, LPSTR command_line,
                    LPSECURITY_ATTRIBUTES process_attributes,
                    LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                    DWORD creation_flags, LPVOID environment, LPCSTR current_directory,
                    LPSTARTUPINFOA startup_info, LPPROCESS_INFORMATION process_information);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code);
// Ends a child at once (its exit code becomes `exit_code`); the current process ends as by
// ExitProcess.
BOOL TerminateProcess(HANDLE process, UINT exit_code);
// Ends the process at once with its full 32-bit exit code: standard streams are flushed; other
// threads, static destructors and atexit handlers do not run (as other threads are stopped first
// on Windows).
[[noreturn]] void ExitProcess(UINT exit_code);
// The pseudo handle of the calling process, (HANDLE)-1.
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
DWORD GetProcessId(HANDLE process);
BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR process_affinity_mask,
                            PDWORD_PTR system_affinity_mask);

// ---------------------------------------------------------------------------------------------
// Tokens of processes and threads (see securitybaseapi.h)
// ---------------------------------------------------------------------------------------------
BOOL OpenProcessToken(HANDLE process, DWORD desired_access, PHANDLE token);
// Threads never impersonate here: fails with ERROR_NO_TOKEN for every thread.
BOOL OpenThreadToken(HANDLE thread, DWORD desired_access, BOOL open_as_self, PHANDLE token);
// Pseudo handles that GetTokenInformation and CheckTokenMembership accept.
inline HANDLE GetCurrentProcessToken() {
  return (HANDLE)(LONG_PTR)-4;
}
inline HANDLE GetCurrentThreadToken() {
  return (HANDLE)(LONG_PTR)-5;
}
inline HANDLE GetCurrentThreadEffectiveToken() {
  return (HANDLE)(LONG_PTR)-6;
}

// The order in which the system closes processes at shutdown (0x100-0x3FF applications; lower
// levels later). Kept for the process; SHUTDOWN_NORETRY is the one flag.
#define SHUTDOWN_NORETRY 0x00000001
BOOL SetProcessShutdownParameters(DWORD dwLevel, DWORD dwFlags);
BOOL GetProcessShutdownParameters(LPDWORD lpdwLevel, LPDWORD lpdwFlags);

// Critical-error boxes: the process's error mode (kept; nothing shows boxes here).
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOGPFAULTERRORBOX 0x0002
#define SEM_NOOPENFILEERRORBOX 0x8000
UINT SetErrorMode(UINT uMode);
