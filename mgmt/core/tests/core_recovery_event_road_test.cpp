// The recovery timer's WMI event over the whole legacy road on a copy of the default server: an
// old client switches the timer through "\\.\EKONCORE", the core driver forwards the request to
// KavrelMonitor, whose engine raises Kvt_WDRStateChangeEvent, and a subscriber in this process
// (not the monitor's) receives it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "default_server_road.h"
#include "sim/machine/machine.h"
#include "sim/standins/mof_compiler.h"

namespace {

constexpr uint32_t kDisableRecoveryTimer = 0x720F0, kEnableRecoveryTimer = 0x720F4;

// The events' time-out and enabled values, in the order they came.
struct TimerEvent {
  long timeout = -1;
  long enabled = -1;
  VARTYPE timeout_type = VT_EMPTY;
};

class TimerEvents final : public IWbemObjectSink {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IWbemObjectSink) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IWbemObjectSink*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // owned by the test
  HRESULT Indicate(LONG count, IWbemClassObject** objects) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (LONG i = 0; i < count; ++i) {
      TimerEvent e;
      VARIANT v;
      VariantInit(&v);
      if (objects[i]->Get(u"WDRTimeOut", 0, &v, nullptr, nullptr) == S_OK) {
        e.timeout_type = v.vt;
        if (v.vt == VT_I4) e.timeout = v.lVal;
      }
      VariantClear(&v);
      if (objects[i]->Get(u"WDRIsEnabled", 0, &v, nullptr, nullptr) == S_OK && v.vt == VT_BOOL)
        e.enabled = v.boolVal;
      VariantClear(&v);
      events_.push_back(e);
    }
    return S_OK;
  }
  HRESULT SetStatus(LONG, HRESULT, BSTR, IWbemClassObject*) override { return S_OK; }

  // Waits up to 30 real seconds for the n-th event (from 1).
  bool WaitFor(size_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count() < n && std::chrono::steady_clock::now() < until) Sleep(10);
    return Count() >= n;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }
  TimerEvent At(size_t i) {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.at(i);
  }

 private:
  std::mutex mutex_;
  std::vector<TimerEvent> events_;
  std::atomic<ULONG> refs_{1};
};

class RecoveryEventRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(road_.DriverRuns(u"wnxekon3core")) << "the default server installs it";
    std::ifstream in(HEALTH_MOF_FILE);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(sim::mof::Compile(sim::Machine::Current(), text.str(), "").ok);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    com_ = true;
    IWbemLocator* locator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                               reinterpret_cast<void**>(&locator)),
              S_OK);
    BSTR ns = SysAllocString(u"root\\WMI");
    ASSERT_EQ(
        locator->ConnectServer(ns, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services_),
        S_OK);
    SysFreeString(ns);
    locator->Release();
  }
  void TearDown() override {
    if (services_ != nullptr) {
      services_->CancelAsyncCall(&events_);
      services_->Release();
    }
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
    if (com_) CoUninitialize();
  }

  HRESULT Subscribe() {
    BSTR wql = SysAllocString(u"WQL"),
         text = SysAllocString(u"SELECT * FROM Kvt_WDRStateChangeEvent");
    HRESULT hr = services_->ExecNotificationQueryAsync(wql, text, 0, nullptr, &events_);
    SysFreeString(wql);
    SysFreeString(text);
    return hr;
  }
  // The provider in the monitor's process starts providing events at WMI's first request to it;
  // the timer's instance shows that the engine has started with the timer's settings.
  bool ProviderAnswers() {
    BSTR wql = SysAllocString(u"WQL"), text = SysAllocString(u"SELECT * FROM WDRInfo");
    bool found = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!found && std::chrono::steady_clock::now() < until) {
      IEnumWbemClassObject* items = nullptr;
      if (SUCCEEDED(services_->ExecQuery(wql, text, 0, nullptr, &items))) {
        IWbemClassObject* timer = nullptr;
        ULONG returned = 0;
        found = items->Next(WBEM_INFINITE, 1, &timer, &returned) == S_OK;
        if (found) timer->Release();
        items->Release();
      }
      if (!found) Sleep(20);
    }
    SysFreeString(wql);
    SysFreeString(text);
    return found;
  }
  // The switch, asked again while the monitor has not yet come for a request.
  bool Switch(uint32_t code) {
    if (device_ == INVALID_HANDLE_VALUE)
      device_ = CreateFileW(u"\\\\.\\EKONCORE", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      DWORD bytes = 0;
      if (DeviceIoControl(device_, code, nullptr, 0, nullptr, 0, &bytes, nullptr)) return true;
      Sleep(50);
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }

  coretest::DefaultServerRoad road_{"recovery-event-road", KAVREL_MONITOR_PROGRAM};
  IWbemServices* services_ = nullptr;
  TimerEvents events_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
  bool com_ = false;
};

TEST_F(RecoveryEventRoad, ASwitchedTimerReachesAnotherProcessesSubscriber) {
  ASSERT_TRUE(road_.StartMonitor()) << GetLastError();
  ASSERT_EQ(Subscribe(), S_OK);
  ASSERT_TRUE(ProviderAnswers());
  EXPECT_EQ(events_.Count(), 0u) << "nothing raises the event before a switch";

  // The default server's timer runs ("ZKHSTS" "1", "ZKHCPR" byte 2 = 10 minutes): off, then on.
  ASSERT_TRUE(Switch(kDisableRecoveryTimer));
  ASSERT_TRUE(events_.WaitFor(1));
  TimerEvent off = events_.At(0);
  EXPECT_EQ(off.timeout_type, VT_I4) << "a uint32 property";
  EXPECT_EQ(off.timeout, 10);
  EXPECT_EQ(off.enabled, VARIANT_FALSE);

  ASSERT_TRUE(Switch(kEnableRecoveryTimer));
  ASSERT_TRUE(events_.WaitFor(2));
  TimerEvent on = events_.At(1);
  EXPECT_EQ(on.timeout, 10);
  EXPECT_EQ(on.enabled, VARIANT_TRUE);
  EXPECT_EQ(events_.Count(), 2u) << "one event per switch";
}

}  // namespace
