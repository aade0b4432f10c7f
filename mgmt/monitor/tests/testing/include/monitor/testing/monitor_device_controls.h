// What the monitor's tests ask of this process's kernel, where the channel interface driver runs
// with its device interface: the Plug and Play requests that make the device go and come back.
// Kept apart from the tests, which see the Win32 headers only.
#pragma once

namespace monitortest {

// Installs the channel interface driver into this process's kernel and starts it; the service
// manager's error.
unsigned StartChannelDriver();
unsigned StopChannelDriver();
// Query-remove; with `fail` the removal is then cancelled (as a refusal would). True when the
// driver agreed to the query.
bool QueryRemoveChannelDevice(bool fail);
// Orderly (query, pending, removal) or surprise removal; true when it went through.
bool RemoveChannelDevice(bool surprise);
// The removed device comes back; true when it did.
bool ArriveChannelDevice();

}  // namespace monitortest
