// Operations of the shared code that are not built yet, as the built operations call them
// directly. Each answers "not supported" and touches nothing; the generation installers among
// them leave the record's tables empty, so that every entry point answers its empty-slot value.
// An operation's own code replaces its line here.
#include "tarvo_common.h"
#include "tarvo_osdep.h"

extern "C" {

// Generation installers.
int32_t tarvo_init_ops_t101(tarvo_hw*) {
  return TARVO_ERR_DEVICE_NOT_SUPPORTED;
}

}  // extern "C"
