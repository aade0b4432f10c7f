// The chip model's registers, bits and packet rule against the video drivers' shared contract:
// a change on either side fails the build.
#include "sim/hw/models/video_chip.h"
#include "video_private_shared.h"

namespace sim {

namespace vp = video_private;
// Each assertion compares two constants at compile time and adds nothing at run time; a value
// changed the same way on both sides still builds.
static_assert(vchip::kStatus == vp::chip::kStatus);
static_assert(vchip::kInterruptClear == vp::chip::kInterruptClear);
static_assert(vchip::kInterruptEnable == vp::chip::kInterruptEnable);
static_assert(vchip::kSyncAddress == vp::chip::kSyncAddress);
// Both ends share one assertion, so a failure here does not tell which of the two differs.
static_assert(vchip::kPrimaryStart == vp::chip::kPrimaryStart &&
              vchip::kPrimaryEnd == vp::chip::kPrimaryEnd);
static_assert(vchip::kSecondaryStart == vp::chip::kSecondaryStartOrTrapData);
static_assert(vchip::kSoftTrap == vp::chip::kSoftTrapRegister);
// The contract holds these three in packet form; Register() turns each into the value the model
// uses, and must stay constexpr for the assertion to compile.
static_assert(vchip::kSecondaryEnd == vp::packet::Register(vp::packet::kSecondaryEnd));
static_assert(vchip::kSyncTag == vp::packet::Register(vp::packet::kSyncTag));
static_assert(vchip::kPad == vp::packet::Register(vp::packet::kPad));
// Status values are matched one by one, so a newly added one stays unchecked until it gets its own
// line.
static_assert(vchip::kStatusSoftTrap == vp::chip::kStatusSoftTrap);
static_assert(vchip::kStatusRetrace == vp::chip::kStatusRetrace);
static_assert(vchip::kStatusVsync == vp::chip::kStatusVsync);
static_assert(vchip::kStatusHotPlug == vp::chip::kStatusHotPlug);
static_assert(vchip::kStatusEngineEvent == vp::chip::kStatusEngineEvent);
static_assert(vchip::kStatusBusy == vp::chip::kStatusEngineBusy);
static_assert(vchip::kStatusReady == vp::chip::kStatusEngineReady);
static_assert(vchip::kStatusSoftware == vp::chip::kStatusSoftware);
static_assert(vchip::kStatusMemorySetUp == vp::chip::kStatusMemorySetUp);
static_assert(vchip::kCrtcVerticalInterruptOff == vp::chip::kCrtcVerticalInterruptOff);
static_assert(vchip::kCrtcVerticalInterruptArmed == vp::chip::kCrtcVerticalInterruptArmed);
// Compared with a literal, not a vchip constant, so a new contract value must be entered here by
// hand.
static_assert(vp::packet::kSecondaryCall == 0x15159190);
// The sync tag lands at the shared block's sync word.
static_assert(vp::shared::kSyncWord == 4);

}  // namespace sim
