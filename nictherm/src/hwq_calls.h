// The hardware-access library's calls that the service makes besides the adapter functions of
// hwq.h: library start and release, physical memory, PCI configuration access.
#pragma once
#include "hwq.h"
#include "hwq_bus.h"
#include "hwq_library.h"
