// A WMI client in a process of its own, for the decoupled provider's tests. Usage:
//   wmi_child count <class>   ends with the number of instances "SELECT * FROM <class>" in
//                             "root\WMI" answers, or 100 when the query fails
#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "count") != 0) return 101;
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 102;
  IWbemLocator* locator = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&locator))))
    return 103;
  IWbemServices* services = nullptr;
  BSTR ns = SysAllocString(u"root\\WMI");
  HRESULT hr =
      locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  SysFreeString(ns);
  locator->Release();
  if (FAILED(hr)) return 104;
  std::u16string query = u"SELECT * FROM ";
  for (const char* c = argv[2]; *c != 0; ++c) query += static_cast<char16_t>(*c);
  BSTR wql = SysAllocString(u"WQL"), text = SysAllocString(query.c_str());
  IEnumWbemClassObject* items = nullptr;
  hr = services->ExecQuery(wql, text, 0, nullptr, &items);
  SysFreeString(wql);
  SysFreeString(text);
  if (FAILED(hr)) return 100;
  int count = 0;
  IWbemClassObject* object = nullptr;
  ULONG returned = 0;
  while (items->Next(WBEM_INFINITE, 1, &object, &returned) == WBEM_S_NO_ERROR) {
    object->Release();
    ++count;
  }
  items->Release();
  services->Release();
  CoUninitialize();
  return count;
}
