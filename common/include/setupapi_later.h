// What SetupAPI of Windows Vista and later declares and a tool set with an older setupapi.h lacks,
// with Windows' values: the text log's token and category, the finish-install action of the
// device installer, and the driver-signing error of a file missing from its catalog.
#pragma once
#include <windows.h>
#include <setupapi.h>

#ifndef LOGTOKEN_UNSPECIFIED
typedef DWORDLONG SP_LOG_TOKEN, *PSP_LOG_TOKEN;
#endif
#ifndef TXTLOG_VENDOR
#define TXTLOG_VENDOR 0x80000000
#endif
#ifndef DIF_FINISHINSTALL_ACTION
#define DIF_FINISHINSTALL_ACTION 0x0000002A
#endif
#ifndef ERROR_FILE_HASH_NOT_IN_CATALOG
#define ERROR_FILE_HASH_NOT_IN_CATALOG ((DWORD)0xE000024B)
#endif
