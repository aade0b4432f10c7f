// Event subscriptions of this process's clients (wmi_subscriptions.h).
#include "com/wmi_subscriptions.h"

#include <map>
#include <memory>
#include <mutex>

#include "com/wmi_class_object.h"

extern "C" const IID IID_IWbemObjectSink = {
    0x7C857801, 0x7381, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

namespace winplat::com {
namespace {

namespace wmi = sim::wmi;

// Holds the sink while a subscription or a delivery under way needs it.
struct HeldSink {
  // Must not be copied: a copy would release the sink a second time without its own AddRef.
  // Subscribe shares one instance through a shared_ptr instead.
  explicit HeldSink(IWbemObjectSink* held) : sink(held) { sink->AddRef(); }
  ~HeldSink() { sink->Release(); }
  IWbemObjectSink* sink;
};

struct Subscriptions {
  std::mutex mutex;
  // One sink can have several subscription ids. The pointer is only a key here; the reference is
  // held by the HeldSink in the callback.
  std::multimap<IWbemObjectSink*, uint64_t> ids;
};

Subscriptions& AllSubscriptions() {
  static Subscriptions* all = new Subscriptions;
  return *all;
}

}  // namespace

HRESULT Subscribe(const std::string& name_space, const std::string& class_name,
                  IWbemObjectSink* sink) {
  sim::WmiService& service = sim::Machine::Current().Get<sim::WmiService>();
  auto held = std::make_shared<HeldSink>(sink);
  std::string ns = name_space;
  // The callback outlives this call, so it owns a copy of the namespace and a share of the held
  // sink. The service is captured by reference and must outlive the subscription.
  auto deliver = [held, ns, &service](const std::string& event_class,
                                      const wmi::Properties& values) {
    wmi::ClassDefinition definition;
    // An event whose class can't be looked up is dropped without a call to the sink.
    if (service.GetClass(ns, event_class, &definition) != wmi::kOk) return;
    IWbemClassObject* object = NewInstance(definition, values);
    held->sink->Indicate(1, &object);
    // This drops the callback's own reference; a sink that keeps the object must have called
    // AddRef on it during Indicate.
    object->Release();
  };
  uint64_t id = 0;
  uint32_t status = service.Subscribe(name_space, class_name, deliver, &id);
  if (status != wmi::kOk) return static_cast<HRESULT>(status);
  Subscriptions& all = AllSubscriptions();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.ids.emplace(sink, id);
  return WBEM_S_NO_ERROR;
}

bool CancelSubscriptions(IWbemObjectSink* sink) {
  std::vector<uint64_t> ids;
  {
    // The ids are taken out under the lock, and the service and sink are called after it is
    // released, since the mutex is not recursive and a sink may call back into this file. Of two
    // concurrent cancels, only one finds a given id.
    Subscriptions& all = AllSubscriptions();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto range = all.ids.equal_range(sink);
    for (auto it = range.first; it != range.second; ++it) ids.push_back(it->second);
    all.ids.erase(range.first, range.second);
  }
  if (ids.empty()) return false;
  sim::WmiService& service = sim::Machine::Current().Get<sim::WmiService>();
  for (uint64_t id : ids) service.Unsubscribe(id);
  // The sink is used here after its subscriptions have ended, so the caller must hold its own
  // reference throughout the call.
  sink->SetStatus(WBEM_STATUS_COMPLETE, WBEM_E_CALL_CANCELLED, nullptr, nullptr);
  return true;
}

}  // namespace winplat::com
