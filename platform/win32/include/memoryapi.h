// Virtual memory calls in use: locking pages in physical memory (answered, with no effect: the
// machine's programs never page).
#pragma once
#include "winnt.h"

BOOL VirtualLock(LPVOID lpAddress, SIZE_T dwSize);
BOOL VirtualUnlock(LPVOID lpAddress, SIZE_T dwSize);
