// The configuration manager: device nodes of the machine's Plug and Play image and their status.
#pragma once
#include "winnt.h"

typedef DWORD CONFIGRET;
typedef DWORD DEVINST;
typedef DWORD* PDEVINST;
typedef WCHAR* DEVINSTID_W;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE
#define CR_ACCESS_DENIED 0x00000033

// Node status bits.
#define DN_ROOT_ENUMERATED 0x00000001
#define DN_DRIVER_LOADED 0x00000002
#define DN_ENUM_LOADED 0x00000004
#define DN_STARTED 0x00000008
#define DN_NEED_TO_ENUM 0x00000020
#define DN_DRIVER_BLOCKED 0x00000040
#define DN_NEED_RESTART 0x00000100
#define DN_HAS_PROBLEM 0x00000400
#define DN_FILTERED 0x00000800
#define DN_DISABLEABLE 0x00002000
#define DN_REMOVABLE 0x00004000
#define DN_PRIVATE_PROBLEM 0x00008000
#define DN_NT_ENUMERATOR 0x00800000
#define DN_NT_DRIVER 0x01000000

// Problem numbers.
#define CM_PROB_NOT_CONFIGURED 0x00000001
#define CM_PROB_FAILED_START 0x0000000A
#define CM_PROB_NEED_RESTART 0x0000000E
#define CM_PROB_REINSTALL 0x00000012
#define CM_PROB_DISABLED 0x00000016
#define CM_PROB_FAILED_INSTALL 0x0000001C

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001

// A device node of a present device: started with its driver loaded, disabled (problem 22), or
// without driver (problem 28). CR_NO_SUCH_DEVNODE for a node whose device is gone.
CONFIGRET CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst,
                                ULONG ulFlags);
// The node of a device instance id (letter case ignored); with CM_LOCATE_DEVNODE_PHANTOM also
// of a device that is not present.
CONFIGRET CM_Locate_DevNodeW(PDEVINST pdnDevInst, const WCHAR* pDeviceID, ULONG ulFlags);
