// What the channel driver's tests ask of this process's kernel (kept apart from the tests, which
// see the Win32 headers only): loading the driver here, its device's removal, the NMIs it raises.
#pragma once
#include <cstdint>
#include <string>

namespace chiftest {

// Copies the driver into the current machine's drivers folder, makes this process's kernel load
// it and creates the demand-start kernel service "chifstandin". Answers the service manager's
// error.
unsigned InstallChifHere();
unsigned StartChif();
unsigned StopChif();
// The device's removal as the Plug and Play manager sends it (surprise or orderly); true when the
// driver took it.
bool RemoveChifDevice(bool surprise);
// Counts the NMIs every processor took from now on (an NMI callback of this process's kernel).
void WatchNmis();
void UnwatchNmis();
unsigned NmisSeen();

}  // namespace chiftest
