// Loading the channel driver into this process's kernel and removing its device (kept apart from
// the files that see the Win32 headers).
#pragma once

namespace monitortest {

void InstallChifHere();
void StopChif();
bool RemoveChifDevice();

}  // namespace monitortest
