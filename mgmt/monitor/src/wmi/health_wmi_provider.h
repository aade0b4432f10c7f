// The health provider KvtHealthWmiProvider: one COM object with IWbemServices (instances and
// methods of the 14 instance classes), IWbemProviderInit, IWbemEventProvider (the sink the health
// events go to) and IWbemShutdown, registered in "root\WMI" by the monitor's registrar thread.
#pragma once
#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>
#include <wbemprov.h>

#include <atomic>
#include <vector>

#include "health_data.h"

// Creates one instance class object; null when it cannot be made.
typedef CHealthData* (*HealthDataFactory)();

// The instance classes in the order the provider creates and searches them.
struct HealthDataClassTable {
  const HealthDataFactory* factories;
  size_t count;
};

// An event class's name and definition; the memory holder has three.
struct EventClassHolder {
  BSTR names[3] = {};
  IWbemClassObject* classes[3] = {};
  int count = 0;
};

class KvtHealthWmiProvider final : public IWbemServices,
                                   public IWbemProviderInit,
                                   public IWbemEventProvider,
                                   public IWbemShutdown {
 public:
  explicit KvtHealthWmiProvider(const HealthDataClassTable& classes);

  // IUnknown (one object for the four interfaces)
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IWbemProviderInit
  HRESULT Initialize(LPWSTR wszUser, LONG lFlags, LPWSTR wszNamespace, LPWSTR wszLocale,
                     IWbemServices* pNamespace, IWbemContext* pCtx,
                     IWbemProviderInitSink* pInitSink) override;
  // IWbemEventProvider
  HRESULT ProvideEvents(IWbemObjectSink* pSink, LONG lFlags) override;
  // IWbemShutdown
  HRESULT Shutdown(LONG uReason, ULONG uMaxMilliseconds, IWbemContext* pCtx) override;

  // IWbemServices: the three asynchronous requests served, CreateClassEnumAsync
  // WBEM_E_NOT_FOUND, everything else WBEM_E_NOT_AVAILABLE.
  HRESULT GetObjectAsync(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                         IWbemObjectSink* pResponseHandler) override;
  HRESULT CreateInstanceEnumAsync(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                  IWbemObjectSink* pResponseHandler) override;
  HRESULT ExecMethodAsync(const BSTR strObjectPath, const BSTR strMethodName, LONG lFlags,
                          IWbemContext* pCtx, IWbemClassObject* pInParams,
                          IWbemObjectSink* pResponseHandler) override;
  HRESULT CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override {
    return WBEM_E_NOT_FOUND;
  }
  HRESULT OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                        IWbemCallResult**) override;
  HRESULT CancelAsyncCall(IWbemObjectSink*) override;
  HRESULT QueryObjectSink(LONG, IWbemObjectSink**) override;
  HRESULT GetObject(const BSTR, LONG, IWbemContext*, IWbemClassObject**,
                    IWbemCallResult**) override;
  HRESULT PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override;
  HRESULT PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override;
  HRESULT DeleteClass(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override;
  HRESULT DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override;
  HRESULT CreateClassEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override;
  HRESULT PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override;
  HRESULT PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override;
  HRESULT DeleteInstance(const BSTR, LONG, IWbemContext*, IWbemCallResult**) override;
  HRESULT DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override;
  HRESULT CreateInstanceEnum(const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override;
  HRESULT ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override;
  HRESULT ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override;
  HRESULT ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                IEnumWbemClassObject**) override;
  HRESULT ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                     IWbemObjectSink*) override;
  HRESULT ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                     IWbemClassObject**, IWbemCallResult**) override;

  bool Ready() const { return m_ready.load(); }
  // The event classes, in the holders' order (Kvt_FanEvent, Kvt_PowerSupplyEvent,
  // Kvt_EVLUpdatedEvent, Kvt_TempSensorFailureEvent, Kvt_WDRStateChangeEvent,
  // Kvt_UIDStateChangeEvent, the three memory classes, Kvt_InitCompleteEvent).
  static constexpr int kEventHolders = 8;
  const EventClassHolder& EventClasses(int holder) const { return m_eventClasses[holder]; }
  // The sink ProvideEvents handed over, with a reference for the caller; null without one.
  IWbemObjectSink* TakeEventSink();

 private:
  ~KvtHealthWmiProvider();
  void DestroyObjects();
  CHealthData* FindObject(const OLECHAR* className);

  std::atomic<LONG> m_refs{0};
  IWbemServices* m_services = nullptr;
  std::atomic<bool> m_ready{false};
  CRITICAL_SECTION m_sinkLock;
  IWbemObjectSink* m_eventSink = nullptr;
  std::vector<CHealthData*> m_objects;
  EventClassHolder m_eventClasses[kEventHolders];
  HealthDataClassTable m_classTable;
};

// The provider the registrar thread created, and the one events are raised through (set by
// ProvideEvents, cleared by Shutdown and the last Release). The event provider is read under a
// lock: GetEventProvider answers it with a reference for the caller (null without one).
extern KvtHealthWmiProvider* g_RegistrarProvider;
KvtHealthWmiProvider* GetEventProvider();
// The registrar's provider is set, and tested by the engine's event dispatch, under the same lock.
void SetRegistrarProvider(KvtHealthWmiProvider* provider);
bool RegistrarProviderPresent();

// The registrar thread's state: its stop flag and wake event (set by the service to stop it),
// the instance classes its providers serve, and how long it waits between passes.
struct WmiRegistrarContext {
  std::atomic<bool> stop{false};
  HANDLE wake = nullptr;
  HealthDataClassTable classes{};
  DWORD retryMilliseconds = 30000;
};

// Registers a new provider as "KvtHealthWmiProvider" in "root\WMI" and keeps it registered until
// the stop flag is set and the wake event signalled; a failed registration is tried again, with a
// new provider, after the retry interval.
DWORD WINAPI WmiRegistrarThread(LPVOID context);
