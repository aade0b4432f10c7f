/*
 * Keeps, per line number, one source (a trigger kind and a callback telling whether the line is
 * asserted) and at most one receiver. Either side may arrive first, and an entry lasts until both
 * are gone. Signal passes a source's event to the receiver, while Connect catches up on a level
 * line that is already asserted.
 */
#include "sim/hw/interrupt_lines.h"

namespace sim {

void InterruptLines::AttachSource(uint32_t line, InterruptTrigger trigger,
                                  std::function<bool()> asserted) {
  std::lock_guard<std::mutex> lock(mutex_);
  Line& l = lines_[line];
  l.trigger = trigger;
  l.asserted = std::move(asserted);
}

void InterruptLines::DetachSource(uint32_t line) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = lines_.find(line);
  if (it == lines_.end()) return;
  it->second.asserted = nullptr;
  if (!it->second.receiver) lines_.erase(it);
}

void InterruptLines::Signal(uint32_t line) {
  // The receiver runs with mutex_ held, so it must not call back into this object; in return, no
  // call is still running once Disconnect returns.
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = lines_.find(line);
  if (it != lines_.end() && it->second.receiver) it->second.receiver();
}

bool InterruptLines::Connect(uint32_t line, std::function<void()> receiver) {
  std::function<bool()> asserted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Line& l = lines_[line];
    if (l.receiver) return false;
    l.receiver = std::move(receiver);
    if (l.trigger == InterruptTrigger::kLevel) asserted = l.asserted;
  }
  // Asked after the lock is released, since Signal takes mutex_ itself. An edge line leaves the
  // copy empty and gets no catch-up signal.
  if (asserted && asserted()) Signal(line);
  return true;
}

void InterruptLines::Disconnect(uint32_t line) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = lines_.find(line);
  if (it == lines_.end()) return;
  it->second.receiver = nullptr;
  if (!it->second.asserted) lines_.erase(it);
}

InterruptTrigger InterruptLines::Trigger(uint32_t line) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = lines_.find(line);
  return it == lines_.end() ? InterruptTrigger::kLevel : it->second.trigger;
}

bool InterruptLines::Asserted(uint32_t line) {
  std::function<bool()> asserted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lines_.find(line);
    if (it == lines_.end() || it->second.trigger != InterruptTrigger::kLevel) return false;
    asserted = it->second.asserted;
  }
  return asserted && asserted();
}

}  // namespace sim
