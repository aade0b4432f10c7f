// Removal of the health provider: its registrations, then its two base classes with everything
// derived from them.
#include <cstring>
#include "wide_literal.h"

#include "custom_actions.h"

#include <oleauto.h>
#include <stringapiset.h>

namespace {

// One WMI class to search and the names that mark an instance as the provider's. UninstallMOF
// feeds each row to RemoveProviderRegistrations. Slots of names beyond name_count are null and
// must not reach strstr, so the count has to match the names given.
struct RegistrationRow {
  const WCHAR* class_name;
  const WCHAR* property;
  const char* names[3];
  size_t name_count;
};

// The provider instances come last because registrations refer to them by path; in this order no
// registration is left pointing at a deleted provider.
const RegistrationRow kRegistrations[] = {
    {WSTR("__EventProviderRegistration"),
     WSTR("provider"),
     {"KvtHealthWmiProvider", "KvtHealthWmi_EventProvider"},
     2},
    {WSTR("__InstanceProviderRegistration"),
     WSTR("provider"),
     {"KvtHealthWmiProvider", "KvtHealthWmi_DataProvider"},
     2},
    {WSTR("__MethodProviderRegistration"),
     WSTR("provider"),
     {"KvtHealthWmiProvider", "KvtHealthWmi_DataProvider"},
     2},
    {WSTR("__Win32Provider"),
     WSTR("Name"),
     {"KvtHealthWmiProvider", "KvtHealthWmi_DataProvider", "KvtHealthWmi_EventProvider"},
     3},
};

// The text of a wide value in the system's ANSI code page.
char* ToAnsi(const WCHAR* text) {
  // Length -1 makes the size include the terminator, so the buffer needs no extra character. The
  // caller frees the result with delete[].
  int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return nullptr;
  char* ansi = new char[static_cast<size_t>(size)];
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, size, nullptr, nullptr) <= 0) {
    delete[] ansi;
    return nullptr;
  }
  return ansi;
}

void DeleteByRelativePath(IWbemServices* services, IWbemClassObject* object) {
  VARIANT path;
  VariantInit(&path);
  // The relative path holds the class and key, which is what DeleteInstance takes. Its result is
  // ignored, so an instance already gone does no harm.
  if (SUCCEEDED(object->Get(WSTR("__RELPATH"), 0, &path, nullptr, nullptr)) && path.vt == VT_BSTR)
    services->DeleteInstance(path.bstrVal, 0, nullptr, nullptr);
  VariantClear(&path);
}

}  // namespace

void RemoveProviderRegistrations(const WCHAR* class_name, const WCHAR* property,
                                 const char* const* names, size_t name_count) {
  RootWmiConnection connection;
  if (!ConnectRootWmi(&connection)) return;
  WCHAR query_text[128] = WSTR("SELECT * FROM ");
  size_t used = 0;
  while (query_text[used] != 0) ++used;
  // The prefix takes 14 characters and the loop stops at 127, leaving room for the terminator. The
  // longest class in the table, 30 characters, ends at 44.
  for (size_t i = 0; class_name[i] != 0 && used + 1 < 128; ++i) query_text[used++] = class_name[i];
  query_text[used] = 0;
  BSTR language = SysAllocString(WSTR("WQL"));
  BSTR query = SysAllocString(query_text);
  IEnumWbemClassObject* results = nullptr;
  // The call returns before the query has run, so a late error shows up in Next.
  HRESULT hr = connection.services->ExecQuery(
      language, query, WBEM_FLAG_RETURN_IMMEDIATELY | WBEM_FLAG_FORWARD_ONLY, nullptr, &results);
  SysFreeString(query);
  SysFreeString(language);
  if (SUCCEEDED(hr) && results != nullptr) {
    while (true) {
      IWbemClassObject* object = nullptr;
      ULONG returned = 0;
      results->Next(WBEM_INFINITE, 1, &object, &returned);
      // Covers both the end of the results and a failed Next, since both variables were reset
      // before the call.
      if (returned == 0 || object == nullptr) break;
      VARIANT value;
      VariantInit(&value);
      if (SUCCEEDED(object->Get(property, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
          value.bstrVal != nullptr) {
        if (char* text = ToAnsi(value.bstrVal)) {
          // Containment is needed because a registration holds a path such as
          // __Win32Provider.Name="KvtHealthWmiProvider", not the bare name.
          for (size_t n = 0; n < name_count; ++n)
            if (std::strstr(text, names[n]) != nullptr)
              DeleteByRelativePath(connection.services, object);
          delete[] text;
        }
      }
      VariantClear(&value);
      object->Release();
    }
    results->Release();
  }
  CloseRootWmi(&connection);
}

void DeleteHealthClass(const WCHAR* class_name) {
  RootWmiConnection connection;
  if (!ConnectRootWmi(&connection)) return;
  BSTR name = SysAllocString(class_name);
  connection.services->DeleteClass(name, 0, nullptr, nullptr);
  SysFreeString(name);
  CloseRootWmi(&connection);
}

// Each step connects by itself, so one that fails leaves the others to run. Success is returned
// regardless, which keeps a WMI failure from blocking the uninstall.
extern "C" UINT UninstallMOF(MSIHANDLE) {
  for (const RegistrationRow& row : kRegistrations)
    RemoveProviderRegistrations(row.class_name, row.property, row.names, row.name_count);
  DeleteHealthClass(WSTR("Kvt_Health"));
  DeleteHealthClass(WSTR("Kvt_HealthEvent"));
  return ERROR_SUCCESS;
}
