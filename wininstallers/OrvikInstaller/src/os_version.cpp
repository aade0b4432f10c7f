// The operating-system tests.
#include "osversion.h"

const OsVersionInfo& LoadOsVersionInfo() {
  static OsVersionInfo info = {};
  return info;
}
void ReloadOsVersionInfo() {}
int GetOSVersion() {
  return OS_CLASS_OTHER;
}
int IsServer2016() {
  return 0;
}
int IsServer2012R2() {
  return 0;
}
int IsConfirmedServer2012() {
  return 0;
}
int IsServer2012() {
  return 0;
}
int IsServer2008R2() {
  return 0;
}
int IsServer2003Sp2() {
  return 0;
}
int IsX64Nt6() {
  return 0;
}
int IsWinPERunning() {
  return 0;
}
int IsWinPE4OrLater() {
  return 0;
}
void GetDriverOsCode(WCHAR* os_code, WCHAR* bit_width) {
  if (os_code) os_code[0] = 0;
  if (bit_width) bit_width[0] = 0;
}
void GetOSMajorMinorVsn(int* major, int* minor) {
  if (major) *major = -1;
  if (minor) *minor = -1;
}
WORD GetCurrentEditionMask(DWORD) {
  return 0xFF05;
}
