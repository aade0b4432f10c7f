// Installers of the MAC generations that are not built yet. Each leaves the record without a MAC
// parameter operation, which the set-up answers as hardware it cannot drive (SORVEL_ERR_CONFIG,
// "Hardware not supported"). A generation's own installer replaces its line here.
#include "sorvel_api.h"

namespace {
void GenerationNotBuilt(sorvel_hw* hw) {
  hw->mac.ops.init_params = nullptr;
  hw->nvm.ops.init_params = nullptr;
  hw->phy.ops.init_params = nullptr;
}
}  // namespace

extern "C" {

void sorvel_init_function_pointers_h119lan(sorvel_hw* hw) {
  GenerationNotBuilt(hw);
}

}  // extern "C"
