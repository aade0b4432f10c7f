// Event log, FormatMessage, and the remaining base calls.
#pragma once
#include "winnt.h"

// ---------------------------------------------------------------------------------------------
// Event log (RegisterEventSourceW, ReportEventW, DeregisterEventSource)
// ---------------------------------------------------------------------------------------------


// ---------------------------------------------------------------------------------------------
// Messages, errors and the remaining base calls (FormatMessageW, LocalFree, ...)
// ---------------------------------------------------------------------------------------------

