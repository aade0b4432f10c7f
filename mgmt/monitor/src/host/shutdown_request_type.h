// The shutdown order that the engine's alert decoder fills for the shutdown service; the
// engine's callback table defines it.
#pragma once
#include <windows.h>

#include "engine/health_engine_callbacks.h"
