// Mode requests tried against the display configuration: whether a request yields a pair, the
// listed mode closest to it, the n-th timing of its desktop, the TV child's enumeration, and
// the monitors and modes refreshed after a detection.
#pragma once
#include "mode_pipeline.h"
#include "video_private_mode_request.h"

// Takes the request's configuration when its size and depth are listed and give a pair.
BOOLEAN TryRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request);
// Moves the request to the listed mode (depth, then size) nearest to its head size and depth;
// false and zeros when no mode is offered.
BOOLEAN ClosestMode(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_REQUEST* request);
// The n-th timing (from 0) of the request's desktop, from head 1's list for a TV configuration.
BOOLEAN NthTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_REQUEST* request,
                  VIDEO_PRIV_MODE_RECORD* out, ULONG n);
// Enumerates the children again when the TV child is to appear or go.
void RefreshChildren(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN tv_wanted);
