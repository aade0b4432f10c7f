// events, waits, Sleep, interlocked operations
#pragma once
#include "winnt.h"
