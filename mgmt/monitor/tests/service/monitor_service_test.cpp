// The monitor service on a server with its controller and channel driver: the engine it starts
// talks to the controller, and a shutdown order that reaches the host through the callback table
// marks itself in the system ROM's "ZKHCSM" (and a cancel clears the mark); a ROM call made
// without the engine answers false.
#include <gtest/gtest.h>

#include "engine/health_engine_callbacks.h"
#include "engine_link.h"
#include "monitor/testing/monitor_machine.h"
#include "monitor_service.h"
#include "service_test_support.h"
#include "shutdown_request_type.h"
#include "sim/hw/models/mgmt_controller.h"

namespace {

namespace mt = monitortest;

// Bytes 4 and 5 carry other bits that the mark must leave as they are.
const std::vector<uint8_t> kInitialValue = {0x11, 0x22, 0x33, 0x44, 0x50, 0x60, 0x77};

class MonitorServiceOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<mt::MonitorMachine>(
        "monitor-service-rom", mt::Backend::kDriver,
        mt::MonitorServerDescription({{"ZKHCSM", kInitialValue}}));
    ASSERT_TRUE(machine_->Window());
    g_ConsoleMode = false;
    LinkChannelLibraryStartup();  // as the process entry does
    thread_ = std::make_unique<mt::ServiceThread>(&service_);
    ASSERT_TRUE(thread_->WaitForState([&] { return service_.State(); }, mt::kRunning));
  }
  void TearDown() override {
    if (thread_) {
      ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, &service_);
      thread_->Join();
    }
    LinkChannelLibraryCleanup();
    machine_.reset();
  }
  std::vector<uint8_t> Mark() {
    return machine_->Controller().RomVariables().at("ZKHCSM");
  }
  std::unique_ptr<mt::MonitorMachine> machine_;
  mt::Recording<MonitorService> service_;
  std::unique_ptr<mt::ServiceThread> thread_;
};

TEST_F(MonitorServiceOnServer, AShutdownOrderMarksTheRomAndItsCancelClearsTheMark) {
  ASSERT_NE(g_HealthEngineCallbacks.RequestShutdown, nullptr);
  ShutdownRequest order = {};
  order.reason = 2;  // too hot
  order.alertCode = 0x83;
  order.abortable = 1;
  order.timeoutSeconds = 60;
  order.reboot = 1;
  g_HealthEngineCallbacks.RequestShutdown(&order);
  EXPECT_EQ(Mark(), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x54, 0x61, 0x77}))
      << "byte 4 bit 2 and byte 5 bit 0 on";
  ASSERT_NE(g_HealthEngineCallbacks.CancelShutdown, nullptr);
  EXPECT_TRUE(g_HealthEngineCallbacks.CancelShutdown(&order));
  EXPECT_EQ(Mark(), kInitialValue);
}

TEST_F(MonitorServiceOnServer, RomCallsAnswerFalseOnceTheServiceHasStopped) {
  ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, &service_);
  thread_->Join();
  thread_.reset();
  BYTE value[7] = {};
  BYTE status = 0;
  DWORD length = 5;
  EXPECT_FALSE(LinkReadRomVariable("ZKHCSM", value, sizeof value, &status, &length));
  EXPECT_EQ(status, 0x88);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(LinkWriteRomVariable("ZKHCSM", value, sizeof value, &status));
  EXPECT_EQ(Mark(), kInitialValue);
}

}  // namespace
