/*
 * Runs a service's main on a thread of its own and lets a test poll, in machine time, for a state
 * or other condition, then read back the events one source logged.
 */
#include "service_test_support.h"

#include "sim/machine/machine.h"

namespace monitortest {

ServiceThread::ServiceThread(ServiceContext* context) {
  thread_ = CreateThread(nullptr, 0, Body, context, 0, nullptr);
}

ServiceThread::~ServiceThread() {
  Join();
}

DWORD WINAPI ServiceThread::Body(LPVOID context) {
  ServiceMainCommon(static_cast<ServiceContext*>(context), 0, nullptr);
  return 0;
}

bool ServiceThread::WaitForState(const std::function<DWORD()>& state, DWORD wanted) {
  return WaitUntil([&] { return state() == wanted; });
}

void ServiceThread::Join() {
  // Makes a second call harmless, so the destructor can follow an explicit Join.
  if (!thread_) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

bool WaitUntil(const std::function<bool()>& condition) {
  // 20000 steps of 10 ms, so up to 200 machine seconds.
  for (int i = 0; i < 20000; ++i) {
    if (condition()) return true;
    Sleep(10);
  }
  return condition();
}

std::vector<sim::EventRecord> EventsOf(const std::string& source) {
  std::vector<sim::EventRecord> found;
  for (sim::EventRecord& r : sim::Machine::Current().Get<sim::EventLog>().Read("Application"))
    if (r.source == source) found.push_back(std::move(r));
  return found;
}

}  // namespace monitortest
