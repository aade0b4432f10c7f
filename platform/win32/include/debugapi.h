// OutputDebugString
#pragma once
#include "winnt.h"
