// performance counter
//
// The counter runs on machine time (sim/machine/clock.h) at 10 MHz: one count is 100 ns of machine
// time.
#pragma once
#include "winnt.h"

BOOL QueryPerformanceCounter(LARGE_INTEGER* performance_count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
