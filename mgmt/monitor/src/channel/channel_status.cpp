// Channel statuses to Win32 codes and back.
#include "channel_object.h"

namespace {

// Translates in both directions through two tables. A driver-mode error is first turned into a
// status, then ChannelResult turns that into the caller's code and updates the channel. The trip
// can change the code: 258 becomes status 34, which maps to 121.
struct StatusPair {
  DWORD from;
  DWORD to;
};

// Channel status -> Win32 code (statuses above 41 count as 41).
constexpr DWORD kStatusToWin32[kChanLast + 1] = {
    0,   2,   2,  8,  31,  56,  56,  8,  8,   8,   // 0-9
    8,   124, 18, 18, 8,   8,   8,   8,  8,   31,  // 10-19
    170, 232, 31, 31, 5,   109, 31,  31, 31,  31,  // 20-29
    31,  50,  31, 31, 121, 31,  109, 31, 109, 87,  // 30-39
    31,  31,                                       // 40-41
};

constexpr StatusPair kWin32ToStatus[] = {
    {0, 0},    {2, 1},    {1006, 1}, {5, 24},   {8, 3},    {1450, 3}, {18, 12},
    {21, 38},  {109, 38}, {38, 21},  {232, 21}, {50, 31},  {56, 6},   {87, 39},
    {121, 34}, {258, 34}, {995, 34}, {124, 11}, {170, 20},
};

}  // namespace

DWORD ChannelStatusFromWin32(DWORD error) {
  // An error without a pair becomes status 41, which callers see as 31.
  for (const StatusPair& p : kWin32ToStatus)
    if (p.from == error) return p.to;
  return kChanLast;
}

DWORD ChannelResult(ChannelObject* channel, DWORD status) {
  if (status > kChanLast) status = kChanLast;
  if (channel) {
    if (status == kChanNotFound) {
      if (channel->connection) CurrentChannelBackend()->disconnect(channel);
      InterlockedExchange(&channel->broken, 1);
    } else if (status == 20 || status == 25 || status == 36 || status == kChanDown) {
      // The flag makes ChanIsDown return 1 until a reconnect clears it.
      InterlockedExchange(&channel->broken, 1);
    }
  }
  return kStatusToWin32[status];
}
