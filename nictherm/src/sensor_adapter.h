// Thermal sensor publishing: one sensor adapter per supported card of the sensor area, bound to
// the card's miniport, and the thread that asks the miniports for their three sensors and
// rewrites the cards' sensor blocks at the area's interval.
#pragma once
#include <cstdint>

#include "miniport.h"

namespace nictherm {

class OCAdapter {
 public:
  virtual ~OCAdapter() = default;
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

class TMSvc;
// One sensor cycle: a poll of every sensor card in order, each after the run gate opens.
void RunSensorCycle(TMSvc* service);
// The sensor thread: its parameter is the service object. 1 without one, else 0.
DWORD WINAPI SensorThread(LPVOID service);

}  // namespace nictherm
