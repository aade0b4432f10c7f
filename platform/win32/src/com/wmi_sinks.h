// The sinks that the WMI service hands a provider: one that records a request's results and
// status, one that records Initialize's status, and the events sink that passes indicated events
// to the subscribers of their class.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "com/wmi_class_object.h"
#include "wbemprov.h"

namespace winplat::com {

class RecordingSink final : public IWbemObjectSink {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override;
  HRESULT Indicate(LONG lObjectCount, IWbemClassObject** apObjArray) override;
  HRESULT SetStatus(LONG lFlags, HRESULT hResult, BSTR strParam,
                    IWbemClassObject* pObjParam) override;

  // The values of the objects indicated so far, and the final status (S_OK before any).
  std::vector<sim::wmi::Properties> Objects();
  HRESULT Status();

 private:
  ~RecordingSink() = default;
  std::mutex mutex_;
  std::vector<sim::wmi::Properties> objects_;
  HRESULT status_ = S_OK;
  RefCount refs_;
};

class InitSink final : public IWbemProviderInitSink {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override;
  HRESULT SetStatus(LONG lStatus, LONG lFlags) override;
  // What the provider reported; WBEM_E_FAILED when it reported nothing.
  HRESULT Status();

 private:
  ~InitSink() = default;
  std::mutex mutex_;
  bool reported_ = false;
  HRESULT status_ = WBEM_E_FAILED;
  RefCount refs_;
};

class EventsSink final : public IWbemObjectSink {
 public:
  explicit EventsSink(std::string name_space) : namespace_(std::move(name_space)) {}
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override;
  HRESULT Indicate(LONG lObjectCount, IWbemClassObject** apObjArray) override;
  HRESULT SetStatus(LONG, HRESULT, BSTR, IWbemClassObject*) override { return S_OK; }

 private:
  ~EventsSink() = default;
  std::string namespace_;
  RefCount refs_;
};

}  // namespace winplat::com
