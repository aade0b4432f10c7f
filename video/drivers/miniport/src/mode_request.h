// Mode requests tried against the display configuration: whether a request yields a pair, the
// listed mode closest to it, the n-th timing of its desktop, the TV child's enumeration, and
// the monitors and modes refreshed after a detection.
#pragma once
#include "mode_pipeline.h"
#include "video_private_mode_request.h"

// Gives the request's configuration header the timing-source recipe of its kind; `mark` also
// sets bit 1 of its flags (a configuration that came from a request).
void NormaliseRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request,
                      BOOLEAN mark);
// Takes the request's configuration when its size and depth are listed and give a pair.
BOOLEAN TryRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request);
// Whether TryRequest would take the request; the adapter's configuration is left as it is.
BOOLEAN ValidateRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request);
// Moves the request to the listed mode (depth, then size) nearest to its head size and depth;
// false and zeros when no mode is offered.
BOOLEAN ClosestMode(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request);
// The timings of the request's desktop into `lists`: answers how many the list of `*list` holds
// (head 1's for a TV configuration, else head 0's); 0 when the desktop gives no pair.
ULONG RequestTimingList(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                        const VIDEO_PRIV_MODE_REQUEST* request, PAIR_LISTS* lists, ULONG* list);
// The n-th timing (from 0) of the request's desktop, from head 1's list for a TV configuration.
BOOLEAN NthTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_REQUEST* request,
                  VIDEO_PRIV_MODE_RECORD* out, ULONG n);
// Enumerates the children again when the TV child is to appear or go.
void RefreshChildren(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN tv_wanted);
