// The server the channel driver's tests run on: virtual time, 16 MiB of memory, the host bridge
// and the server's management controller (mgmt_server_fixture.h) at 00:0b.0.
#pragma once
#include "sim/testing/machine_description.h"

namespace chiftest {

simtest::MachineDescription ChifServerDescription();

}  // namespace chiftest
