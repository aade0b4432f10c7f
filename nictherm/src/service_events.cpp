// The run gate and the stop event.
#include "service_events.h"

namespace nictherm {

namespace {

// Keeps the two events behind null checks, so that most calls do nothing before Create or after
// Close. Without a gate RunGateOpen answers false, while WaitForRunGate returns at once. Handles
// are cleared as they are closed, which lets the destructor repeat an earlier Close.
void CloseEvent(HANDLE* event) {
  HANDLE h = *event;
  *event = nullptr;
  if (h != nullptr) CloseHandle(h);
}

}  // namespace

ServiceEvents::~ServiceEvents() {
  Close();
}

bool ServiceEvents::Create() {
  stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (stop_event_ != nullptr) run_gate_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  return stop_event_ != nullptr && run_gate_ != nullptr;
}

void ServiceEvents::Close() {
  CloseEvent(&run_gate_);
  CloseEvent(&stop_event_);
}

bool ServiceEvents::RunGateOpen() const {
  return run_gate_ != nullptr && WaitForSingleObject(run_gate_, 0) == WAIT_OBJECT_0;
}

void ServiceEvents::WaitForRunGate() const {
  if (run_gate_ != nullptr) WaitForSingleObject(run_gate_, INFINITE);
}

bool ServiceEvents::WaitForStop(DWORD milliseconds) const {
  // A failed wait, as on a null handle, also counts as a stop, so a worker loop ends instead of
  // spinning without a delay.
  return WaitForSingleObject(stop_event_, milliseconds) != WAIT_TIMEOUT;
}

void ServiceEvents::Pause() {
  if (run_gate_ != nullptr) ResetEvent(run_gate_);
}

void ServiceEvents::Continue() {
  if (run_gate_ != nullptr) SetEvent(run_gate_);
}

void ServiceEvents::Stop() {
  if (run_gate_ != nullptr) SetEvent(run_gate_);
  SignalStop();
}

void ServiceEvents::SignalStop() {
  if (stop_event_ != nullptr) SetEvent(stop_event_);
}

}  // namespace nictherm
