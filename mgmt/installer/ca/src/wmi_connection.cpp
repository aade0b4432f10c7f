// The connection to the health provider's namespace that each removal step makes afresh.
#include "custom_actions.h"
#include "wide_literal.h"

#include <oleauto.h>

bool ConnectRootWmi(RootWmiConnection* connection) {
  *connection = RootWmiConnection{};
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return false;
  connection->com_initialized = true;
  // The process's call security keeps the default authentication level; an earlier step of the
  // same process may have set it already, so the result does not matter.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                       RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                        reinterpret_cast<void**>(&connection->locator));
  if (SUCCEEDED(hr)) {
    BSTR name_space = SysAllocString(WSTR("root\\wmi"));
    hr = connection->locator->ConnectServer(name_space, nullptr, nullptr, nullptr, 0, nullptr,
                                            nullptr, &connection->services);
    SysFreeString(name_space);
  }
  if (SUCCEEDED(hr)) {
    hr = CoSetProxyBlanket(connection->services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                           RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  }
  if (FAILED(hr)) {
    CloseRootWmi(connection);
    return false;
  }
  return true;
}

void CloseRootWmi(RootWmiConnection* connection) {
  if (connection->services != nullptr) connection->services->Release();
  if (connection->locator != nullptr) connection->locator->Release();
  if (connection->com_initialized) CoUninitialize();
  *connection = RootWmiConnection{};
}
