// Event objects referenced for a user-mode client (event_objects.cpp).
#pragma once
#include "miniport.h"

// Null when the handle names no event the caller may use.
PVOID ReferenceUserEvent(HANDLE handle);
void ReleaseEvent(PVOID object);  // a null object is skipped
void SignalEvent(PVOID object);   // priority increment 0, no wait
