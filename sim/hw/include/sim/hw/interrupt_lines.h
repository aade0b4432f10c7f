// The machine's interrupt lines in this process, as its interrupt controller sees them. A device
// model owns its line (a PCI function's line is the number its configuration register 0x3C
// holds): it masks and acknowledges its interrupt in its own registers and tells the controller
// when the line may have risen. The kernel connects one receiver per line and, for a level line,
// asks whether the device still holds it after each service routine, as a level-triggered
// controller re-delivers an interrupt that is still asserted.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "sim/machine/machine.h"

namespace sim {

enum class InterruptTrigger { kLevel, kEdge };

// The vector the HAL gives line n when it translates interrupts is this plus n; a lower vector is
// the line itself (a machine that does not translate).
constexpr uint32_t kFirstLineVector = 0x50;
inline uint32_t InterruptLineOfVector(uint32_t vector) {
  return vector >= kFirstLineVector ? vector - kFirstLineVector : vector;
}

class InterruptLines : public MachineComponent {
 public:
  explicit InterruptLines(Machine&) {}

  // The model's side. `asserted` answers whether the device holds a level line now (the
  // controller calls it without its own lock; it may take the model's). An edge line's Signal()
  // is one interrupt each; a level line's says the line may have risen. Signal() may be called
  // with the model's locks held: it only wakes the receiver.
  void AttachSource(uint32_t line, InterruptTrigger trigger, std::function<bool()> asserted);
  void DetachSource(uint32_t line);
  void Signal(uint32_t line);

  // The kernel's side: one receiver per line (false when the line has one), called on the
  // signalling thread; it must only wake the thread that runs the service routines. Once
  // Disconnect returns, the receiver is not called again. A receiver connected to a level line
  // that is already asserted is called at once.
  bool Connect(uint32_t line, std::function<void()> receiver);
  void Disconnect(uint32_t line);
  InterruptTrigger Trigger(uint32_t line);
  // Whether a level line is held now (an edge line, or one without a source: false).
  bool Asserted(uint32_t line);

 private:
  struct Line {
    InterruptTrigger trigger = InterruptTrigger::kLevel;
    std::function<bool()> asserted;
    std::function<void()> receiver;
  };
  std::mutex mutex_;
  std::map<uint32_t, Line> lines_;
};

}  // namespace sim
