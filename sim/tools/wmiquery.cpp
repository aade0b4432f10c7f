// Prints the instances of a WMI class of the simulated server, as any client of its WMI service
// sees them (a decoupled provider's classes included). Usage:
//   wmiquery <class> [namespace]      (namespace "root\WMI" when not given)
// Each instance is a block of "  Property = value" lines: texts quoted, truth values TRUE or
// FALSE, byte arrays as hexadecimal bytes in braces, NULL for a property without a value.
#include <cstdio>
#include <string>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "sim/standins/wmi.h"
#include "winplat/strings.h"

namespace {

std::string Text(const VARIANT& v) {
  char buffer[16];
  switch (v.vt) {
    case VT_NULL:
    case VT_EMPTY:
      return "NULL";
    case VT_BOOL:
      return v.boolVal != VARIANT_FALSE ? "TRUE" : "FALSE";
    case VT_BSTR:
      return "\"" + winplat::ToUtf8(v.bstrVal != nullptr ? v.bstrVal : u"") + "\"";
    case VT_I4:
      return std::to_string(v.lVal);
    case VT_UI1:
      return std::to_string(v.bVal);
    case VT_I2:
      return std::to_string(v.iVal);
    case VT_ARRAY | VT_UI1: {
      std::string out = "{";
      const auto* data = static_cast<const unsigned char*>(v.parray->pvData);
      for (ULONG i = 0; i < v.parray->rgsabound[0].cElements; ++i) {
        std::snprintf(buffer, sizeof(buffer), "%s%02X", i == 0 ? "" : " ", data[i]);
        out += buffer;
      }
      return out + "}";
    }
    default:
      return "(type " + std::to_string(v.vt) + ")";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: wmiquery <class> [namespace]\n");
    return 2;
  }
  const std::string class_name = argv[1];
  const std::string name_space = argc == 3 ? argv[2] : "root\\WMI";
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IWbemLocator* locator = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                reinterpret_cast<void**>(&locator));
  IWbemServices* services = nullptr;
  if (SUCCEEDED(hr)) {
    BSTR ns = SysAllocString(winplat::ToUtf16(name_space).c_str());
    hr = locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(ns);
    locator->Release();
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "wmiquery: cannot connect to %s: 0x%08X\n", name_space.c_str(),
                 static_cast<unsigned>(hr));
    return 1;
  }
  // The property names in the class's order.
  sim::wmi::ClassDefinition definition;
  uint32_t status =
      sim::Machine::Current().Get<sim::WmiService>().GetClass(name_space, class_name, &definition);
  IEnumWbemClassObject* items = nullptr;
  if (status == sim::wmi::kOk) {
    BSTR wql = SysAllocString(u"WQL");
    BSTR query = SysAllocString(winplat::ToUtf16("SELECT * FROM " + class_name).c_str());
    hr = services->ExecQuery(wql, query, 0, nullptr, &items);
    SysFreeString(wql);
    SysFreeString(query);
  } else {
    hr = static_cast<HRESULT>(status);
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "wmiquery: %s: 0x%08X\n", class_name.c_str(), static_cast<unsigned>(hr));
    services->Release();
    return 1;
  }
  int count = 0;
  IWbemClassObject* object = nullptr;
  ULONG returned = 0;
  while (items->Next(WBEM_INFINITE, 1, &object, &returned) == WBEM_S_NO_ERROR) {
    std::printf("%s instance %d\n", definition.name.c_str(), ++count);
    for (const sim::wmi::Property& property : definition.properties) {
      VARIANT v;
      if (FAILED(object->Get(winplat::ToUtf16(property.name).c_str(), 0, &v, nullptr, nullptr)))
        continue;
      std::printf("  %s = %s\n", property.name.c_str(), Text(v).c_str());
      VariantClear(&v);
    }
    object->Release();
  }
  std::printf("%d instance%s of %s\n", count, count == 1 ? "" : "s", definition.name.c_str());
  items->Release();
  services->Release();
  CoUninitialize();
  return 0;
}
