// The hot-plug notification's hooks for child enumeration and power (hot_plug.cpp).
#pragma once
#include "miniport.h"

void SignalNotifyTarget(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void NotifyPowerHook(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN powered);
