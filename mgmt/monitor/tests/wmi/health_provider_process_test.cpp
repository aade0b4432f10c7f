// The monitor service's registrar as the service control manager runs it: while KavrelMonitor
// runs as a process of the machine, a WMI client in the test's process reaches the health
// provider; once the service stopped, the provider is no longer registered.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "health_wmi_session.h"
#include "sim/machine/programs.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace {

// Has to match the wide path given to CreateServiceW below: the program is installed under this
// one and started from that one.
const char kMonitorPath[] = "C:\\Windows\\System32\\KavrelMonitor.exe";

// The program runs as a process of its own, on machine time 50 times real time.
simtest::MachineDescription RunningServer() {
  simtest::MachineDescription d;
  d.Set({{"clock", "mode", "scaled"}, {"clock", "speed", "50"}});
  d.Set({{"services", "start timeout", "300000"}});
  return d;
}

// Sleeps 2 ms between up to 5000 queries, so it gives up after at least 10 seconds. False means
// either that the query failed or that the state was not reached in time.
bool WaitForServiceState(SC_HANDLE service, DWORD state) {
  SERVICE_STATUS status = {};
  for (int i = 0; i < 5000; ++i) {
    if (!QueryServiceStatus(service, &status)) return false;
    if (status.dwCurrentState == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// A query's answer and the instances' keys.
HRESULT QueryKeys(IWbemServices* services, const char16_t* query,
                  std::vector<std::u16string>* keys) {
  // Both strings are freed straight after the call and before its result is looked at, so the
  // failure return leaks neither.
  BSTR wql = SysAllocString(u"WQL"), text = SysAllocString(query);
  IEnumWbemClassObject* items = nullptr;
  HRESULT hr = services->ExecQuery(wql, text, 0, nullptr, &items);
  SysFreeString(wql);
  SysFreeString(text);
  if (FAILED(hr)) return hr;
  IWbemClassObject* object = nullptr;
  ULONG returned = 0;
  // Asks for one object at a time. Next answers S_OK while it delivers the full count of one, and
  // any other answer ends the loop; each object is released once its key is copied.
  while (items->Next(WBEM_INFINITE, 1, &object, &returned) == S_OK) {
    keys->push_back(healthtest::PropertyText(object, u"InstanceName"));
    object->Release();
  }
  items->Release();
  return hr;
}

// The same query is put three times: before the start, while running and after the stop. Only the
// middle one may find a provider, which ties the registration to the service's lifetime.
TEST(HealthProviderProcess, TheRunningServiceServesOtherProcessesUntilItStops) {
  simtest::MachineFolder folder;
  folder.Open("healthprov-process", RunningServer());
  sim::InstallFile(KAVREL_MONITOR_PROGRAM, kMonitorPath);
  IWbemServices* services = nullptr;
  // The helper's fatal assertions return from the helper alone; this wrapper ends the test as
  // well, before services is used.
  ASSERT_NO_FATAL_FAILURE(healthtest::ConnectHealthNamespace(&services));
  SC_HANDLE scm = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(scm, nullptr);
  SC_HANDLE monitor = CreateServiceW(
      scm, u"KavrelMonitor", u"KavrelMonitor", SERVICE_ALL_ACCESS, SERVICE_WIN32_SHARE_PROCESS,
      SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\Windows\\System32\\KavrelMonitor.exe",
      nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(monitor, nullptr);
  std::vector<std::u16string> keys;
  EXPECT_EQ(QueryKeys(services, u"SELECT * FROM DriverVersion", &keys),
            WBEM_E_PROVIDER_LOAD_FAILURE)
      << "no provider before the service runs";

  ASSERT_TRUE(StartServiceW(monitor, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitForServiceState(monitor, SERVICE_RUNNING));
  HRESULT hr = E_FAIL;
  // The running state does not prove that the provider is registered yet, so a load failure is
  // retried up to 500 times, 10 ms apart. Any other answer ends the wait and is judged below.
  for (int i = 0; i < 500; ++i) {
    keys.clear();
    hr = QueryKeys(services, u"SELECT * FROM DriverVersion", &keys);
    if (hr != WBEM_E_PROVIDER_LOAD_FAILURE) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"KvtHealthWMI:DriverVersion:1"}));

  SERVICE_STATUS status;
  ASSERT_TRUE(ControlService(monitor, SERVICE_CONTROL_STOP, &status));
  // The query below is made once, without retries, so the registration must already be withdrawn
  // when the service reports itself stopped.
  ASSERT_TRUE(WaitForServiceState(monitor, SERVICE_STOPPED));
  keys.clear();
  EXPECT_EQ(QueryKeys(services, u"SELECT * FROM DriverVersion", &keys),
            WBEM_E_PROVIDER_LOAD_FAILURE)
      << "the stop withdrew the registration";
  CloseServiceHandle(monitor);
  CloseServiceHandle(scm);
  // The interface is released before COM is shut down on this thread.
  services->Release();
  CoUninitialize();
}

}  // namespace
