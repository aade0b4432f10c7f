// Version resources: the VS_VERSIONINFO block of a file (declared by our modules with
// winplat/resources.h, or written by the simulated machine for files such as drivers).
#pragma once
#include "winnt.h"

typedef UINT* PUINT;  // repeated typedefs of one type are allowed

#define VS_FFI_SIGNATURE 0xFEEF04BD
#define VS_FFI_STRUCVERSION 0x00010000
#define VS_FFI_FILEFLAGSMASK 0x0000003F
#define VS_VERSION_INFO 1

#define VS_FF_DEBUG 0x00000001
#define VS_FF_PRERELEASE 0x00000002
#define VS_FF_PATCHED 0x00000004
#define VS_FF_PRIVATEBUILD 0x00000008
#define VS_FF_INFOINFERRED 0x00000010
#define VS_FF_SPECIALBUILD 0x00000020

#define VOS_UNKNOWN 0x00000000
#define VOS_NT 0x00040000
#define VOS__WINDOWS32 0x00000004
#define VOS_NT_WINDOWS32 0x00040004

#define VFT_UNKNOWN 0x00000000
#define VFT_APP 0x00000001
#define VFT_DLL 0x00000002
#define VFT_DRV 0x00000003
#define VFT_FONT 0x00000004
#define VFT_VXD 0x00000005
#define VFT_STATIC_LIB 0x00000007

#define VFT2_UNKNOWN 0x00000000
#define VFT2_DRV_PRINTER 0x00000001
#define VFT2_DRV_KEYBOARD 0x00000002
#define VFT2_DRV_LANGUAGE 0x00000003
#define VFT2_DRV_DISPLAY 0x00000004
#define VFT2_DRV_MOUSE 0x00000005
#define VFT2_DRV_NETWORK 0x00000006
#define VFT2_DRV_SYSTEM 0x00000007
#define VFT2_DRV_INSTALLABLE 0x00000008
#define VFT2_DRV_SOUND 0x00000009

typedef struct tagVS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The size of the block that GetFileVersionInfo fills (with room for the narrow copies of its
// texts that VerQueryValueA hands out). 0 with ERROR_FILE_NOT_FOUND for a missing file and
// ERROR_RESOURCE_TYPE_NOT_FOUND for a file without version information.
DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, LPDWORD lpdwHandle);
DWORD GetFileVersionInfoSizeA(LPCSTR lptstrFilename, LPDWORD lpdwHandle);
BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
BOOL GetFileVersionInfoA(LPCSTR lptstrFilename, DWORD dwHandle, DWORD dwLen, LPVOID lpData);
// "\" gives the VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the language and code page pairs
// (length in bytes), "\StringFileInfo\040904B0\FileVersion" a text (length in characters with
// its terminating zero). Keys match without regard to case.
BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);
BOOL VerQueryValueA(LPCVOID pBlock, LPCSTR lpSubBlock, LPVOID* lplpBuffer, PUINT puLen);

// VerInstallFile: installs a file with version checking. The source is first copied to a
// temporary file in the destination folder; the existing file (in szCurDir, or in szDestDir when
// szCurDir is null or empty) is then compared with it, and only a new file that passes replaces
// the destination. The answer is 0 on success, else a combination of the VIF_ bits.
#define VIFF_FORCEINSTALL 0x0001
#define VIFF_DONTDELETEOLD 0x0002

#define VIF_TEMPFILE 0x00000001
#define VIF_MISMATCH 0x00000002
#define VIF_SRCOLD 0x00000004
#define VIF_DIFFLANG 0x00000008
#define VIF_DIFFCODEPG 0x00000010
#define VIF_DIFFTYPE 0x00000020
#define VIF_WRITEPROT 0x00000040
#define VIF_FILEINUSE 0x00000080
#define VIF_OUTOFSPACE 0x00000100
#define VIF_ACCESSVIOLATION 0x00000200
#define VIF_SHARINGVIOLATION 0x00000400
#define VIF_CANNOTCREATE 0x00000800
#define VIF_CANNOTDELETE 0x00001000
#define VIF_CANNOTRENAME 0x00002000
#define VIF_CANNOTDELETECUR 0x00004000
#define VIF_OUTOFMEMORY 0x00008000
#define VIF_CANNOTREADSRC 0x00010000
#define VIF_CANNOTREADDST 0x00020000
#define VIF_BUFFTOOSMALL 0x00040000
#define VIF_CANNOTLOADLZ32 0x00080000
#define VIF_CANNOTLOADCABINET 0x00100000

// Version rules (skipped with VIFF_FORCEINSTALL): a source whose file version is lower than the
// existing file's gives VIF_SRCOLD; another language VIF_DIFFLANG, another code page
// VIF_DIFFCODEPG, another file type, subtype or OS VIF_DIFFTYPE. A file without version
// information is never older. Even when forced, a read-only destination gives VIF_WRITEPROT, one
// in use as a running program's or driver's image VIF_FILEINUSE and one open without delete
// sharing VIF_SHARINGVIOLATION.
//
// When the checks fail after the copy, the temporary file stays in the destination folder, its
// name (without folder) is returned in szTmpFile and VIF_TEMPFILE is set: the caller deletes it.
// *puTmpFileLen gives the buffer's capacity in characters; a buffer too small for the name gets
// VIF_BUFFTOOSMALL with the capacity needed, and the temporary file is removed. A different
// szCurDir is cleared of its old copy after the installation unless VIFF_DONTDELETEOLD is given
// (VIF_CANNOTDELETECUR when that fails; the new file is installed all the same).
DWORD VerInstallFileW(DWORD uFlags, LPCWSTR szSrcFileName, LPCWSTR szDestFileName, LPCWSTR szSrcDir,
                      LPCWSTR szDestDir, LPCWSTR szCurDir, LPWSTR szTmpFile, PUINT puTmpFileLen);
