// A sink that keeps the events indicated to it (from any thread) and finds them by class.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "health_wmi_session.h"

namespace healthtest {

// A true boolean property's value (VARIANT_TRUE).
inline constexpr long kVariantTrue = -1;

class EventSink final : public IWbemObjectSink {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IWbemObjectSink) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IWbemObjectSink*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG Release() override { return static_cast<ULONG>(--refs_); }  // owned by the test
  HRESULT Indicate(LONG count, IWbemClassObject** objects) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (LONG i = 0; i < count; ++i) {
      objects[i]->AddRef();
      events_.push_back(objects[i]);
    }
    return indicateResult;
  }
  HRESULT SetStatus(LONG, HRESULT, BSTR, IWbemClassObject*) override { return S_OK; }
  ~EventSink() { Clear(); }

  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (IWbemClassObject* o : events_) o->Release();
    events_.clear();
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.size();
  }
  // The classes of the events so far, in order.
  std::vector<std::u16string> Classes() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::u16string> names;
    for (IWbemClassObject* o : events_) names.push_back(PropertyText(o, u"__CLASS"));
    return names;
  }
  // The n-th event of a class (counting from 0), or null; the sink keeps it.
  IWbemClassObject* Find(const char16_t* class_name, size_t n = 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (IWbemClassObject* o : events_) {
      if (PropertyText(o, u"__CLASS") != class_name) continue;
      if (n-- == 0) return o;
    }
    return nullptr;
  }
  // Waits until `count` events of the class arrived, for up to `ms` of real time: the events
  // travel on the WMI service's threads, which a virtual clock does not wait for, so machine
  // time may run far ahead of them.
  bool WaitFor(const char16_t* class_name, size_t count = 1, int ms = 30000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Find(class_name, count - 1) == nullptr) {
      if (std::chrono::steady_clock::now() > until) return false;
      Sleep(10);  // lets the machine's clock go on
    }
    return true;
  }

  HRESULT indicateResult = S_OK;

 private:
  std::mutex mutex_;
  std::vector<IWbemClassObject*> events_;
  std::atomic<LONG> refs_{1};
};

}  // namespace healthtest
