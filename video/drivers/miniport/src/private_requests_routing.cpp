// The output routing request: which outputs of the target adapter show the desktop. Boards of
// configuration 3 keep the routing in bits 16-19 of the adapter's route setting
// ("User.MultiCloneMonitor01" and following); others in two enable bytes and a selector.
#include "private_requests.h"

namespace {

// Answers one request that both reads and sets the routing: the input word is either one of four
// negative codes or a packed routing value. OutputRouting picks the store by board, the route
// setting through RouteWord and SetRoute or the adapter's enable fields through SetEnables, and
// changes only those values in memory. The query and a packed value also switch g_V310.RouteFlag;
// the three preset codes leave it alone.
#define V310_ROUTE_SETTING_FIRST 128u
#define V310_ROUTE_BITS 0xF0000u

enum RoutingForm : LONG {
  kRouteQuery = -16,
  kRouteFirst = -15,
  kRouteSecond = -14,
  kRouteSelector = -13,
};

// Null when the adapter number runs past the settings table, so callers must allow for it.
int32_t* RouteWord(PVIDEO_PRIV_DEVICE_EXTENSION e) {
  const ULONG row = V310_ROUTE_SETTING_FIRST + e->AdapterNumber;
  return row < kVideoPrivSettingRows ? &e->Settings.Value[row] : nullptr;
}

// Clears before it sets, so a bit in both masks ends up set and a bit in neither survives. A null
// word is ignored.
void SetRoute(int32_t* route, ULONG clear, ULONG set) {
  if (route == nullptr) return;
  *route = static_cast<int32_t>((static_cast<ULONG>(*route) & ~clear) | set);
}

void SetEnables(PVIDEO_PRIV_DEVICE_EXTENSION e, UCHAR first, UCHAR second, ULONG selector) {
  e->OutputEnable[0] = first;
  e->OutputEnable[1] = second;
  e->OutputSelector = selector;
}

VP_STATUS OutputRouting(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  const ULONG value = CallIn32(c, 0);
  const BOOLEAN board3 = e->BoardConfiguration == 3;
  int32_t* route = RouteWord(e);
  switch (static_cast<LONG>(value)) {
    case kRouteQuery: {
      if (c->Out == nullptr || c->OutLength < 4) return ERROR_INSUFFICIENT_BUFFER;
      // The default case takes the same layout back: enables 0 and 1 with selector 0 answer 0x100,
      // which unpacks to the same three values.
      const ULONG answer =
          board3 ? (route != nullptr ? static_cast<ULONG>(*route) & V310_ROUTE_BITS : 0)
                 : e->OutputEnable[0] + (static_cast<ULONG>(e->OutputEnable[1]) << 8) +
                       (e->OutputSelector << 16);
      CallOut32(c, 0, answer);
      c->Returned = 4;
      g_V310.RouteFlag = 1;  // requests now go to the current adapter
      return NO_ERROR;
    }
    case kRouteFirst:
      board3 ? SetRoute(route, V310_ROUTE_BITS, 0) : SetEnables(e, 1, 0, 0);
      return NO_ERROR;
    case kRouteSecond:
      board3 ? SetRoute(route, 0xE0000, 0x10000) : SetEnables(e, 0, 1, 0);
      return NO_ERROR;
    // The two masks together cover bits 16-19, so nothing of the old routing remains: 0xF0000
    // becomes 0x50000.
    case kRouteSelector:
      board3 ? SetRoute(route, 0xA0000, 0x50000) : SetEnables(e, 0, 0, 1);
      return NO_ERROR;
    default:
      if (board3)
        SetRoute(route, V310_ROUTE_BITS, value & V310_ROUTE_BITS);
      else
        SetEnables(e, value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
      g_V310.RouteFlag = 0;
      return NO_ERROR;
  }
}

}  // namespace

const V310_PRIVATE_ROW kRoutingPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_SET_OUTPUT_ROUTING, 4, kAtLeast, 0, kUnchecked, OutputRouting},
};
const ULONG kRoutingPrivateRowCount = sizeof kRoutingPrivateRows / sizeof kRoutingPrivateRows[0];
