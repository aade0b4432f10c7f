// The choice, after a settings reload, of the adapter that drives the outputs: where none can
// drive a second output the extension falls back to one output ("User.SingleOutput" 1,
// "User.CRTCConfiguration" 0).
#include "miniport.h"

namespace {

#define V310_CONFIG_NO_SECOND_OUTPUT 0x40u  // configuration bit 6 of the hardware layer

BOOLEAN SecondMonitorPresent(PVIDEO_PRIV_DEVICE_EXTENSION e) {
  return (e->Hal->Monitor[1].Flags & 1) != 0;
}

void FallBackToOneOutput(PVIDEO_PRIV_DEVICE_EXTENSION e) {
  e->Settings.Value[kSettingCrtcConfiguration] = 0;
  e->Settings.Value[kSettingSingleOutput] = 1;
}

}  // namespace

void ChooseOutputAdapter(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  int32_t* v = extension->Settings.Value;
  if (v[kSettingSingleOutput] != 0) return;
  PVIDEO_PRIV_DEVICE_EXTENSION chosen = nullptr;
  if (g_V310.PublishedAdapters < 2) {
    chosen = g_V310.First != nullptr ? g_V310.First->Extension : nullptr;
    if (chosen == nullptr) return;
    const BOOLEAN one_output = IsChipInClass(chosen, 0x400)
                                   ? !SecondMonitorPresent(chosen)
                                   : v[kSettingCrtcConfiguration] != 0 ||
                                         !(chosen->Hal->ConfigBits & V310_CONFIG_NO_SECOND_OUTPUT);
    if (one_output) FallBackToOneOutput(extension);
  } else {
    // Only the first adapter of class 0x400 is considered.
    PVIDEO_PRIV_DEVICE_EXTENSION candidate = nullptr;
    for (V310_ADAPTER_NODE* node = g_V310.First; node != nullptr && candidate == nullptr;
         node = node->Next)
      if (node->Extension != nullptr && IsChipInClass(node->Extension, 0x400))
        candidate = node->Extension;
    if (candidate != nullptr && SecondMonitorPresent(candidate) &&
        !(candidate->Hal->ConfigBits & V310_CONFIG_NO_SECOND_OUTPUT))
      chosen = candidate;
    else
      FallBackToOneOutput(extension);
  }
  if (chosen != nullptr) NormaliseOutputSettings(chosen, &g_V310.Settings);
}
