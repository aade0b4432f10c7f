// Thermal sensor publishing: one sensor adapter per supported card of the sensor area, bound to
// the card's miniport, and the thread that asks the miniports for their three sensors and
// rewrites the cards' sensor blocks at the area's interval.
#pragma once
#include <cstdint>
#include <new>

#include "common.h"
#include "miniport.h"
#include "service_events.h"

namespace nictherm {

class OCAdapter {
 public:
  virtual ~OCAdapter() = default;

  // The running service's option-card library and events, which the adapter's cycles and its
  // miniports use; set when the adapter is made, before it is bound.
  OptionCardLibrary* cards = nullptr;
  const ServiceEvents* events = nullptr;
};

class SosAdapter : public OCAdapter {
 public:
  ~SosAdapter() override;

  // One sensor cycle for this card: asks the bound miniport (binding one when there is none)
  // and rewrites the sensor block. False when nothing was written for want of a miniport or
  // when the block could not be written.
  bool Poll();
  // Binds to a miniport of this card that answers the thermal query, leaving its answer in
  // `thermal`; false when none answers.
  bool Rebind(HWQ_THERMAL_DATA* thermal);

  uint16_t key = 0;
  uint16_t bus = 0;
  uint16_t device = 0;
  MiniportInterface* miniport = nullptr;
};

// Binds every sensor adapter without a miniport to the first answering miniport of its card.
void BindSensorAdapters(SosAdapter* adapters, uint32_t count);

// A set of the service's adapters of one kind: a counted array in the order of a card key list,
// each adapter with the running service's option-card library and events.
template <class Adapter>
class AdapterSet {
 public:
  AdapterSet(OptionCardLibrary& cards, const ServiceEvents& events)
      : cards_(cards), events_(events) {}
  ~AdapterSet() { delete[] adapters_; }
  AdapterSet(const AdapterSet&) = delete;
  AdapterSet& operator=(const AdapterSet&) = delete;

  uint32_t Count() const { return count_; }
  const ServiceEvents& Events() const { return events_; }

 protected:
  // Replaces the set with one adapter per key, carrying the card's key, bus and device; an
  // empty set when the adapters cannot be allocated.
  void Make(const CardKey* keys, uint32_t count) {
    delete[] adapters_;
    adapters_ = nullptr;
    count_ = 0;
    if (keys == nullptr || count == 0) return;
    adapters_ = new (std::nothrow) Adapter[count];
    if (adapters_ == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
      Adapter& a = adapters_[i];
      a.cards = &cards_;
      a.events = &events_;
      a.key = keys[i].Key;
      a.bus = keys[i].Bus;
      a.device = keys[i].Device;
    }
    count_ = count;
  }

  OptionCardLibrary& cards_;
  const ServiceEvents& events_;
  Adapter* adapters_ = nullptr;
  uint32_t count_ = 0;
};

// The service's sensor adapters and the sensor thread's cycle over them.
class SensorAdapterSet : public AdapterSet<SosAdapter> {
 public:
  using AdapterSet::AdapterSet;

  // One adapter per entry of a sensor-card key list, bound to the miniports.
  void Build(const CardKey* keys, uint32_t count);
  // The sensor area's interval in milliseconds; 0 when nothing is ever to be read.
  uint32_t Interval() const { return cards_.GetSensorInterval(); }
  // One sensor cycle: a poll of every sensor card in order, each after the run gate opens.
  void RunCycle();
};

// The sensor thread: its parameter is the service's sensor adapter set. 1 without one, else 0.
DWORD WINAPI SensorThread(LPVOID adapters);

}  // namespace nictherm
