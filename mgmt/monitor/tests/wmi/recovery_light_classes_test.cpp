// WDRInfo and UIDLightInfo over the engine with a scripted controller: the recovery timer from
// the table the host presets, the light as the controller reports it, and SetUIDState's coding
// of the light's states both ways.
#include <gtest/gtest.h>

#include <string>

#include "scripted_classes_fixture.h"

namespace {

using enginetest::Answer;
using enginetest::Bytes;

class RecoveryAndLightTest : public healthtest::ScriptedClassesTest {
 protected:
  void SetUp() override {
    healthtest::ScriptedClassesTest::SetUp();
    // The light command {1, sub-command, state, 0, option} -> {0, status, state, 0, second}.
    controller_->On(0x36, 0x01, [this](const Bytes& q) {
      if (refuse_) return Answer{true, 0xC1, {}};
      if (q[1] == 2) state_ = report_back_ >= 0 ? static_cast<uint8_t>(report_back_) : q[2];
      return Answer{true, 0, {0, 0, state_, 0, 0x11}};
    });
  }
  // The light commands that set a state, as (state, option).
  std::vector<std::pair<int, int>> Sets() const {
    std::vector<std::pair<int, int>> sets;
    for (const auto& r : controller_->Requests())
      if (r.netfn == 0x36 && r.command == 0x01 && r.data.size() == 5 && r.data[1] == 2)
        sets.emplace_back(r.data[2], r.data[4]);
    return sets;
  }

  uint8_t state_ = 0;
  int report_back_ = -1;  // the state the controller says it took; -1: the one asked for
  bool refuse_ = false;
};

TEST_F(RecoveryAndLightTest, SetUidStateMapsTheLightsStatesBothWays) {
  CHealthData* light = Object(NewUidLightInfo);
  struct Case {
    long wmi;
    int controller;
    int reported;
    long result;
  } cases[] = {{1, 1, -1, 1}, {2, 0, -1, 2}, {4, 2, -1, 4}, {2, 0, 5, 255}};
  size_t sent = 0;
  for (const Case& c : cases) {
    report_back_ = c.reported;
    IWbemClassObject* in = healthtest::MethodInput(light, u"SetUIDState");
    healthtest::PutNumberInput(in, u"UIDLightNewState", c.wmi);
    healthtest::MethodSink sink;
    EXPECT_EQ(healthtest::CallMethod(light, u"SetUIDState", in, &sink), S_OK) << c.wmi;
    in->Release();
    ASSERT_EQ(Sets().size(), ++sent);
    EXPECT_EQ(Sets().back(), std::make_pair(c.controller, 0)) << c.wmi;
    ASSERT_EQ(sink.objects.size(), 1u);
    EXPECT_EQ(Number(sink.objects[0], u"UIDLightResultState"), c.result) << c.wmi;
  }
}

TEST_F(RecoveryAndLightTest, SetUidStateRefusesWhatItCannotSendAndSendsNothing) {
  CHealthData* light = Object(NewUidLightInfo);
  for (long value : {0L, 3L, 5L, 255L}) {
    IWbemClassObject* in = healthtest::MethodInput(light, u"SetUIDState");
    healthtest::PutNumberInput(in, u"UIDLightNewState", value);
    EXPECT_EQ(healthtest::CallMethod(light, u"SetUIDState", in, nullptr), WBEM_E_INVALID_PARAMETER)
        << value;
    in->Release();
  }
  IWbemClassObject* empty = healthtest::MethodInput(light, u"SetUIDState");
  EXPECT_EQ(healthtest::CallMethod(light, u"SetUIDState", empty, nullptr), WBEM_E_INVALID_PARAMETER)
      << "a NULL new state";
  EXPECT_EQ(healthtest::CallMethod(light, u"SetUIDState", nullptr, nullptr),
            WBEM_E_INVALID_PARAMETER);
  EXPECT_EQ(healthtest::CallMethod(light, u"ClearEVL", empty, nullptr), WBEM_E_NOT_SUPPORTED);
  EXPECT_TRUE(controller_->Requests().empty());

  // Any letter case names the method; a controller that refuses fails it with nothing indicated.
  healthtest::PutNumberInput(empty, u"UIDLightNewState", 1);
  refuse_ = true;
  healthtest::MethodSink sink;
  EXPECT_EQ(healthtest::CallMethod(light, u"setuidstate", empty, &sink), WBEM_E_FAILED);
  EXPECT_TRUE(sink.objects.empty());
  EXPECT_EQ(controller_->Count(0x36, 0x01), 1u);
  empty->Release();

  // The other classes have no methods at all.
  EXPECT_EQ(healthtest::CallMethod(Object(NewWdrInfo), u"SetUIDState", nullptr, nullptr),
            WBEM_E_NOT_AVAILABLE);
}

TEST_F(RecoveryAndLightTest, TheLightInstanceShowsTheControllersStateAtTheRequest) {
  EXPECT_TRUE(Enumerate(NewUidLightInfo).empty()) << "the light is not described";
  EXPECT_TRUE(controller_->Requests().empty());

  g_HealthEngine.uidHeader.count = 1;
  g_HealthEngine.uidHeader.valid = 1;
  for (auto [controller, wmi] : {std::pair{1, 1}, {0, 2}, {2, 4}, {3, 255}}) {
    state_ = static_cast<uint8_t>(controller);
    ASSERT_EQ(Enumerate(NewUidLightInfo).size(), 1u);
    EXPECT_EQ(Key(requests_.instances[0]), u"KvtHealthWMI:UIDLightInfo:1");
    EXPECT_EQ(Number(requests_.instances[0], u"UIDLightState"), wmi) << controller;
  }
  refuse_ = true;
  ASSERT_EQ(Enumerate(NewUidLightInfo).size(), 1u) << "a silent controller still has the light";
  EXPECT_EQ(Number(requests_.instances[0], u"UIDLightState"), 255);
}

TEST_F(RecoveryAndLightTest, TheRecoveryTimerComesFromItsTable) {
  HealthEngineState& e = g_HealthEngine;
  e.wdrHeader.count = 1;
  e.wdr.header.index = 1;
  e.wdr.header.control = 0x07;  // configured, supported, enabled
  e.wdr.timeoutMinutes = 10;
  EXPECT_TRUE(Enumerate(NewWdrInfo).empty()) << "valid byte 0: before the first start";

  e.wdrHeader.valid = 1;
  ASSERT_EQ(Enumerate(NewWdrInfo).size(), 1u);
  IWbemClassObject* timer = requests_.instances[0];
  EXPECT_EQ(Key(timer), u"KvtHealthWMI:WDRInfo:1");
  EXPECT_EQ(Number(timer, u"Active"), -1);
  EXPECT_EQ(Number(timer, u"WDRTimeOut"), 10);
  EXPECT_EQ(Number(timer, u"WDRIsEnabled"), -1);

  e.wdr.header.control = 0x03;  // enabled bit (2) clear
  e.wdr.header.index = 7;       // position 0 serves instance 1
  ASSERT_EQ(Enumerate(NewWdrInfo).size(), 1u);
  EXPECT_EQ(Number(requests_.instances[0], u"WDRIsEnabled"), 0);
  e.wdrHeader.count = 2;  // a second timer has no entry
  EXPECT_EQ(Enumerate(NewWdrInfo).size(), 1u);
}

}  // namespace
