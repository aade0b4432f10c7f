// The custom actions of the health provider's installation package: the exports that the
// package's sequence calls with the installer session, and the WMI steps behind them.
#pragma once
#include <windows.h>
#include <msiquery.h>
#include <wbemcli.h>

extern "C" {
UINT CompileMOF(MSIHANDLE session);
UINT UninstallMOF(MSIHANDLE session);
UINT PreInstall(MSIHANDLE session);
UINT PostInstall(MSIHANDLE session);
UINT PreUninstall(MSIHANDLE session);
UINT PostUninstall(MSIHANDLE session);
}

// A connection to "root\wmi" for one removal step. Connect initialises COM for the thread; on
// failure it has released what it obtained and uninitialised COM again. Close releases and
// uninitialises.
struct RootWmiConnection {
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  bool com_initialized = false;
};
bool ConnectRootWmi(RootWmiConnection* connection);
void CloseRootWmi(RootWmiConnection* connection);

// Deletes every instance of `class_name` whose text property `property` contains one of `names`
// (one delete per contained name).
void RemoveProviderRegistrations(const WCHAR* class_name, const WCHAR* property,
                                 const char* const* names, size_t name_count);
void DeleteHealthClass(const WCHAR* class_name);
