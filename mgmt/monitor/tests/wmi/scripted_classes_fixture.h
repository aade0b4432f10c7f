// The provider's classes over the engine alone in this process with a controller the test
// scripts: the classes' definitions come from the MOF compiled into a small machine's namespace,
// and class objects are called directly.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "class_method_call.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"
#include "health_data_classes.h"
#include "health_wmi_session.h"
#include "scripted_controller.h"
#include "sim/testing/machine_folder.h"

namespace healthtest {

class ScriptedClassesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("healthcls-scripted", simtest::MachineDescription());
    ASSERT_NO_FATAL_FAILURE(ConnectHealthNamespace(&services_));
    requests_.services = services_;
    controller_ = std::make_unique<enginetest::ScriptedController>();
  }
  void TearDown() override {
    requests_.Clear();
    controller_.reset();
    g_HealthEngineCallbacks = HealthEngineCallbacks{};
    if (services_ != nullptr) services_->Release();
    CoUninitialize();
  }

  // A class object with its definition loaded (freed with the fixture).
  CHealthData* Object(CHealthData* (*factory)()) {
    CHealthData* object = factory();
    requests_.classes.push_back(object);
    EXPECT_EQ(object->LoadClassDefinition(services_, nullptr), S_OK);
    return object;
  }
  const std::vector<IWbemClassObject*>& Enumerate(CHealthData* (*factory)()) {
    return requests_.Enumerate(factory);
  }
  static long Number(IWbemClassObject* o, const char16_t* name) { return PropertyNumber(o, name); }
  static VARTYPE Type(IWbemClassObject* o, const char16_t* name) { return PropertyType(o, name); }
  static std::u16string Key(IWbemClassObject* o) { return PropertyText(o, u"InstanceName"); }
  static std::vector<uint8_t> ByteArray(IWbemClassObject* o, const char16_t* name) {
    return PropertyBytes(o, name);
  }

  simtest::MachineFolder folder_;
  IWbemServices* services_ = nullptr;
  ClassRequests requests_;
  std::unique_ptr<enginetest::ScriptedController> controller_;
};

}  // namespace healthtest
