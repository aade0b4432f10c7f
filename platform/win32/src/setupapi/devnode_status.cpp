// The configuration manager's device nodes: CM_Locate_DevNodeW and CM_Get_DevNode_Status over
// the machine's Plug and Play image and the device installer's node state.
#include "cfgmgr32.h"
#include "core/platform_internal.h"
#include "setupapi/device_info_set.h"
#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/standins/device_installer.h"
#include "winplat/strings.h"

using namespace winplat::setupapi;

CONFIGRET CM_Get_DevNode_Status(PULONG pulStatus, PULONG pulProblemNumber, DEVINST dnDevInst,
                                ULONG ulFlags) {
  if (auto injected = sim::CheckFault("CM_Get_DevNode_Status")) return *injected;
  // Both outputs are zeroed once the pointers are known to be valid, so the failures after that
  // point report status 0 and problem 0.
  if (!pulStatus || !pulProblemNumber) return CR_INVALID_POINTER;
  *pulStatus = 0;
  *pulProblemNumber = 0;
  if (ulFlags != 0) return CR_INVALID_FLAG;
  const std::string instance_id = InstanceIdOfDevInst(dnDevInst);
  // An empty id means DevInstFor gave out no such number. A number that was given out but whose
  // device does not exist gets CR_NO_SUCH_DEVNODE below.
  if (instance_id.empty()) return CR_INVALID_DEVNODE;
  const sim::DeviceNodeState state = sim::GetDeviceNodeState(sim::Machine::Current(), instance_id);
  if (!state.exists) return CR_NO_SUCH_DEVNODE;
  *pulStatus = state.status;
  *pulProblemNumber = state.problem;
  return CR_SUCCESS;
}

CONFIGRET CM_Locate_DevNodeW(PDEVINST pdnDevInst, const WCHAR* pDeviceID, ULONG ulFlags) {
  if (auto injected = sim::CheckFault("CM_Locate_DevNodeW")) return *injected;
  if (!pdnDevInst) return CR_INVALID_POINTER;
  *pdnDevInst = 0;
  // The phantom flag is the one bit accepted; the mask catches any other.
  if (ulFlags & ~static_cast<ULONG>(CM_LOCATE_DEVNODE_PHANTOM)) return CR_INVALID_FLAG;
  if (!pDeviceID || !*pDeviceID) return CR_INVALID_POINTER;
  sim::Machine& machine = sim::Machine::Current();
  auto spelled = sim::FindDeviceInstance(machine, winplat::ToUtf8(pDeviceID));
  if (!spelled) return CR_NO_SUCH_DEVNODE;
  // Without the phantom flag a device that is registered but not present counts as missing; with
  // it, the registry entry is enough to get a number.
  if (!(ulFlags & CM_LOCATE_DEVNODE_PHANTOM) && !sim::IsDevicePresent(machine, *spelled))
    return CR_NO_SUCH_DEVNODE;
  *pdnDevInst = DevInstFor(*spelled);
  return CR_SUCCESS;
}
