// The default machine with its adapter started, for tests that call the mode code directly: the
// test program's own copy of the driver-wide mode lists is built and pruned by the settings as
// the driver's was, its display configuration built, and the lists released before the driver
// unloads.
#pragma once
#include "mode_lists.h"
#include "mode_pipeline.h"
#include "mode_table.h"
#include "settings.h"
#include "v310_machine.h"

class ModeMachine : public V310Machine {
 protected:
  void OpenModes(const std::string& edid = "1.3",
                 const std::vector<std::pair<std::string, std::vector<uint8_t>>>& values = {}) {
    Open(edid, 0x0E00, values);
    if (HasFatalFailure()) return;
    FreeDriverModeLists();
    BuildModeLists(extension_);
    LoadDriverSettingsBlock(extension_);
    hal_ = extension_->Hal;
    BuildDisplayConfiguration(extension_);
    hal_->Status = 0;
  }
  void TearDown() override {
    if (extension_ != nullptr) FreeModeTable(extension_);
    FreeDriverModeLists();
    V310Machine::TearDown();
  }
  static VIDEO_PRIV_MODE_RECORD Record(ULONG width, ULONG height, ULONG depth = 16) {
    VIDEO_PRIV_MODE_RECORD m{};
    m.Width = m.DesktopWidth = width;
    m.Height = m.DesktopHeight = height;
    m.Depth = depth;
    m.Variant = 1;
    m.ModeFlags = 0x1200000;
    m.Pitch = width;
    return m;
  }
  PHAL hal_ = nullptr;
};
