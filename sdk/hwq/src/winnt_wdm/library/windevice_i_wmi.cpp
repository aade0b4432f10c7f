// The NIC driver's stop and start through its WMI methods in "root\wmi", the fallback of the
// private request: the classes "OrvkLan_AdapterStop" and "OrvkLan_AdapterStart", whose instance
// is named by the adapter's friendly name (or driver description), and the methods
// "WmiAdapterStop" and "WmiAdapterStart" with the parameters Type, Version and Size.
#include <cstring>
#include <string>
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wbemcli.h>
#include "wide_literal.h"

#include "windevice_i.h"

namespace {

// Runs one WMI method on the adapter's instance to stop or start the NIC driver. The adapter's
// registry names come first and give the instance's object path; then a connection is made, the
// method's signature is fetched from the class, its parameters are filled in and the method is
// executed. The connection lives for a single call and nothing is kept between calls. The
// interfaces obtained through it must be released before it is undone, since that may shut COM
// down on the thread.
constexpr uint32_t kWmiTrace = 0x4000;
// Characters without the terminator; the wide buffer in ToBstr adds one for it.
constexpr size_t kObjectPathCharacters = 259;

// The WMI connection of one call, undone in reverse order.
struct WmiConnection {
  // True only when this call's CoInitializeEx has to be balanced by CoUninitialize.
  bool comInitialized = false;
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
};

void ReleaseComObject(IUnknown* object) {
  if (object != nullptr) object->Release();
}

void Disconnect(WmiConnection* connection) {
  // The interfaces go before CoUninitialize, because COM must still be running when they are
  // released. Null members are skipped and all are reset, so a half-made connection can be passed,
  // and a second call does nothing.
  ReleaseComObject(connection->services);
  ReleaseComObject(connection->locator);
  connection->services = nullptr;
  connection->locator = nullptr;
  if (connection->comInitialized) CoUninitialize();
  connection->comInitialized = false;
}

HWQ_STATUS Connect(WmiConnection* connection) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (hr == S_FALSE) {
    // This thread runs COM already: balance the call and leave its apartment alone.
    CoUninitialize();
    return HWQ_INITIALIZATION_FAILED;
  }
  // RPC_E_CHANGED_MODE means that the thread already runs COM in another apartment model. COM is
  // usable then, but the failed call must not be balanced, so comInitialized stays false and the
  // work goes on.
  if (hr == S_OK) {
    connection->comInitialized = true;
  } else if (hr != RPC_E_CHANGED_MODE) {
    return HWQ_INITIALIZATION_FAILED;
  }
  // This security setting holds for the whole process and can be made once. RPC_E_TOO_LATE says
  // that it was made already, so the existing setting is used.
  hr = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                            RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
  if (FAILED(hr) && hr != RPC_E_TOO_LATE) {
    Disconnect(connection);
    return HWQ_INITIALIZATION_FAILED;
  }
  hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                        reinterpret_cast<void**>(&connection->locator));
  if (FAILED(hr)) {
    Disconnect(connection);
    return HWQ_INITIALIZATION_FAILED;
  }
  BSTR name = SysAllocString(WSTR("root\\wmi"));
  hr = connection->locator->ConnectServer(name, nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                          &connection->services);
  SysFreeString(name);
  // The order matters: the proxy exists only after ConnectServer succeeded. The blanket then sets
  // impersonation for calls on it, so that WMI acts with the caller's identity.
  if (hr != WBEM_S_NO_ERROR ||
      FAILED(CoSetProxyBlanket(connection->services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                               RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                               EOAC_NONE))) {
    Disconnect(connection);
    return HWQ_INITIALIZATION_FAILED;
  }
  return HWQ_SUCCESS;
}

// "Class.InstanceName=\"name\"" with the name's quotes and backslashes escaped; false when it
// would not fit the path's 259 characters.
bool ObjectPath(const char* className, const char* instanceName, std::string* path) {
  *path = std::string(className) + ".InstanceName=\"";
  for (const char* c = instanceName; *c != '\0'; ++c) {
    // A name A"B gives InstanceName="A\"B". Without the backslash the quote would end the name
    // early and the path would name another instance or none.
    if (*c == '"' || *c == '\\') path->push_back('\\');
    path->push_back(*c);
  }
  path->push_back('"');
  // Measured on the finished path, so the class name, the quotes and the added backslashes all
  // count towards the limit.
  return path->size() <= kObjectPathCharacters;
}

BSTR ToBstr(const std::string& text) {
  WCHAR wide[kObjectPathCharacters + 1];
  // The names were read with the ANSI registry and SetupAPI functions, so they are converted from
  // the ANSI code page, not from UTF-8.
  if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, kObjectPathCharacters + 1) == 0) {
    return nullptr;
  }
  // The caller owns the string and frees it with SysFreeString. Null stands for a failed
  // conversion or allocation.
  return SysAllocString(wide);
}

// The method's in-parameters Type = 1, Version = 1 and Size = 4, each as text put as CIM
// unsigned 32-bit.
bool PutParameters(IWbemClassObject* parameters) {
  const struct {
    const WCHAR* name;
    LONG value;
  } values[] = {{WSTR("Type"), 1}, {WSTR("Version"), 1}, {WSTR("Size"), 4}};
  for (int i = 0; i < 3; ++i) {
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = values[i].value;
    // Converts in place: the number 4 becomes the string "4". On failure the variant still holds
    // the plain number, which owns no memory, so it needs no clearing.
    if (FAILED(VariantChangeType(&value, &value, 0, VT_BSTR))) {
      HwqDebugPrint(kWmiTrace, "ERROR - WMI call build failed. Cannot create parameter %d\n", i);
      return false;
    }
    HRESULT hr = parameters->Put(values[i].name, 0, &value, CIM_UINT32);
    // Frees the string made by the conversion before the result is looked at, so both outcomes
    // release it.
    VariantClear(&value);
    if (FAILED(hr)) {
      HwqDebugPrint(kWmiTrace, "ERROR - WMI call build failed. Cannot put parameter %d\n", i);
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqWmiStopStartDriver(HWQ_ADAPTER_STRUCTURE* Adapter, bool Stop) {
  HwqDebugPrint(0x10000, "Entering %s\n", "_HwqWmiStopStartDriver");
  if (Adapter == nullptr) return HWQ_INVALID_PARAMETER;
  char netCfg[HWQ_NETCFG_TEXT_SIZE] = {};
  char description[HWQ_NETCFG_TEXT_SIZE] = {};
  char friendlyName[HWQ_NETCFG_TEXT_SIZE] = {};
  const HWQ_DEVICE_LOCATION& location = Adapter->Location;
  // The registry lookup takes a terminated string, so a text that fills the array without a
  // terminator is turned away first.
  if (strnlen(location.OsInstance, sizeof(location.OsInstance)) == sizeof(location.OsInstance)) {
    return HWQ_INVALID_PARAMETER;
  }
  HWQ_STATUS status = _HwqGetAdapterNetCfgInstanceFromRegistry(location.OsInstance, netCfg,
                                                               description, friendlyName);
  // Since a description buffer is passed, this is the status of reading the description. A missing
  // NetCfgInstanceId does not stop the call, because the id is used only in the trace messages.
  if (status != HWQ_SUCCESS) return status;
  const char* instanceName = friendlyName[0] != '\0' ? friendlyName : description;

  const char* className = Stop ? "OrvkLan_AdapterStop" : "OrvkLan_AdapterStart";
  const WCHAR* methodName = Stop ? WSTR("WmiAdapterStop") : WSTR("WmiAdapterStart");
  std::string objectPath;
  // Checked before connecting, so an overlong name returns with nothing to undo.
  if (!ObjectPath(className, instanceName, &objectPath)) {
    HwqDebugPrint(kWmiTrace, "ERROR - WMI call build failed. Cannot get instance\n");
    return HWQ_IOCTL_FAILED;
  }

  WmiConnection connection;
  status = Connect(&connection);
  // Connect has already undone its own steps when it fails, so no Disconnect is due here.
  if (status != HWQ_SUCCESS) return status;

  // The failure is preset and only a successful ExecMethod changes it, so the branches below just
  // trace and fall through to the common release.
  status = HWQ_IOCTL_FAILED;
  // All start as null because the release below runs after a failure at any step.
  IWbemClassObject* classObject = nullptr;
  IWbemClassObject* signature = nullptr;
  IWbemClassObject* parameters = nullptr;
  IWbemClassObject* results = nullptr;
  BSTR classBstr = ToBstr(className);
  BSTR pathBstr = ToBstr(objectPath);
  BSTR methodBstr = SysAllocString(methodName);
  // The class itself is fetched, not the instance, because the method's signature belongs to the
  // class. The instance path is used only when the method is executed.
  if (classBstr == nullptr || pathBstr == nullptr || methodBstr == nullptr ||
      FAILED(connection.services->GetObject(classBstr, 0, nullptr, &classObject, nullptr))) {
    HwqDebugPrint(kWmiTrace, "ERROR - WMI call build failed. Cannot get instance\n");
  } else if (FAILED(classObject->GetMethod(methodName, 0, &signature, nullptr)) ||
             signature == nullptr) {
    // GetMethod can succeed and still return a null signature for a method without in-parameters,
    // so the pointer is tested before it is used.
    HwqDebugPrint(kWmiTrace, "ERROR - WMI call build failed. Unable to get STOP/START method\n");
  } else if (FAILED(signature->SpawnInstance(0, &parameters))) {
    HwqDebugPrint(kWmiTrace, "ERROR - WMI call build failed. InParams SpawnInstance failed\n");
  } else if (PutParameters(parameters)) {
    // Flags of 0 make the call synchronous: it returns when the method has finished. If the
    // parameters could not be put, this is not reached, and PutParameters has traced the reason.
    if (FAILED(connection.services->ExecMethod(pathBstr, methodBstr, 0, nullptr, parameters,
                                               &results, nullptr))) {
      HwqDebugPrint(kWmiTrace,
                    "ERROR - Failed to %s device driver via WMI (Istance ID: \"%s\", Instance "
                    "name: \"%s\")\n",
                    Stop ? "STOP" : "START", netCfg, instanceName);
    } else {
      HwqDebugPrint(kWmiTrace,
                    "Device driver %s via WMI (Istance ID: \"%s\", Instance name: \"%s\")\n",
                    Stop ? "STOPED" : "STARTED", netCfg, instanceName);
      status = HWQ_SUCCESS;
    }
  }
  // These references must go before Disconnect, which may end COM on this thread.
  ReleaseComObject(results);
  ReleaseComObject(parameters);
  ReleaseComObject(signature);
  ReleaseComObject(classObject);
  // SysFreeString accepts null, so strings that were never made need no test.
  SysFreeString(classBstr);
  SysFreeString(pathBstr);
  SysFreeString(methodBstr);
  Disconnect(&connection);
  return status;
}

}  // extern "C"
