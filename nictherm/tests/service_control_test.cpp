// The service control handler's table: which operation each control and power event calls, and
// what the control manager is answered.
#include <gtest/gtest.h>

#include <vector>

#include "service_control.h"

namespace {

using namespace nictherm;

class CallRecordingService : public WinSvc {
 public:
  DWORD Run() override { return 0; }
  void Stop() override { calls.push_back("stop"); }
  void Pause() override { calls.push_back("pause"); }
  void Continue() override { calls.push_back("continue"); }
  std::vector<std::string> calls;
};

TEST(ServiceControl, ControlsAndPowerEventsFollowTheTable) {
  struct Case {
    DWORD control;
    DWORD event_type;
    const char* call;  // null: none
    DWORD result;
  };
  const Case cases[] = {
      {SERVICE_CONTROL_STOP, 0, "stop", NO_ERROR},
      {SERVICE_CONTROL_SHUTDOWN, 0, "stop", NO_ERROR},
      {SERVICE_CONTROL_PAUSE, 0, "pause", NO_ERROR},
      {SERVICE_CONTROL_CONTINUE, 0, "continue", NO_ERROR},
      {SERVICE_CONTROL_INTERROGATE, 0, nullptr, NO_ERROR},
      {SERVICE_CONTROL_POWEREVENT, 0, "pause", NO_ERROR},  // query suspend
      {SERVICE_CONTROL_POWEREVENT, 1, "pause", NO_ERROR},  // query standby
      {SERVICE_CONTROL_POWEREVENT, 4, "pause", NO_ERROR},  // suspend
      {SERVICE_CONTROL_POWEREVENT, 5, "pause", NO_ERROR},  // standby
      {SERVICE_CONTROL_POWEREVENT, 2, "continue", NO_ERROR},
      {SERVICE_CONTROL_POWEREVENT, 3, "continue", NO_ERROR},
      {SERVICE_CONTROL_POWEREVENT, 6, "continue", NO_ERROR},
      {SERVICE_CONTROL_POWEREVENT, 7, "continue", NO_ERROR},
      {SERVICE_CONTROL_POWEREVENT, 8, "continue", NO_ERROR},
      {SERVICE_CONTROL_POWEREVENT, 18, "continue", NO_ERROR},  // resume automatic
      {SERVICE_CONTROL_POWEREVENT, 9, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {SERVICE_CONTROL_POWEREVENT, 10, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {SERVICE_CONTROL_POWEREVENT, 0x8013, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {SERVICE_CONTROL_PARAMCHANGE, 0, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {SERVICE_CONTROL_DEVICEEVENT, 0, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {SERVICE_CONTROL_SESSIONCHANGE, 4, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {SERVICE_CONTROL_PRESHUTDOWN, 0, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
      {200, 0, nullptr, ERROR_CALL_NOT_IMPLEMENTED},
  };
  for (const auto& c : cases) {
    CallRecordingService service;
    EXPECT_EQ(HandleControl(&service, c.control, c.event_type), c.result)
        << c.control << "/" << c.event_type;
    std::vector<std::string> expected;
    if (c.call) expected.push_back(c.call);
    EXPECT_EQ(service.calls, expected) << c.control << "/" << c.event_type;
  }
  EXPECT_EQ(ERROR_CALL_NOT_IMPLEMENTED, 120);
  // Without a service object the answer stays the table's.
  EXPECT_EQ(HandleControl(nullptr, SERVICE_CONTROL_STOP, 0), static_cast<DWORD>(NO_ERROR));
}

}  // namespace
